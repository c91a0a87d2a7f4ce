#include "media/ImageScrollView.h"

#include "core/MainData.h"
#include "core/MessengerConnection.h"
#include "core/OutsidePicture.h"
#include "core/ResourcePath.h"
#include "media/CaptureFrame.h"

#include <QFile>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWindow>

namespace COM_CONTROL {

namespace {

constexpr int kPenWidth = 2;
// A recorded point lies this far right of and below the pointer: the tip of
// the pencil cursor.
constexpr int kTipDx = 3;
constexpr int kTipDy = 12;
// The pencil cursor (resource 162): its hot spot is the picture's corner, the
// tip is drawn at (kTipDx, kTipDy).
constexpr char kPencilCursor[] = "cursor162.png";
constexpr int kRepaintMargin = 10; // beyond both ends of a new segment
constexpr int kEdgeGrip = 5;       // pointer nearer than this to an edge sizes the window
constexpr int kHintHeight = 80;
constexpr int kHintMargin = 2;
constexpr int kHintPoints = 9;
constexpr QRgb kHintColour = 0xFF555555;
constexpr QRgb kNoticeColour = 0xFFB02020;
constexpr int kNoticeTop = 8; // the notice line's distance from the view's top

// The picture gate's limits for a shared picture: shown at its own size, of
// no more pixels than a received picture may have, and no larger a file than
// its frames can carry.
CPictureLimits ReceivedPictureLimits()
{
    CPictureLimits limits;
    limits.maxPixels = kMaxPicturePixels;
    limits.maxBytes = qint64(DLG_UI::kCaptureChunkBytes) * DLG_UI::kMaxCaptureChunks;
    return limits;
}

} // namespace

CImageScrollView::CImageScrollView(QWidget *parent) : QAbstractScrollArea(parent)
{
    setWindowTitle(QStringLiteral("View"));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Strokes end at the first move without the left button, and at the
    // latest when it is let go: a pointer that leaves at once would else keep
    // the stroke from the colleagues.
    viewport()->setMouseTracking(true);
    viewport()->setCursor(PencilCursor());
}

QCursor CImageScrollView::PencilCursor()
{
    const QPixmap pencil(
        COM_CONTROL::CGetResourcePath().GetImagePath(kCaptureViewCategory, QLatin1String(kPencilCursor)));
    return pencil.isNull() ? QCursor(Qt::CrossCursor) : QCursor(pencil, 0, 0);
}

CImageScrollView::~CImageScrollView() = default;

void CImageScrollView::SetScrollSize(const QSize &size)
{
    m_sizeScroll = size;
    const QSize client = viewport()->size();
    horizontalScrollBar()->setRange(0, std::max(0, size.width() - client.width()));
    verticalScrollBar()->setRange(0, std::max(0, size.height() - client.height()));
    horizontalScrollBar()->setPageStep(client.width());
    verticalScrollBar()->setPageStep(client.height());
}

void CImageScrollView::SetBitmap(const QImage &image)
{
    if (image.isNull())
        return;
    m_image = image;
    m_nImageWidth = image.width();
    m_nImageHeight = image.height();
    SetScrollSize(image.size());
    viewport()->update();
    emit PictureChanged();
}

void CImageScrollView::LoadImageFile(const QString &path)
{
    m_image = QImage();
    m_strNotice.clear();
    viewport()->update();
    const int serial = ++m_nLoadSerial;
    m_bLoading = true;
    // A picture from the network may be large: decoded on the picture gate's
    // worker. One the gate could not decode within its memory is taken for
    // one too large to show, as one whose header tells too many pixels.
    DecodeOutsidePictureFileLater(
        path, ReceivedPictureLimits(), this, [this, serial, path](const QImage &image, EPictureRefusal why) {
            const bool tooLarge = why == EPictureRefusal::TooLarge || why == EPictureRefusal::Unreadable;
            OnImageLoaded(serial, path, image, tooLarge);
        });
}

void CImageScrollView::OnImageLoaded(int serial, const QString &path, const QImage &image, bool tooLarge)
{
    if (serial != m_nLoadSerial)
        return; // a newer picture or a new file took its place
    m_bLoading = false;
    if (tooLarge) {
        m_strNotice = g_MainData.GetLangText(QStringLiteral("CAPTURE_TOOLARGE"));
        QFile::remove(path);
    }
    if (image.isNull()) {
        viewport()->update();
        return;
    }
    SetBitmap(image);
    QFile::remove(path);
}

void CImageScrollView::DrawPicture(QPainter &dc, const QSize &size) const
{
    dc.fillRect(QRect(QPoint(0, 0), size), Qt::white);
    if (!m_image.isNull())
        dc.drawImage(QPoint(0, 0), m_image);
    dc.setRenderHint(QPainter::Antialiasing, false);
    auto drawStroke = [&dc](const PLIST &stroke) {
        if (stroke.points.size() < 2)
            return;
        dc.setPen(QPen(QColor(stroke.red & 0xFF, stroke.green & 0xFF, stroke.blue & 0xFF), kPenWidth));
        dc.drawPolyline(stroke.points.constData(), int(stroke.points.size()));
    };
    for (const auto &stroke : m_arrStrokes)
        drawStroke(*stroke);
    if (m_pCurStroke)
        drawStroke(*m_pCurStroke);
}

void CImageScrollView::paintEvent(QPaintEvent *)
{
    QPainter dc(viewport());
    const QSize client = viewport()->size();
    const QSize whole(std::max(m_sizeScroll.width(), client.width()), std::max(m_sizeScroll.height(), client.height()));
    dc.save();
    dc.translate(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
    DrawPicture(dc, whole);
    dc.restore();
    QFont font = dc.font();
    font.setPointSize(kHintPoints);
    dc.setFont(font);
    if (!m_strNotice.isEmpty()) {
        dc.setPen(QColor::fromRgb(kNoticeColour));
        dc.drawText(QRect(0, kNoticeTop, client.width(), kHintHeight),
                    Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, m_strNotice);
    }
    if (m_strHint.isEmpty())
        return;
    dc.setPen(QColor::fromRgb(kHintColour));
    const QRect hint(-kHintMargin, client.height() - kHintHeight, client.width(), kHintHeight);
    dc.drawText(hint, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, m_strHint);
}

void CImageScrollView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    const QSize client = viewport()->size();
    // A picture smaller than the view in either direction scrolls over the
    // whole view.
    if (m_sizeScroll.width() < client.width() || m_sizeScroll.height() < client.height())
        SetScrollSize(client);
    else
        SetScrollSize(m_sizeScroll);
}

void CImageScrollView::scrollContentsBy(int, int)
{
    viewport()->update();
}

Qt::Edges CImageScrollView::EdgesAt(const QPoint &point) const
{
    Qt::Edges edges;
    const QSize client = viewport()->size();
    if (point.x() > client.width() - kEdgeGrip)
        edges |= Qt::RightEdge;
    else if (point.x() < kEdgeGrip)
        edges |= Qt::LeftEdge;
    if (point.y() > client.height() - kEdgeGrip)
        edges |= Qt::BottomEdge;
    return edges;
}

void CImageScrollView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_strRoomKey.isEmpty())
        return QAbstractScrollArea::mouseMoveEvent(event);
    const bool drawing =
        event->buttons() == Qt::LeftButton && !(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier));
    if (drawing) {
        if (!m_pCurStroke)
            m_pCurStroke = std::make_unique<PLIST>();
        m_pCurStroke->red = m_nPenRed;
        m_pCurStroke->green = m_nPenGreen;
        m_pCurStroke->blue = m_nPenBlue;
        const int h = horizontalScrollBar()->value();
        const int v = verticalScrollBar()->value();
        const QPoint pos = event->position().toPoint();
        const QPoint point(pos.x() + h + kTipDx, pos.y() + v + kTipDy);
        const QPoint previous = m_pCurStroke->points.isEmpty() ? point : m_pCurStroke->points.last();
        m_pCurStroke->points.append(point);
        // The segment's box is taken from its two ends before the margin goes
        // round it, so that a move left or up repaints the whole segment too.
        viewport()->update(QRect(previous, point)
                               .normalized()
                               .adjusted(-kRepaintMargin, -kRepaintMargin, kRepaintMargin, kRepaintMargin)
                               .translated(-h, -v));
    } else if (m_pCurStroke) {
        FinishStroke();
    }
    const Qt::Edges edges = EdgesAt(event->position().toPoint());
    if (edges == (Qt::RightEdge | Qt::BottomEdge))
        viewport()->setCursor(Qt::SizeFDiagCursor);
    else if (edges == (Qt::LeftEdge | Qt::BottomEdge))
        viewport()->setCursor(Qt::SizeBDiagCursor);
    else if (edges & (Qt::LeftEdge | Qt::RightEdge))
        viewport()->setCursor(Qt::SizeHorCursor);
    else if (edges & Qt::BottomEdge)
        viewport()->setCursor(Qt::SizeVerCursor);
    else if (viewport()->cursor().shape() != Qt::BitmapCursor)
        viewport()->setCursor(PencilCursor());
}

void CImageScrollView::mousePressEvent(QMouseEvent *event)
{
    setFocus();
    const Qt::Edges edges = EdgesAt(event->position().toPoint());
    // The capture window is sized from the view's edges.
    if (edges && window()->windowHandle())
        window()->windowHandle()->startSystemResize(edges);
    QAbstractScrollArea::mousePressEvent(event);
}

void CImageScrollView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_pCurStroke && event->button() == Qt::LeftButton)
        FinishStroke();
    QAbstractScrollArea::mouseReleaseEvent(event);
}

void CImageScrollView::hideEvent(QHideEvent *event)
{
    // A window closed in the middle of a drag still shows what was drawn.
    if (m_pCurStroke)
        FinishStroke();
    QAbstractScrollArea::hideEvent(event);
}

void CImageScrollView::FinishStroke()
{
    std::unique_ptr<PLIST> stroke = std::move(m_pCurStroke);
    for (const QByteArray &frame : BuildStrokeFrames(m_strRoomKey, m_strUserKey, *stroke))
        SendFrame(frame);
    m_nStrokePoints += stroke->points.size();
    m_arrStrokes.push_back(std::move(stroke));
}

void CImageScrollView::SendFrame(const QByteArray &frame)
{
    (m_pConnection ? m_pConnection : GetMessengerConnection())->WriteRaw(frame);
}

void CImageScrollView::ClearStrokes()
{
    m_arrStrokes.clear();
    m_nStrokePoints = 0;
    viewport()->update();
}

void CImageScrollView::SendClear()
{
    if (!m_strRoomKey.isEmpty())
        SendFrame(BuildClearFrame(m_strRoomKey, m_strUserKey));
}

void CImageScrollView::AddStroke(std::unique_ptr<PLIST> stroke)
{
    if (!stroke)
        return;
    if (stroke->points.size() > kMaxPointsPerStroke)
        stroke->points.resize(kMaxPointsPerStroke);
    if (int(m_arrStrokes.size()) >= kMaxStrokes || m_nStrokePoints + stroke->points.size() > kMaxStrokePoints)
        return;
    m_nStrokePoints += stroke->points.size();
    m_arrStrokes.push_back(std::move(stroke));
    viewport()->update();
}

bool CImageScrollView::SaveAsPng(const QString &path)
{
    QImage image(m_sizeScroll.isEmpty() ? QSize(1, 1) : m_sizeScroll, QImage::Format_RGB32);
    {
        QPainter dc(&image);
        DrawPicture(dc, image.size());
    }
    return image.save(path, "PNG");
}

} // namespace COM_CONTROL
