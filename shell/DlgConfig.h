// The settings window: a top-level skinned window whose tab strip hosts the
// settings pages. OK stores every page and saves the settings document: the
// window ends once the save has landed (or been kept to be sent again, which
// the user is told) and stays, saying so, when it has not. Closing by the
// caption or Escape puts back what the pages wrote: nothing applies that was
// not saved.
#pragma once

#include "controls/QevDialog.h"
#include "core/MainSetting.h"

#include <QPointer>

#include <memory>

class CQuillonDlg;

namespace COM_CONTROL {
class CBmpButton;
class CTabWindows;
} // namespace COM_CONTROL

namespace DLG_UI {

class CDlgConfig_Alarm;
class CDlgConfig_Basic;
class CDlgConfig_Connect;
class CDlgConfig_Groupware;
class CDlgConfig_Person;
class CDlgConfig_Sip;

class CDlgConfig : public CQevDialog
{
    Q_OBJECT
public:
    static constexpr UINT kTemplate = 146;
    static constexpr int IDC_TAB = 223;
    static constexpr int IDC_OK = 33146;

    // Without a parent (a window of its own); the owner window only hears of
    // the repeat-reminder interval. pOwner may be null.
    explicit CDlgConfig(CQuillonDlg *pOwner);
    ~CDlgConfig() override;

    BOOL OnInitDialog() override;
    void RecalcLayout();
    void OnOK();
    void OnClose();
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

    // True once OK or close ended the window.
    bool IsDestroyed() const { return m_bDestroyed; }
    // True from OK until the save's end is known (an upload to the settings
    // host): OK shows it and takes no click, the window stays.
    bool IsSaving() const { return m_bSaving; }

    // Held by a page while one of its file dialogs runs (a loop of its own):
    // the window and its pages outlive the dialog, whatever happens meanwhile.
    class CBrowsing
    {
    public:
        explicit CBrowsing(QWidget *page);
        ~CBrowsing();
        CBrowsing(const CBrowsing &) = delete;
        CBrowsing &operator=(const CBrowsing &) = delete;
        // The window was ended while the dialog ran: what was picked no longer counts.
        bool WindowEnded() const;

    private:
        QPointer<CDlgConfig> m_pDlg;
    };
    bool IsBrowsing() const { return m_nBrowsing > 0; }
    // Deletes the window now, or once the last file dialog of its pages has closed.
    static void Dispose(std::unique_ptr<CDlgConfig> dlg);
    COM_CONTROL::CTabWindows *GetTab() const { return m_pTab; }
    COM_CONTROL::CBmpButton *GetOkButton() const { return m_btnOK; }
    CDlgConfig_Alarm *GetAlarm() const { return m_pAlarm; }
    CDlgConfig_Basic *GetBasic() const { return m_pBasic; }
    CDlgConfig_Connect *GetConnect() const { return m_pConnect; }
    CDlgConfig_Groupware *GetGroupware() const { return m_pGroupware; }
    CDlgConfig_Person *GetPerson() const { return m_pPerson; }
    CDlgConfig_Sip *GetSip() const { return m_pSip; }

public slots:
    // Enter from a page that lets it through stores as OK; Escape closes.
    void accept() override;
    void reject() override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void DeletePages();
    void Destroy();
    void OnBrowsingEnded();
    void OnSaved(const CMainSetting::CSaveOutcome &outcome);
    void ShowSaving(bool saving);
    void PutBackPageFields();

    CQuillonDlg *m_pOwner;
    COM_CONTROL::CTabWindows *m_pTab = nullptr; // children of the client area
    CDlgConfig_Alarm *m_pAlarm = nullptr;
    CDlgConfig_Basic *m_pBasic = nullptr;
    CDlgConfig_Connect *m_pConnect = nullptr;
    CDlgConfig_Groupware *m_pGroupware = nullptr;
    CDlgConfig_Person *m_pPerson = nullptr;
    CDlgConfig_Sip *m_pSip = nullptr;
    COM_CONTROL::CBmpButton *m_btnOK = nullptr;
    bool m_bDestroyed = false;
    int m_nBrowsing = 0; // file dialogs of the pages now open
    bool m_bDisposeWhenIdle = false;
    bool m_bSaving = false;
    // A save from this window did not land: closing puts the settings back
    // everywhere that save may have reached.
    bool m_bSaveFailed = false;
    // The settings when the window opened, and as the pages last stored them
    // (valid once OK was pressed): what the pages wrote goes back on a close,
    // unless something else has changed it since.
    CMainSetting m_onOpen;
    CMainSetting m_stored;
    bool m_bStored = false;
};

} // namespace DLG_UI
