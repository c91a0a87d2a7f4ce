#include "media/CapDlg.h"

#include "controls/ControlNotify.h"
#include "core/MainData.h"
#include "core/ResourcePath.h"
#include "platform/ScreenGrabber.h"

#include <QHideEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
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
    SetTimer(TIMER_GROW, kGrowDelayMs);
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
    if (!windowHandle() || event->button() != Qt::LeftButton)
        return;
    if (const Qt::Edges edges = EdgesAt(at))
        windowHandle()->startSystemResize(edges);
    else if (at.y() < kStripHeight)
        windowHandle()->startSystemMove(); // the strip moves the frame
}

void CCapDlg::mouseMoveEvent(QMouseEvent *event)
{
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
    if (!event->spontaneous() && !m_bCapturing)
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
    const QRect area(mapToGlobal(AreaRect().topLeft()), AreaRect().size());
    m_bCapturing = true;
    hide();
    if (area.isEmpty())
        FinishCapture(area);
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
        platform::IScreenGrabber *grabber = platform::GetScreenGrabber();
        self->m_hCapture = grabber->Grab(area);
        self->m_bGrabRefused = self->m_hCapture.isNull();
        self->FinishCapture(area);
    });
}

void CCapDlg::FinishCapture(const QRect &)
{
    if (m_pOwner)
        platform::SendMessage(m_pOwner, UWM_CAPTURE_TAKEN, 0, 0);
    m_bCapturing = false;
    deleteLater();
}

} // namespace DLG_UI
