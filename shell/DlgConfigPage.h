// What every settings page shares: a white child of the settings window's tab
// strip, labels and check boxes by control id with texts from the language
// table, Enter and Escape kept from the window, and the load and store calls
// the window makes.
#pragma once

#include "platform/Message.h"

#include <QHash>
#include <QWidget>

#include <initializer_list>

class CMainSetting;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace COM_CONTROL {
class CCheckBoxEx;
class CStaticEx;
} // namespace COM_CONTROL

namespace DLG_UI {

class CDlgConfigPage : public QWidget, public platform::MessageTarget
{
    Q_OBJECT
public:
    CDlgConfigPage(UINT nIDTemplate, QWidget *pParent);

    UINT GetTemplateID() const { return m_nIDTemplate; }
    // Controls from the settings, and the settings from the controls.
    virtual void LoadSettings() {}
    virtual void SaveSettings() {}
    // What the stored settings change beyond the record (the language in use,
    // the desktop entry, requests to the server): done only once they are
    // saved. onOpen holds the settings as they were when the window opened.
    virtual void ApplySettings(const CMainSetting &onOpen) { (void)onOpen; }

    QWidget *GetDlgItem(int nID) const { return m_mapItems.value(nID); }
    COM_CONTROL::CCheckBoxEx *Check(int nID) const;
    QLineEdit *Edit(int nID) const;
    QComboBox *Combo(int nID) const;
    // The ticked flag of a check box; 0 for an id that is none.
    int GetCheck(int nID) const;
    void SetCheck(int nID, int nCheck);
    // A click on one of the page's buttons, as the button's command.
    void ClickButton(int nID);

    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

protected:
    // The page's commands (check boxes and buttons), by control id.
    virtual void OnCommand(int nID) { (void)nID; }

    COM_CONTROL::CStaticEx *AddLabel(int nID, const QString &text, const QRect &rect);
    COM_CONTROL::CCheckBoxEx *AddCheck(int nID, const char *langKey, const QRect &rect);
    QLineEdit *AddEdit(int nID, const QRect &rect, bool password = false);
    QComboBox *AddCombo(int nID, const QRect &rect, bool editable);
    QPushButton *AddButton(int nID, const QString &text, const QRect &rect);
    // Hides or disables every control named.
    void HideItems(std::initializer_list<int> ids);
    void DisableItems(std::initializer_list<int> ids);

    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void Register(int nID, QWidget *item, const QRect &rect);

    UINT m_nIDTemplate;
    QHash<int, QWidget *> m_mapItems; // children, owned by the widget tree
};

// The language text of a key.
QString ConfigText(const char *langKey);

} // namespace DLG_UI
