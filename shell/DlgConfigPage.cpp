/*
 * Builds a settings page's controls as child widgets and files each under its control id, so that
 * derived pages reach them by number. The Add functions create, place and register a control;
 * Check, Edit and Combo look it up again and give null when the id is absent or belongs to another
 * kind of control. Button clicks and WM_COMMAND messages both end in the virtual OnCommand, where
 * a derived page reacts.
 */
#include "shell/DlgConfigPage.h"

#include "controls/CheckBoxEx.h"
#include "controls/ControlNotify.h"
#include "controls/StaticEx.h"
#include "core/MainData.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

namespace DLG_UI {

QString ConfigText(const char *langKey)
{
    return g_MainData.GetLangText(QString::fromLatin1(langKey));
}

CDlgConfigPage::CDlgConfigPage(UINT nIDTemplate, QWidget *pParent) : QWidget(pParent), m_nIDTemplate(nIDTemplate)
{
    setAutoFillBackground(false);
}

void CDlgConfigPage::Register(int nID, QWidget *item, const QRect &rect)
{
    item->setGeometry(rect);
    // A second insert under the same id would replace the entry: the earlier widget would stay on
    // the page but no longer be found by number.
    m_mapItems.insert(nID, item);
}

COM_CONTROL::CStaticEx *CDlgConfigPage::AddLabel(int nID, const QString &text, const QRect &rect)
{
    auto *label = new COM_CONTROL::CStaticEx(text, this);
    Register(nID, label, rect);
    return label;
}

COM_CONTROL::CCheckBoxEx *CDlgConfigPage::AddCheck(int nID, const char *langKey, const QRect &rect)
{
    auto *box = new COM_CONTROL::CCheckBoxEx(this, nID);
    box->setText(ConfigText(langKey));
    Register(nID, box, rect);
    return box;
}

QLineEdit *CDlgConfigPage::AddEdit(int nID, const QRect &rect, bool password)
{
    auto *edit = new QLineEdit(this);
    if (password)
        edit->setEchoMode(QLineEdit::Password);
    Register(nID, edit, rect);
    return edit;
}

QComboBox *CDlgConfigPage::AddCombo(int nID, const QRect &rect, bool editable)
{
    auto *combo = new QComboBox(this);
    combo->setEditable(editable);
    Register(nID, combo, rect);
    return combo;
}

QPushButton *CDlgConfigPage::AddButton(int nID, const QString &text, const QRect &rect)
{
    auto *button = new QPushButton(text, this);
    // Inside a QDialog an auto-default button could be pressed by Enter typed in another field.
    button->setAutoDefault(false);
    Register(nID, button, rect);
    connect(button, &QPushButton::clicked, this, [this, nID] { OnCommand(nID); });
    return button;
}

void CDlgConfigPage::HideItems(std::initializer_list<int> ids)
{
    for (const int nID : ids) {
        // An id that was not registered gives null and is passed over.
        if (QWidget *item = GetDlgItem(nID))
            item->hide();
    }
}

void CDlgConfigPage::DisableItems(std::initializer_list<int> ids)
{
    for (const int nID : ids) {
        if (QWidget *item = GetDlgItem(nID))
            item->setEnabled(false);
    }
}

COM_CONTROL::CCheckBoxEx *CDlgConfigPage::Check(int nID) const
{
    return qobject_cast<COM_CONTROL::CCheckBoxEx *>(GetDlgItem(nID));
}

QLineEdit *CDlgConfigPage::Edit(int nID) const
{
    return qobject_cast<QLineEdit *>(GetDlgItem(nID));
}

QComboBox *CDlgConfigPage::Combo(int nID) const
{
    return qobject_cast<QComboBox *>(GetDlgItem(nID));
}

int CDlgConfigPage::GetCheck(int nID) const
{
    const COM_CONTROL::CCheckBoxEx *box = Check(nID);
    return box ? box->m_nCheck : 0;
}

void CDlgConfigPage::SetCheck(int nID, int nCheck)
{
    if (COM_CONTROL::CCheckBoxEx *box = Check(nID)) {
        // Written straight to the field, so loading settings does not run OnCommand; the repaint
        // has to be asked for.
        box->m_nCheck = nCheck;
        box->update();
    }
}

void CDlgConfigPage::ClickButton(int nID)
{
    OnCommand(nID);
}

LRESULT CDlgConfigPage::OnMessage(UINT msg, WPARAM wParam, LPARAM)
{
    if (msg == COM_CONTROL::WM_COMMAND)
        OnCommand(COM_CONTROL::LOWORD(wParam));
    return 0;
}

void CDlgConfigPage::paintEvent(QPaintEvent *)
{
    // The constructor turned off Qt's own background fill, so the white has to be painted here.
    QPainter(this).fillRect(rect(), Qt::white);
}

void CDlgConfigPage::keyPressEvent(QKeyEvent *event)
{
    // Enter and Escape never end the settings window from inside a page.
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
        // An accepted key goes no further up to the parent, where a QDialog would act on it.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace DLG_UI
