#include "media/CapDlg.h"

#include "controls/ControlNotify.h"
#include "core/MainData.h"
#include "core/ResourcePath.h"
#include "platform/ScreenGrabber.h"

#include <QHideEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace DLG_UI {

namespace {

constexpr UINT kGrowDelayMs = 500;
const QSize kFirstSize(10, 10);
const QSize kGrownSize(400, 300);
const QSize kButtonSize(39 * 3 / 2, 20 * 13 / 8); // the template's 39 x 20 dialog units
constexpr int kCloseMargin = 5;
constexpr int kTopGrip = 4; // the strip's top pixels size the frame upwards
constexpr QRgb kStripColour = 0xFFE1E1E1;
constexpr QRgb kFrameColour = 0xFF323200;
// After the frame is hidden: how often to look whether it has left the screen,
// how many looks at most, and how long the windows below get to repaint the
// area it covered before the grab.
constexpr int kGoneCheckMs = 10;
constexpr int kGoneChecks = 50;
constexpr int kRepaintSettleMs = 250;
// Over a still the frame is sized by hand: no smaller than this.
const QSize kSmallestFrame(2 * kButtonSize.width() + 2 * kCloseMargin, CCapDlg::kStripHeight + 2 * CCapDlg::kBorder);

void Dress(COM_CONTROL::CBmpButton &button, const QString &stem)
{
    const COM_CONTROL::CGetResourcePath paths;
    button.SetImages(paths.GetImagePath(kCaptureViewCategory, stem + QStringLiteral("-off.png")),
                     paths.GetImagePath(kCaptureViewCategory, stem + QStringLiteral("-cursor.png")),
                     paths.GetImagePath(kCaptureViewCategory, stem + QStringLiteral("-in.png")), QString());
    button.resize(kButtonSize);
    button.ShowImage(COM_CONTROL::CBmpButton::BMP_NORMAL);
}

} // namespace

CCapStill::CCapStill(const QImage &picture, QScreen *screen)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), m_picture(picture)
{
    if (screen) {
        setScreen(screen);
        setGeometry(screen->geometry());
    }
}

void CCapStill::paintEvent(QPaintEvent *)
{
    QPainter(this).drawImage(rect(), m_picture);
}

CCapDlg::CCapDlg(platform::MessageTarget *owner)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool),
      platform::MessageTarget(this), m_btnCapture(this, IDC_CAPTURE), m_btnClose(this, IDC_CLOSE), m_pOwner(owner)
{
    setAttribute(Qt::WA_DeleteOnClose);
    Dress(m_btnCapture, QStringLiteral("[s]capture"));
    Dress(m_btnClose, QStringLiteral("[s]cancle"));
    m_btnCapture.setToolTip(g_MainData.GetLangText(QStringLiteral("CAPTUREVIEW_CAPTURE")));
    m_btnClose.setToolTip(g_MainData.GetLangText(QStringLiteral("CAPTUREVIEW_CLOSE")));
    m_btnCapture.move(0, 0);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

void CCapDlg::ShowFrame()
{
    resize(kFirstSize);
    show();
    activateWindow();
    setFocus(); // Esc and Enter reach the frame also over a still
    SetTimer(TIMER_GROW, kGrowDelayMs);
}

void CCapDlg::ShowOverPicture(const QImage &picture, QScreen *screen)
{
    m_pStill = new CCapStill(picture, screen);
    setParent(m_pStill); // a child now: the still shows through the area
    move(0, 0);
    m_pStill->showFullScreen();
    ShowFrame();
}

void CCapDlg::OnTimer(UINT_PTR id)
{
    if (id != TIMER_GROW)
        return;
    KillTimer(TIMER_GROW);
    resize(kGrownSize);
}

QRect CCapDlg::AreaRect() const
{
    return QRect(kBorder, kStripHeight, std::max(0, width() - 2 * kBorder),
                 std::max(0, height() - kStripHeight - kBorder));
}

Qt::Edges CCapDlg::EdgesAt(const QPoint &point) const
{
    Qt::Edges edges;
    if (point.x() < kBorder)
        edges |= Qt::LeftEdge;
    else if (point.x() >= width() - kBorder)
        edges |= Qt::RightEdge;
    if (point.y() >= height() - kBorder)
        edges |= Qt::BottomEdge;
    else if (point.y() < kTopGrip)
        edges |= Qt::TopEdge;
    return edges;
}

void CCapDlg::resizeEvent(QResizeEvent *)
{
    m_btnClose.move(width() - m_btnClose.width() - kCloseMargin, kCloseMargin);
    // The strip and the border are the window; the area is the screen below.
    setMask(QRegion(rect()) - QRegion(AreaRect()));
    update();
}

void CCapDlg::paintEvent(QPaintEvent *)
{
    QPainter dc(this);
    dc.fillRect(rect(), QColor::fromRgb(kStripColour));
    dc.setPen(QColor::fromRgb(kFrameColour));
    dc.drawRect(rect().adjusted(0, 0, -1, -1));
    dc.drawRect(AreaRect().adjusted(-1, -1, 0, 0));
}

void CCapDlg::mousePressEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    if (event->button() != Qt::LeftButton)
        return;
    const Qt::Edges edges = EdgesAt(at);
    const bool moves = !edges && at.y() < kStripHeight; // the strip moves the frame
    if (!isWindow()) {
        m_dragEdges = edges;
        m_bDragMoves = moves;
        m_dragFrom = event->globalPosition().toPoint();
        m_dragGeometry = geometry();
        return;
    }
    if (!windowHandle())
        return;
    if (edges)
        windowHandle()->startSystemResize(edges);
    else if (moves)
        windowHandle()->startSystemMove();
}

void CCapDlg::mouseReleaseEvent(QMouseEvent *)
{
    m_dragEdges = {};
    m_bDragMoves = false;
}

void CCapDlg::mouseMoveEvent(QMouseEvent *event)
{
    if ((m_bDragMoves || m_dragEdges) && (event->buttons() & Qt::LeftButton)) {
        const QPoint by = event->globalPosition().toPoint() - m_dragFrom;
        QRect place = m_dragGeometry;
        if (m_bDragMoves)
            place.translate(by);
        if (m_dragEdges & Qt::LeftEdge)
            place.setLeft(std::min(place.left() + by.x(), place.right() + 1 - kSmallestFrame.width()));
        if (m_dragEdges & Qt::RightEdge)
            place.setRight(std::max(place.right() + by.x(), place.left() - 1 + kSmallestFrame.width()));
        if (m_dragEdges & Qt::TopEdge)
            place.setTop(std::min(place.top() + by.y(), place.bottom() + 1 - kSmallestFrame.height()));
        if (m_dragEdges & Qt::BottomEdge)
            place.setBottom(std::max(place.bottom() + by.y(), place.top() - 1 + kSmallestFrame.height()));
        setGeometry(place);
        return;
    }
    const Qt::Edges edges = EdgesAt(event->position().toPoint());
    if (edges == (Qt::LeftEdge | Qt::BottomEdge) || edges == (Qt::RightEdge | Qt::TopEdge))
        setCursor(Qt::SizeBDiagCursor);
    else if (edges == (Qt::RightEdge | Qt::BottomEdge) || edges == (Qt::LeftEdge | Qt::TopEdge))
        setCursor(Qt::SizeFDiagCursor);
    else if (edges & (Qt::LeftEdge | Qt::RightEdge))
        setCursor(Qt::SizeHorCursor);
    else if (edges & (Qt::BottomEdge | Qt::TopEdge))
        setCursor(Qt::SizeVerCursor);
    else
        unsetCursor();
}

void CCapDlg::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        hide();
}

void CCapDlg::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A frame is shown once: the next capture makes a new one. A capture in
    // progress lets it go once the owner has the picture.
    if (event->spontaneous() || m_bCapturing)
        return;
    if (m_pStill)
        m_pStill->hide();
    Dispose();
}

void CCapDlg::Dispose()
{
    if (m_pStill)
        m_pStill->deleteLater(); // the frame goes with it
    else
        deleteLater();
}

LRESULT CCapDlg::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == COM_CONTROL::WM_COMMAND) {
        if (COM_CONTROL::LOWORD(wParam) == IDC_CAPTURE)
            OnCapture();
        else if (COM_CONTROL::LOWORD(wParam) == IDC_CLOSE)
            hide();
        return 0;
    }
    return MessageTarget::OnMessage(msg, wParam, lParam);
}

void CCapDlg::OnCapture()
{
    if (m_bCapturing)
        return;
    m_hCapture = QImage();
    m_bGrabRefused = false;
    m_bCapturing = true;
    if (m_pStill) {
        // The picture is here already: the area's part of the still.
        m_hCapture = platform::CutArea(m_pStill->Picture(), m_pStill->rect(), AreaRect().translated(pos()));
        hide();
        m_pStill->hide();
        FinishCapture();
        return;
    }
    const QRect area(mapToGlobal(AreaRect().topLeft()), AreaRect().size());
    hide();
    if (area.isEmpty())
        FinishCapture();
    else
        GrabWhenGone(area, kGoneChecks);
}

void CCapDlg::GrabWhenGone(const QRect &area, int turnsLeft)
{
    // Without a compositor the screen keeps the frame's pixels until the
    // window is unmapped and what lay below has painted itself again.
    const bool gone = !windowHandle() || !windowHandle()->isExposed();
    QPointer<CCapDlg> self(this);
    if (!gone && turnsLeft > 0) {
        QTimer::singleShot(kGoneCheckMs, this, [self, area, turnsLeft] {
            if (self)
                self->GrabWhenGone(area, turnsLeft - 1);
        });
        return;
    }
    QTimer::singleShot(kRepaintSettleMs, this, [self, area] {
        if (!self)
            return;
        platform::GetScreenGrabber()->GrabAsync(area, self, [self](const QImage &picture) {
            if (!self)
                return;
            self->m_hCapture = picture;
            self->m_bGrabRefused = picture.isNull();
            self->FinishCapture();
        });
    });
}

void CCapDlg::FinishCapture()
{
    if (m_pOwner)
        platform::SendMessage(m_pOwner, UWM_CAPTURE_TAKEN, 0, 0);
    m_bCapturing = false;
    Dispose();
}

} // namespace DLG_UI
