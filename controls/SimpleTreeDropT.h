// The drop target shared by the trees, the chat window and the memo compose
// window: it tells a drop of people (a private format and no standard one)
// from a drop of files and hands each to its window as a message.
#pragma once

#include "controls/OleDataSourceEx.h"
#include "platform/WinTypes.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>

class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QMimeData;
class QWidget;

namespace platform {
class MessageTarget;
}

namespace COM_CONTROL {

// Messages the drop target sends to its window, synchronously: the data
// lives only while the drop is delivered.
inline constexpr UINT UWM_DROP_USERS = 1324; // wParam the QMimeData, lParam the window
inline constexpr UINT UWM_DROP_FILES = 1325; // wParam the QMimeData, lParam the QPoint* (window coordinates)

// Own formats of the drag sources and drop targets, as MIME types.
inline constexpr auto kMainTreeFormatMime = MakeFormatMime(kFormatMimePrefix, "{7FCA1C31-D8F1-4f20-8051-B0CCF7B6FD0D}");
inline constexpr auto kChatDropFormatMime = MakeFormatMime(kFormatMimePrefix, "{1FCA1C31-D8F1-4f20-8051-B0CCF7B6FD0D}");
inline constexpr auto kMemoWriteFormatMime =
    MakeFormatMime(kFormatMimePrefix, "{2FCA1C31-D8F1-4f20-8051-B0CCF7B6FD0D}");
inline constexpr auto kFavSetOrgFormatMime =
    MakeFormatMime(kFormatMimePrefix, "{66CA1C31-D8F1-4f20-8051-B0CCF7B6FD0D}");
inline constexpr auto kFavSetFavFormatMime =
    MakeFormatMime(kFormatMimePrefix, "{67CA1C31-D8F1-4f20-8051-B0CCF7B6FD0D}");
inline constexpr const char *kMainTreeFormat = kMainTreeFormatMime.data();   // both trees of the main panel
inline constexpr const char *kChatDropFormat = kChatDropFormatMime.data();   // the chat window
inline constexpr const char *kMemoWriteFormat = kMemoWriteFormatMime.data(); // the memo compose window
inline constexpr const char *kFavSetOrgFormat = kFavSetOrgFormatMime.data(); // the favourites editor's org tree
inline constexpr const char *kFavSetFavFormat = kFavSetFavFormatMime.data(); // the favourites editor's fav tree

// What a drop carries, as the drop target reads it.
enum class DROPKIND {
    DROP_NONE,
    DROP_USERS,
    DROP_FILES,
};

class CSimpleTreeDropT : public QObject
{
    Q_OBJECT
public:
    explicit CSimpleTreeDropT(platform::MessageTarget *window);
    ~CSimpleTreeDropT() override;

    // Takes the widget's drag events (a scroll area's viewport takes them
    // for the area); the messages go to the window given at construction.
    BOOL Register(QWidget *widget);
    void Revoke();
    // The window's own format; a drop that offers it counts as people.
    void SetFormat(const QString &format) { m_strFormat = format; }
    const QString &GetFormat() const { return m_strFormat; }
    // Where the last drop landed, in the registered widget's coordinates.
    QPoint GetDropPoint() const { return m_ptDrop; }

    // Files first; then people: one of the people formats or the own format,
    // and no format that other programs put on text, pictures or sound.
    static DROPKIND Classify(const QMimeData &data, const QString &ownFormat);

    void OnDragEnter(QDragEnterEvent *event);
    void OnDragOver(QDragMoveEvent *event);
    void OnDrop(QDropEvent *event);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void ScrollNear(const QPoint &point);

    platform::MessageTarget *m_pWindow = nullptr;
    QPointer<QWidget> m_pWidget;
    QString m_strFormat;
    QPoint m_ptDrop;
    bool m_bCopy = true; // the effect the drag last got from this target
};

} // namespace COM_CONTROL
