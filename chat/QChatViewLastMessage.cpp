#include "chat/QChatViewLastMessage.h"

#include "chat/ChatTextLayout.h"
#include "chat/QChatView.h"
#include "controls/ControlTexts.h"
#include "controls/TextTrim.h"
#include "core/PhotoFiles.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace COM_CONTROL {

namespace {

constexpr QRgb kBackground = 0xFFDAEBF8; // red 218, green 235, blue 248
constexpr QRgb kFrame = 0xFF000000;
constexpr QRgb kTextColour = 0xFF000000;
// The photo: a 27-pixel circle at (10, 20), with a black ring.
constexpr QRect kPhotoRect(10, 20, 27, 27);
// The message text box: (50, 22), width less 65, height less 10.
constexpr int kTextLeft = 50;
constexpr int kTextTop = 22;
constexpr int kTextWidthLess = 65;
// The sender's name box: (5, 5), width less 30, height less 10.
constexpr int kNameLeft = 5;
constexpr int kNameTop = 5;
constexpr int kNameWidthLess = 30;
constexpr int kBoxHeightLess = 10;
// Name and text are drawn in the default face at this size.
constexpr int kTextPoints = 8;
constexpr char kWindowName[] = "LastMessage";

} // namespace

CQChatViewLastMessage::CQChatViewLastMessage(QWidget *parent, CQChatView *view) : QWidget(parent), m_pView(view)
{
    setObjectName(QLatin1String(kWindowName));
    setAttribute(Qt::WA_OpaquePaintEvent); // every paint covers the whole strip
    setCursor(Qt::ArrowCursor);
    connect(&CPhotoFiles::Instance(), &CPhotoFiles::Decoded, this, [this](const QString &path) {
        if (path == m_strPhotoPath)
            update();
    });
    ClearMessage();
}

void CQChatViewLastMessage::SetMessage(const QString &photoPath, const QString &name, const QString &text)
{
    m_strPhotoPath = photoPath;
    m_strName = name;
    m_strText = text;
    update();
    show();
    raise();
}

void CQChatViewLastMessage::ClearMessage()
{
    m_strPhotoPath.clear();
    m_strName.clear();
    m_strText.clear();
    hide();
}

void CQChatViewLastMessage::MoveWindow(const QRect &rect)
{
    setGeometry(rect);
}

QRect CQChatViewLastMessage::PhotoRect()
{
    return kPhotoRect;
}

QRect CQChatViewLastMessage::TextRect(const QSize &size)
{
    return QRect(kTextLeft, kTextTop, size.width() - kTextWidthLess, size.height() - kBoxHeightLess);
}

QRect CQChatViewLastMessage::NameRect(const QSize &size)
{
    return QRect(kNameLeft, kNameTop, size.width() - kNameWidthLess, size.height() - kBoxHeightLess);
}

// --- painting

void CQChatViewLastMessage::paintEvent(QPaintEvent *)
{
    QPainter dc(this);
    const int w = width();
    const int h = height();
    dc.fillRect(rect(), QColor::fromRgba(kBackground));
    // One pixel taller than the strip: the bottom edge falls outside, so only
    // the top, left and right edges show.
    dc.setPen(QPen(QColor::fromRgba(kFrame), 1));
    dc.setBrush(Qt::NoBrush);
    dc.drawRect(QRect(0, 0, w - 1, h + 1));
    // A sender without a photo still gets the ring, the name and the text;
    // only a cleared strip (all three emptied) is background and frame alone.
    if (m_strPhotoPath.isEmpty() && m_strName.isEmpty() && m_strText.isEmpty())
        return;
    DrawPhoto(dc);
    DrawTrimmedText(dc, TextRect(size()), m_strText);
    DrawTrimmedText(dc, NameRect(size()), m_strName);
}

void CQChatViewLastMessage::DrawPhoto(QPainter &dc) const
{
    dc.save();
    dc.setRenderHint(QPainter::Antialiasing);
    dc.setRenderHint(QPainter::SmoothPixmapTransform);
    // The photo file may be any size: the photo worker decodes it, and the
    // strip paints again once it is ready.
    const QImage photo = m_strPhotoPath.isEmpty() ? QImage() : CPhotoFiles::Instance().Picture(m_strPhotoPath);
    if (!photo.isNull()) {
        QPainterPath circle;
        circle.addEllipse(QRectF(kPhotoRect));
        dc.setClipPath(circle);
        dc.drawImage(QRectF(kPhotoRect), photo);
        dc.setClipping(false);
    }
    dc.setPen(QPen(QColor::fromRgba(kFrame), 1));
    dc.setBrush(Qt::NoBrush);
    dc.drawEllipse(QRectF(kPhotoRect));
    dc.restore();
}

void CQChatViewLastMessage::DrawTrimmedText(QPainter &dc, const QRect &box, const QString &text) const
{
    if (box.width() <= 0 || box.height() <= 0 || text.isEmpty())
        return;
    const QFont &font = ChatFont(GetControlFontFace(), kTextPoints);
    const qreal lineHeight = QFontMetricsF(font).lineSpacing();
    const QStringList lines = WrapTextWithWordEllipsis(text, font, QSizeF(box.size()));
    dc.save();
    dc.setClipRect(box);
    dc.setFont(font);
    dc.setPen(QColor::fromRgba(kTextColour));
    qreal y = box.top();
    for (const QString &line : lines) {
        dc.drawText(QRectF(box.left(), y, box.width(), lineHeight), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                    line);
        y += lineHeight;
    }
    dc.restore();
}

// --- input

// Presses and moves over the strip are its own: they must not start a text
// selection or a link cursor in the transcript underneath.
void CQChatViewLastMessage::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}

void CQChatViewLastMessage::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
}

void CQChatViewLastMessage::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        OnLButtonUp();
    event->accept();
}

void CQChatViewLastMessage::OnLButtonUp()
{
    if (m_pView) {
        CChatViewModel &model = m_pView->Model();
        model.SetScrollPos(model.GetTotalHeight());
        model.mScrolledUp = 0;
        m_pView->viewport()->update();
    }
    ClearMessage();
}

} // namespace COM_CONTROL
