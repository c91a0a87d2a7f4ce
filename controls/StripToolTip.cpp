#include "controls/StripToolTip.h"

#include "controls/DialogGeometry.h"
#include "controls/ScreenFit.h"

namespace COM_CONTROL {

namespace {

constexpr int kAutoPopMs = 1000;      // the tip pops down after this long
constexpr int kTipMargin = 5;         // pixels between the tip's edge and its text
constexpr QRgb kTipText = 0xFF0000FF; // blue text
constexpr QPoint kBelowCursor(0, 20); // where the tip stands from the cursor's hot spot

} // namespace

CStripToolTip::CStripToolTip(QWidget *pStrip)
    : QLabel(pStrip, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setMargin(kTipMargin);
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setForegroundRole(QPalette::ToolTipText);
    setBackgroundRole(QPalette::ToolTipBase);
    QPalette colours = palette();
    colours.setColor(QPalette::ToolTipText, QColor::fromRgba(kTipText));
    setPalette(colours);
    setAutoFillBackground(true);
    setTextFormat(Qt::PlainText);
    m_autoPop.setSingleShot(true);
    m_autoPop.setInterval(kAutoPopMs);
    connect(&m_autoPop, &QTimer::timeout, this, &QWidget::hide);
}

void CStripToolTip::ShowTip(const QString &text, const QPoint &globalCursor)
{
    m_strTip = text;
    m_bActive = TRUE;
    if (text.isEmpty() || text == m_strShown)
        return;
    m_strShown = text;
    setText(text);
    adjustSize();
    // Under the cursor, or above it at the screen's bottom; never off the screen.
    move(DLG_UI::FitBesideAnchor(QRect(globalCursor + kBelowCursor, size()), QRect(globalCursor, QSize(1, 1)),
                                 DLG_UI::ScreenAreas())
             .topLeft());
    show();
    m_autoPop.start();
}

void CStripToolTip::Deactivate()
{
    m_bActive = FALSE;
    m_autoPop.stop();
    hide();
}

void CStripToolTip::Reset()
{
    m_strShown.clear();
    m_autoPop.stop();
    hide();
}

} // namespace COM_CONTROL
