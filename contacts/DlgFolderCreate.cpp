/*
 * Asks for one name in a frameless dialog of fixed size. The caller puts the starting name, and a
 * heading if it wants one, into the members before the dialog first shows; the first show copies
 * them into the controls. From then on the typed text lives in the edit box alone, and it reaches
 * m_strName only on the create button or Enter. Each way out ends the dialog with its own result
 * code: create, close button, cancel.
 */
#include "contacts/DlgFolderCreate.h"

#include "controls/ControlNotify.h"
#include "controls/ControlTexts.h"
#include "controls/OutsideText.h"
#include "controls/QevDialog.h"
#include "core/ResourcePath.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>

namespace DLG_UI {

namespace {

// The dialog's template in pixels (dialog units of "MS Shell Dlg" 8 taken
// as 1.5 pixels across and 1.625 down).
constexpr QSize kWindowSize(284, 115);
constexpr QRect kHeadingRect(21, 20, 81, 20);
constexpr QRect kEditRect(17, 49, 246, 28);
constexpr QRect kCreateRect(213, 85, 59, 26);
constexpr QRect kCloseRect(267, 3, 15, 16);
constexpr QRgb kBackground = 0xFFE5F2FC;
constexpr QRgb kFrame = 0xFFB7D2E6;
constexpr char kCloseImage[] = "x.png";

QString ControlImage(const char *name)
{
    static const COM_CONTROL::CGetResourcePath paths;
    return paths.GetImagePath(kControlCategory, QLatin1String(name));
}

} // namespace

CDlgFolderCreate::CDlgFolderCreate(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), platform::MessageTarget(this)
{
    setFixedSize(kWindowSize);
    m_pHeading = new COM_CONTROL::CStaticEx(this);
    m_pHeading->setGeometry(kHeadingRect);
    m_pHeading->m_clrBackground = kBackground;
    m_pEdit = new QLineEdit(this);
    m_pEdit->setGeometry(kEditRect);
    m_pCreate = new COM_CONTROL::CBmpButton(this, IDC_CREATE);
    m_pCreate->setGeometry(kCreateRect);
    // Both buttons stay hidden until OnInitDialog has given them their images.
    m_pCreate->hide();
    m_pClose = new COM_CONTROL::CBmpButton(this, IDC_CLOSE);
    m_pClose->setGeometry(kCloseRect);
    m_pClose->hide();
}

// Cancelling or closing leaves m_strName untouched, so the caller then gets back the name it
// passed in. The result code is dropped here.
QString CDlgFolderCreate::AskName(QWidget *parent, const QString &name, const RunFn &run)
{
    CDlgFolderCreate dialog(parent);
    dialog.m_strName = name;
    if (run)
        run(dialog);
    else
        dialog.exec();
    return dialog.m_strName;
}

void CDlgFolderCreate::OnInitDialog()
{
    // Set first, so that a later show doesn't put the starting name back over what was typed.
    m_bInitDone = true;
    m_pHeading->setText(m_strHeading.isEmpty() ? COM_CONTROL::GetControlLangText(QStringLiteral("FOLDERNAME"))
                                               : m_strHeading);
    m_pEdit->setText(COM_CONTROL::OutsideFieldText(m_strName)); // a folder's or a room's name from the server
    m_pCreate->SetBigImages(COM_CONTROL::GetControlLangText(QStringLiteral("TXT_CHECK")));
    m_pCreate->ShowImage(COM_CONTROL::CBmpButton::BMP_NORMAL);
    m_pCreate->show();
    const QString close = ControlImage(kCloseImage);
    m_pClose->SetImages(close, close, close, QString());
    m_pClose->ShowImage(COM_CONTROL::CBmpButton::BMP_NORMAL);
    m_pClose->show();
    m_pEdit->setFocus();
}

void CDlgFolderCreate::showEvent(QShowEvent *event)
{
    if (!m_bInitDone)
        OnInitDialog();
    QDialog::showEvent(event);
}

void CDlgFolderCreate::OnCreate()
{
    // Blanks around the name go: "  Team A " becomes "Team A". A box of blanks alone gives an
    // empty name and still ends with IDOK.
    m_strName = m_pEdit->text().trimmed();
    done(IDOK);
}

LRESULT CDlgFolderCreate::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == COM_CONTROL::WM_COMMAND) {
        // The low word carries the id the button was created with.
        switch (COM_CONTROL::LOWORD(wParam)) {
        case IDC_CREATE:
            OnCreate();
            return 0;
        case IDC_CLOSE:
            done(ID_CLOSED);
            return 0;
        default:
            break;
        }
    }
    return platform::MessageTarget::OnMessage(msg, wParam, lParam);
}

void CDlgFolderCreate::reject()
{
    // QDialog's own reject() would end with Rejected, which is 0, instead of IDCANCEL.
    done(IDCANCEL);
}

void CDlgFolderCreate::keyPressEvent(QKeyEvent *event)
{
    // The line edit lets Enter through to the dialog, where it counts as the create button. Other
    // keys go on to QDialog, which turns Escape into reject().
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        OnCreate();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CDlgFolderCreate::paintEvent(QPaintEvent *)
{
    QPainter dc(this);
    dc.fillRect(rect(), QColor::fromRgba(kBackground));
    dc.setPen(QColor::fromRgba(kFrame));
    // A one-pixel pen draws the right and bottom lines at left + width and top + height: at 284 by
    // 115 that is column 283 and row 114, the last ones inside the window.
    dc.drawRect(QRect(1, 1, width() - 2, height() - 2));
}

} // namespace DLG_UI
