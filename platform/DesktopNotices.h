// Notices through the desktop's notification service
// (org.freedesktop.Notifications), for desktops where a window of our own
// cannot slide in beside the taskbar without taking the keyboard. Each sender
// has at most one notice on screen: a later one replaces it. A click on the
// notice (its "default" action) and its closing are reported to the sender.
#pragma once

#include "platform/SessionBus.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QDBusPendingCallWatcher;

namespace platform {

class CDesktopNotices : public QObject
{
    Q_OBJECT
public:
    struct CNotice
    {
        QString m_strSummary;
        QString m_strBody; // plain text: escaped here for servers that read markup
        QString m_strImagePath;
        int m_nExpireMs = -1;
    };
    using Callback = std::function<void()>;

    explicit CDesktopNotices(QObject *parent = nullptr);
    ~CDesktopNotices() override;

    // Shows the sender's notice, or replaces the one it has on screen. The
    // callbacks run on this thread; closed also when the service fails.
    void Show(QObject *sender, const CNotice &notice, Callback clicked, Callback closed);
    // Forgets the sender (gone): its notice's click and closing go nowhere.
    void Forget(QObject *sender);

private slots:
    void OnActionInvoked(uint id, const QString &action);
    void OnNotificationClosed(uint id, uint reason);

private:
    struct CEntry
    {
        QPointer<QObject> m_pSender;
        uint m_nId = 0;
        bool m_bPending = false;
        std::optional<CNotice> m_next; // came while the last call was out
        Callback m_onClicked;
        Callback m_onClosed;
    };
    void OnLinkReady();
    void Send(QObject *sender);
    void OnReply(QObject *sender, QDBusPendingCallWatcher *watcher);
    void Closed(QObject *sender);
    QObject *SenderOf(uint id) const;

    CSessionBusLink *m_pLink = nullptr;
    QHash<QObject *, CEntry> m_mapEntries;
};

} // namespace platform
