// The settings window: a top-level skinned window whose tab strip hosts the
// settings pages. OK stores every page and saves the settings document;
// closing by the caption discards what the pages hold.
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
    // What the pages change in the settings while they are open (the quick
    // texts as typed, a sound picked by browsing): put back when the window
    // is closed without OK, so that no later save keeps what was discarded.
    QString m_arrAutoTextOnOpen[CMainSetting::AUTOTEXT_COUNT];
    QString m_strSound1OnOpen;
    QString m_strSound2OnOpen;
};

} // namespace DLG_UI
