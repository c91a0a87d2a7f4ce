/*
 * Builds a small information box with a bold line holding the client version, a plain second line
 * and an OK button; the constructor creates the labels, and OnInitDialog then sets up the frame
 * and button and places the box over its owner.
 */
#include "shell/AboutDlg.h"

#include "controls/ControlTexts.h"
#include "core/ServerInfo.h"

#include <QGuiApplication>
#include <QLabel>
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
// Right edge at 274 + 70 = 344, level with both text lines (16 + 328), which leaves a 16 pixel
// margin in the 360 wide client area.
constexpr QRect kOkRect(274, 74, 70, 26);
constexpr int kVersionPoints = 9;

} // namespace

CAboutDlg::CAboutDlg(QWidget *parent) : CSmallBoxDlg(kTemplateId, IDC_OK, parent)
{
    setWindowTitle(QLatin1String(kCaption));
    m_pVersion = MakeLine(IDC_VERSION, QLatin1String(kVersionPrefix) + g_ServerInfo.m_strClientVersion, kVersionRect);
    QFont bold = m_pVersion->font();
    bold.setPointSize(kVersionPoints);
    bold.setBold(true);
    m_pVersion->setFont(bold);
    m_pSecond = MakeLine(IDC_SECOND_LINE, QLatin1String(kSecondLine), kSecondRect);
}

QLabel *CAboutDlg::MakeLine(int id, const QString &text, const QRect &rect)
{
    // The client area is the label's Qt parent and deletes it, so the stored pointers need no
    // delete.
    auto *line = new QLabel(ClientArea());
    line->setTextFormat(Qt::PlainText); // the version comes from the server's description
    line->setText(text);
    line->setObjectName(QString::number(id));
    line->setGeometry(rect);
    line->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return line;
}

BOOL CAboutDlg::OnInitDialog()
{
    SetUpFrame(kClientSize, QLatin1String(kCaption));
    SetUpOkButton(kOkRect, COM_CONTROL::GetControlLangText(QStringLiteral("TXT_CHECK")));
    // Placement reads size(), so it comes after the frame setup.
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
    // Without a screen the area is null and the clamp is skipped. With x from 0 to 1919 and a
    // width of 360, left stays within 0 to 1560. For a box wider than the area, qMax keeps
    // qBound's limits in order and the left edge wins.
    if (area.isValid()) {
        place.moveLeft(qBound(area.left(), place.left(), qMax(area.left(), area.right() - place.width() + 1)));
        place.moveTop(qBound(area.top(), place.top(), qMax(area.top(), area.bottom() - place.height() + 1)));
    }
    move(place.topLeft());
}

} // namespace DLG_UI
