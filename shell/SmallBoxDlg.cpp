/*
 * Builds the shared frame of small modal boxes and sends both ways of confirming, the button's
 * command and the Enter key, to the derived class's OnOK. A derived box calls SetUpFrame and
 * SetUpOkButton to size it and to bring up the button.
 */
#include "shell/SmallBoxDlg.h"

#include "controls/BitmapDC.h"
#include "controls/ControlNotify.h"

#include <QKeyEvent>
#include <QPainter>

namespace DLG_UI {

namespace {

constexpr QRgb kOutlineColour = 0xFF646464;

} // namespace

CSmallBoxDlg::CSmallBoxDlg(UINT templateId, int okId, QWidget *parent)
    : CQevDialog(templateId, parent), m_btnOk(ClientArea(), okId), m_nOkId(okId)
{
    // Stays hidden until SetUpOkButton has given it pictures and a place.
    m_btnOk.hide();
}

void CSmallBoxDlg::SetUpFrame(const QSize &client, const QString &title)
{
    InitCloseOnlyFrame(kBoxBorderWidth, kBoxCaptionHeight, kBoxBorderColour);
    setWindowTitle(title);
    setFixedSize(client.grownBy(ClientMargins()));
}

void CSmallBoxDlg::SetUpOkButton(const QRect &rect, const QString &caption)
{
    m_btnOk.SetBigImages(caption);
    m_btnOk.setGeometry(rect);
    m_btnOk.ShowImage(COM_CONTROL::CBmpButton::BMP_NORMAL);
    m_btnOk.show();
}

LRESULT CSmallBoxDlg::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    // The low word of wParam carries the control's id; other commands go on to the base class.
    if (msg == COM_CONTROL::WM_COMMAND && COM_CONTROL::LOWORD(wParam) == m_nOkId) {
        OnOK();
        return 0;
    }
    return CQevDialog::OnMessage(msg, wParam, lParam);
}

void CSmallBoxDlg::keyPressEvent(QKeyEvent *event)
{
    // The OK button is the template's default button.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        OnOK();
        return;
    }
    CQevDialog::keyPressEvent(event);
}

void CSmallBoxDlg::OnPaint(QPainter &dc)
{
    const QRect client = ClientRect();
    COM_CONTROL::CBitmapDC buffer(client.width(), client.height(), dc.device(), Qt::white);
    QPainter &bdc = buffer.DC();
    bdc.setPen(QPen(QColor::fromRgba(kOutlineColour), 1));
    // A one-pixel pen draws the right and bottom lines at x + width and y + height, hence the
    // minus one: a client 200 wide gets its right line on column 199, the last visible one.
    bdc.drawRect(QRect(0, 0, client.width() - 1, client.height() - 1));
    buffer.CopyTo(dc, 0, 0);
}

} // namespace DLG_UI
