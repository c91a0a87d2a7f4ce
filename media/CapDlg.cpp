#include "media/CapDlg.h"

#include "controls/ControlNotify.h"
#include "core/ResourcePath.h"
#include "platform/ScreenGrabber.h"

#include <QHideEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QSizeGrip>
#include <QWindow>

namespace DLG_UI {

namespace {

constexpr UINT kGrowDelayMs = 500;
const QSize kFirstSize(10, 10);
const QSize kGrownSize(400, 300);
const QSize kButtonSize(39 * 3 / 2, 20 * 13 / 8); // the template's 39 x 20 dialog units
constexpr int kCloseMargin = 5;
constexpr QRgb kStripColour = 0xFFE1E1E1;
constexpr QRgb kFrameColour = 0xFF323200;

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
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool)
    , platform::MessageTarget(this)
    , m_btnCapture(this, IDC_CAPTURE)
    , m_btnClose(this, IDC_CLOSE)
    , m_pOwner(owner)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);
    Dress(m_btnCapture, QStringLiteral("[s]capture"));
    Dress(m_btnClose, QStringLiteral("[s]cancle"));
    m_btnCapture.move(0, 0);
    auto *grip = new QSizeGrip(this);
    grip->setObjectName(QStringLiteral("grip"));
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
    return QRect(0, kStripHeight, width(), std::max(0, height() - kStripHeight));
}

void CCapDlg::resizeEvent(QResizeEvent *)
{
    m_btnClose.move(width() - m_btnClose.width() - kCloseMargin, kCloseMargin);
    if (auto *grip = findChild<QSizeGrip *>(QStringLiteral("grip")))
        grip->move(width() - grip->width(), height() - grip->height());
    update();
}

void CCapDlg::paintEvent(QPaintEvent *)
{
    QPainter dc(this);
    dc.setCompositionMode(QPainter::CompositionMode_Source);
    dc.fillRect(rect(), Qt::transparent);
    dc.fillRect(QRect(0, 0, width(), kStripHeight), QColor::fromRgb(kStripColour));
    dc.setPen(QColor::fromRgb(kFrameColour));
    dc.drawRect(rect().adjusted(0, 0, -1, -1));
}

void CCapDlg::mousePressEvent(QMouseEvent *event)
{
    // The strip moves the frame.
    if (event->position().y() < kStripHeight && windowHandle())
        windowHandle()->startSystemMove();
}

void CCapDlg::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        hide();
}

void CCapDlg::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A frame is shown once: the next capture makes a new one.
    if (!event->spontaneous())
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
    m_hCapture = QImage();
    m_bGrabRefused = false;
    const QRect area(mapToGlobal(AreaRect().topLeft()), AreaRect().size());
    if (!area.isEmpty()) {
        // The frame must not be in its own picture: hidden before the grab.
        hide();
        platform::IScreenGrabber *grabber = platform::GetScreenGrabber();
        m_hCapture = grabber->Grab(area);
        m_bGrabRefused = m_hCapture.isNull();
    }
    if (m_pOwner)
        platform::SendMessage(m_pOwner, UWM_CAPTURE_TAKEN, 0, 0);
    hide();
}

} // namespace DLG_UI
