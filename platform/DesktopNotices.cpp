/*
 * Shows desktop notices over D-Bus, at most one per sender, and reports clicks and closings back
 * through callbacks. Show() stores the notice in the sender's entry, Send() passes it to the
 * notification service, and OnReply() keeps the id by which later signals find their sender. While
 * the bus is not open or a call is unanswered, the notice waits in the entry; OnLinkReady() or
 * OnReply() then sends it.
 */
#include "platform/DesktopNotices.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QStringList>
#include <QVariantMap>

#include <climits>

namespace platform {

namespace {

constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
constexpr char kInterface[] = "org.freedesktop.Notifications";
constexpr char kDefaultAction[] = "default";
// A service that has not taken a notice within this has failed it.
constexpr int kCallTimeoutMs = 5000;

} // namespace

CDesktopNotices::CDesktopNotices(QObject *parent) : QObject(parent)
{
    m_pLink = new CSessionBusLink(
        QStringLiteral("notices"), [this] { OnLinkReady(); }, this);
}

CDesktopNotices::~CDesktopNotices() = default;

void CDesktopNotices::OnLinkReady()
{
    if (m_pLink->IsConnected()) {
        QDBusConnection bus = m_pLink->Connection();
        bus.connect(QLatin1String(kService), QLatin1String(kPath), QLatin1String(kInterface),
                    QStringLiteral("ActionInvoked"), this, SLOT(OnActionInvoked(uint, QString)));
        bus.connect(QLatin1String(kService), QLatin1String(kPath), QLatin1String(kInterface),
                    QStringLiteral("NotificationClosed"), this, SLOT(OnNotificationClosed(uint, uint)));
    }
    // What was asked for before the bus was there goes out now.
    for (QObject *sender : m_mapEntries.keys()) {
        // The loop runs over a copy of the keys and looks each one up again, because Send() can
        // run a closed callback that changes the map.
        const auto it = m_mapEntries.constFind(sender);
        if (it != m_mapEntries.cend() && it->m_next)
            Send(sender);
    }
}

void CDesktopNotices::Show(QObject *sender, const CNotice &notice, Callback clicked, Callback closed)
{
    CEntry &entry = m_mapEntries[sender];
    entry.m_pSender = sender;
    entry.m_onClicked = std::move(clicked);
    entry.m_onClosed = std::move(closed);
    // Overwrites a notice still waiting, so only the newest goes out. The entry's id is kept,
    // which makes the new notice replace the one on screen.
    entry.m_next = notice;
    if (!entry.m_bPending && m_pLink->IsOpen())
        Send(sender);
}

void CDesktopNotices::Forget(QObject *sender)
{
    // Neither callback runs for a forgotten sender, and a reply still on its way finds no entry
    // and is ignored.
    m_mapEntries.remove(sender);
}

void CDesktopNotices::Send(QObject *sender)
{
    CEntry &entry = m_mapEntries[sender];
    if (!entry.m_next)
        return;
    const CNotice notice = *std::exchange(entry.m_next, std::nullopt);
    if (!m_pLink->IsConnected()) {
        Closed(sender);
        return;
    }
    QVariantMap hints;
    if (!notice.m_strImagePath.isEmpty())
        hints.insert(QStringLiteral("image-path"), notice.m_strImagePath);
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                                       QLatin1String(kInterface), QStringLiteral("Notify"));
    // The id is the notice to replace, 0 asking for a new one. The body is escaped because
    // services may read it as markup. Actions are pairs of key and label, and the number types
    // must match the method's signature exactly.
    call << QCoreApplication::applicationName() << entry.m_nId << QString() << notice.m_strSummary
         << notice.m_strBody.toHtmlEscaped() << QStringList{QLatin1String(kDefaultAction), notice.m_strSummary} << hints
         << qint32(notice.m_nExpireMs);
    entry.m_bPending = true;
    auto *watcher = new QDBusPendingCallWatcher(m_pLink->Connection().asyncCall(call, kCallTimeoutMs), this);
    // The raw pointer serves as a map key, but a new object could get the address of a destroyed
    // sender; the guard turns null in that case.
    QPointer<QObject> guard(sender);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, sender, guard](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        if (guard && m_mapEntries.contains(sender))
            OnReply(sender, w);
    });
}

void CDesktopNotices::OnReply(QObject *sender, QDBusPendingCallWatcher *watcher)
{
    CEntry &entry = m_mapEntries[sender];
    entry.m_bPending = false;
    const QDBusMessage reply = watcher->reply();
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1
        || reply.arguments().constFirst().metaType().id() != QMetaType::UInt) {
        entry.m_nId = 0;
        if (entry.m_next)
            Send(sender); // a newer notice may still get through
        else
            Closed(sender);
        return;
    }
    entry.m_nId = reply.arguments().constFirst().toUInt();
    // If B and then C are shown while A is unanswered, and A gets id 7, only C is sent, replacing
    // notice 7.
    if (entry.m_next)
        Send(sender);
}

QObject *CDesktopNotices::SenderOf(uint id) const
{
    for (auto it = m_mapEntries.cbegin(); it != m_mapEntries.cend(); ++it) {
        if (id != 0 && it->m_nId == id && it->m_pSender)
            return it.key();
    }
    return nullptr;
}

void CDesktopNotices::OnActionInvoked(uint id, const QString &action)
{
    QObject *sender = SenderOf(id);
    if (!sender || action != QLatin1String(kDefaultAction))
        return;
    // Called through a copy, since the handler may call Show() or Forget() and so change or remove
    // the entry.
    if (const Callback clicked = m_mapEntries[sender].m_onClicked)
        clicked();
}

void CDesktopNotices::OnNotificationClosed(uint id, uint)
{
    if (QObject *sender = SenderOf(id)) {
        CEntry &entry = m_mapEntries[sender];
        entry.m_nId = 0;
        // With a newer notice waiting or under way the sender is not done, so its entry and
        // callbacks must stay.
        if (!entry.m_bPending && !entry.m_next)
            Closed(sender);
    }
}

void CDesktopNotices::Closed(QObject *sender)
{
    // The entry is removed before the callback runs: a callback that shows a new notice makes a
    // fresh entry, which a later removal would wipe out.
    const Callback closed = m_mapEntries.value(sender).m_onClosed;
    m_mapEntries.remove(sender);
    if (closed)
        closed();
}

} // namespace platform
