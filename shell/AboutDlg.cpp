#include "shell/AboutDlg.h"

#include "controls/ControlNotify.h"
#include "controls/ControlTexts.h"
#include "core/ResourcePath.h"
#include "core/ServerInfo.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>

namespace DLG_UI {

namespace {

constexpr UINT kTemplateId = 156;
constexpr char kCaption[] = "KestrunChat Information";
constexpr char kVersionPrefix[] = "Davarazor Erorazeve ";
constexpr char kSecondLine[] = "Desktop messenger for the company groupware.";
// The client area and the template's controls in it.
constexpr QSize kClientSize(360, 112);
constexpr QRect kVersionRect(16, 16, 328, 20);
constexpr QRect kSecondRect(16, 40, 328, 20);
constexpr QRect kOkRect(274, 74, 70, 26);
constexpr QRgb kOutlineColour = 0xFF646464;
constexpr int kVersionPoints = 9;

} // namespace

CAboutDlg::CAboutDlg(QWidget *parent) : CQevDialog(kTemplateId, parent), m_btnOk(ClientArea(), IDC_OK)
{
    setWindowTitle(QLatin1String(kCaption));
    m_pVersion = MakeLine(IDC_VERSION, QLatin1String(kVersionPrefix) + g_ServerInfo.m_strClientVersion, kVersionRect);
    QFont bold = m_pVersion->font();
    bold.setPointSize(kVersionPoints);
    bold.setBold(true);
    m_pVersion->setFont(bold);
    m_pSecond = MakeLine(IDC_SECOND_LINE, QLatin1String(kSecondLine), kSecondRect);
    m_btnOk.hide();
}

QLabel *CAboutDlg::MakeLine(int id, const QString &text, const QRect &rect)
{
    auto *line = new QLabel(text, ClientArea());
    line->setObjectName(QString::number(id));
    line->setGeometry(rect);
    line->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return line;
}

BOOL CAboutDlg::OnInitDialog()
{
    InitCloseOnlyFrame(DLG_UI::kBoxBorderWidth, DLG_UI::kBoxCaptionHeight, DLG_UI::kBoxBorderColour);
    setFixedSize(kClientSize.grownBy(ClientMargins()));

    m_btnOk.SetBigImages(COM_CONTROL::GetControlLangText(QStringLiteral("TXT_CHECK")));
    m_btnOk.setGeometry(kOkRect);
    m_btnOk.ShowImage(COM_CONTROL::CBmpButton::BMP_NORMAL);
    m_btnOk.show();
    CentreOverOwner();
    return TRUE;
}

// Over the owner's window, kept on the owner's screen; without an owner, the
// middle of the primary screen.
void CAboutDlg::CentreOverOwner()
{
    const QWidget *owner = parentWidget() ? parentWidget()->window() : nullptr;
    const QScreen *screen = owner && owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    QRect place(QPoint(), size());
    place.moveCenter(owner ? owner->frameGeometry().center() : area.center());
    if (area.isValid()) {
        place.moveLeft(qBound(area.left(), place.left(), qMax(area.left(), area.right() - place.width() + 1)));
        place.moveTop(qBound(area.top(), place.top(), qMax(area.top(), area.bottom() - place.height() + 1)));
    }
    move(place.topLeft());
}

LRESULT CAboutDlg::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == COM_CONTROL::WM_COMMAND && COM_CONTROL::LOWORD(wParam) == IDC_OK) {
        accept();
        return 0;
    }
    return CQevDialog::OnMessage(msg, wParam, lParam);
}

void CAboutDlg::OnPaint(QPainter &dc)
{
    const QRect client = ClientRect();
    dc.fillRect(client, Qt::white);
    dc.setPen(QPen(QColor::fromRgba(kOutlineColour), 1));
    dc.drawRect(client.adjusted(0, 0, -1, -1));
}

} // namespace DLG_UI
