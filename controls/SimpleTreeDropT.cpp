/*
 * An event filter turns the drag and drop events of one registered widget into messages for a
 * window. Entering and moving accept a drag without looking at its data; the drop classifies it,
 * then sends UWM_DROP_FILES or UWM_DROP_USERS or ignores the event. The copy flag links the steps:
 * entering sets it from Shift, moving sets it to true, and the drop requires it and resets it.
 */
#include "controls/SimpleTreeDropT.h"

#include "core/DebugTrace.h"
#include "platform/Message.h"

#include <QAbstractScrollArea>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QUrl>

namespace COM_CONTROL {

namespace {

constexpr int kScrollBand = 10; // a drag this near an edge scrolls one line that way

// The media kinds of the formats every program offers (the platform's
// standard formats: text, pictures, sound); a drop that offers one of them
// came from another program, whatever else it carries.
constexpr const char *kStandardPrefixes[] = {"text/", "image/", "audio/", "video/"};
constexpr char kQtImageFormat[] = "application/x-qt-image";

bool IsStandardFormat(const QString &format)
{
    for (const char *prefix : kStandardPrefixes)
        if (format.startsWith(QLatin1String(prefix)))
            return true;
    return format == QLatin1String(kQtImageFormat);
}

// A web link alone does not count; one local file among the URLs is enough.
bool HasLocalFile(const QMimeData &data)
{
    if (!data.hasUrls())
        return false;
    for (const QUrl &url : data.urls())
        if (url.isLocalFile())
            return true;
    return false;
}

// The people formats: the main panel's trees, the chat window, the memo
// compose window and the program's private format.
bool HasPeopleFormat(const QMimeData &data, const QString &ownFormat)
{
    for (const char *format : {kMainTreeFormat, kChatDropFormat, kMemoWriteFormat, kPrivateDragFormat})
        if (data.hasFormat(QLatin1String(format)))
            return true;
    return !ownFormat.isEmpty() && data.hasFormat(ownFormat);
}

} // namespace

CSimpleTreeDropT::CSimpleTreeDropT(platform::MessageTarget *window) : m_pWindow(window)
{}

CSimpleTreeDropT::~CSimpleTreeDropT()
{
    Revoke();
}

// A null widget returns before Revoke, so an earlier registration stays in force; otherwise the
// new widget replaces the old one.
BOOL CSimpleTreeDropT::Register(QWidget *widget)
{
    if (!widget)
        return FALSE;
    Revoke();
    if (auto *area = qobject_cast<QAbstractScrollArea *>(widget))
        widget = area->viewport();
    m_pWidget = widget;
    widget->setAcceptDrops(true);
    widget->installEventFilter(this);
    return TRUE;
}

void CSimpleTreeDropT::Revoke()
{
    if (!m_pWidget)
        return;
    m_pWidget->removeEventFilter(this);
    m_pWidget->setAcceptDrops(false);
    m_pWidget = nullptr;
}

// The order decides mixed offers: a local file with a people format is DROP_FILES, while a people
// format with text/plain is DROP_NONE.
DROPKIND CSimpleTreeDropT::Classify(const QMimeData &data, const QString &ownFormat)
{
    if (HasLocalFile(data))
        return DROPKIND::DROP_FILES;
    if (!HasPeopleFormat(data, ownFormat))
        return DROPKIND::DROP_NONE;
    const QStringList formats = data.formats();
    for (const QString &format : formats)
        if (IsStandardFormat(format))
            return DROPKIND::DROP_NONE;
    return DROPKIND::DROP_USERS;
}

// Returning true keeps the four drag events from the widget's own handlers; other events pass
// through.
bool CSimpleTreeDropT::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_pWidget)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter:
        OnDragEnter(static_cast<QDragEnterEvent *>(event));
        return true;
    case QEvent::DragMove:
        OnDragOver(static_cast<QDragMoveEvent *>(event));
        return true;
    case QEvent::DragLeave:
        return true;
    case QEvent::Drop:
        OnDrop(static_cast<QDropEvent *>(event));
        return true;
    default:
        return QObject::eventFilter(watched, event);
    }
}

void CSimpleTreeDropT::OnDragEnter(QDragEnterEvent *event)
{
    DebugTrace(QStringLiteral("OnDragEnter"));
    // Shift at the start asks to move; only a copy is ever dropped.
    m_bCopy = !event->modifiers().testFlag(Qt::ShiftModifier);
    event->setDropAction(m_bCopy ? Qt::CopyAction : Qt::MoveAction);
    event->accept();
}

void CSimpleTreeDropT::OnDragOver(QDragMoveEvent *event)
{
    ScrollNear(event->position().toPoint());
    // A drag begun with Shift becomes a copy at its first move, so the flag is false at the drop
    // only if no move came between.
    m_bCopy = true;
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

// Each call scrolls at most one step per axis, and only when the registered widget is a scroll
// area's viewport. In a viewport 200 high, bottom() is 199, so a y of 189 or more scrolls down and
// a y of 10 or less scrolls up.
void CSimpleTreeDropT::ScrollNear(const QPoint &point)
{
    auto *area = m_pWidget ? qobject_cast<QAbstractScrollArea *>(m_pWidget->parentWidget()) : nullptr;
    if (!area || area->viewport() != m_pWidget)
        return;
    const QRect client = m_pWidget->rect();
    QScrollBar *vertical = area->verticalScrollBar();
    if (point.y() >= client.bottom() - kScrollBand)
        vertical->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    else if (point.y() <= client.top() + kScrollBand)
        vertical->triggerAction(QAbstractSlider::SliderSingleStepSub);
    QScrollBar *horizontal = area->horizontalScrollBar();
    if (point.x() <= client.left() + kScrollBand)
        horizontal->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (point.x() >= client.right() - kScrollBand)
        horizontal->triggerAction(QAbstractSlider::SliderSingleStepAdd);
}

void CSimpleTreeDropT::OnDrop(QDropEvent *event)
{
    const QMimeData *data = event->mimeData();
    // A cleared flag or absent data refuses the drop without classifying it.
    const DROPKIND kind = m_bCopy && data ? Classify(*data, m_strFormat) : DROPKIND::DROP_NONE;
    m_bCopy = true;
    if (kind == DROPKIND::DROP_NONE) {
        event->ignore();
        return;
    }
    // Stored before the message goes out, so the window can already read GetDropPoint() while
    // handling it; a refused drop leaves the previous point.
    m_ptDrop = event->position().toPoint();
    const auto dataParam = reinterpret_cast<WPARAM>(data);
    if (kind == DROPKIND::DROP_FILES) {
        // The receiver gets the address of a local copy, valid only until SendMessage returns;
        // writing through it leaves m_ptDrop unchanged.
        QPoint point = m_ptDrop;
        platform::SendMessage(m_pWindow, UWM_DROP_FILES, dataParam, reinterpret_cast<LPARAM>(&point));
    } else {
        platform::SendMessage(m_pWindow, UWM_DROP_USERS, dataParam, reinterpret_cast<LPARAM>(m_pWindow));
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

} // namespace COM_CONTROL
