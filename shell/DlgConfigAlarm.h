// The settings window's alarm page (notices, sounds, the always-mobile alarm
// the server keeps), groupware page (browser print and clipboard values, punch
// and groupware view) and call-device page (speaker, microphone and camera).
#pragma once

#include "shell/DlgConfigPage.h"

#include <QStringList>

class CQuillonDlg;

namespace DLG_UI {

// Device names as the softphone reports them, each list "|"-separated. Until
// a softphone is at hand the lister answers empty lists. Asked on a worker
// thread (an answer may wait on loading the SIP stack); it outlives the page.
class IDeviceLister
{
public:
    virtual ~IDeviceLister() = default;
    virtual void GetDeviceNameInfo(QString &speakers, QString &microphones) = 0;
    virtual void GetVideoDeviceNameInfo(QString &cameras) = 0;
    // The system's default speaker and microphone; empty where there is none.
    virtual void GetDefaultDeviceInfo(QString &speaker, QString &microphone)
    {
        speaker.clear();
        microphone.clear();
    }
};
// The lister the call-device page asks; null restores the empty one. Not owned.
void SetDeviceLister(IDeviceLister *lister);
// Makes the page ask the softphone (lists stay empty where no SIP stack is built in).
void InstallSoftPhoneDeviceLister();
// At sign-in, when the server offers calls and neither speaker nor microphone
// has been chosen: the lister's default devices, asked on a worker, become the
// choice and are saved, so that a machine with a sound card calls without a
// visit to the call-device page. Nothing happens once `context` is gone.
void PickDefaultCallDevices(QObject *context);

// The fields of a "|"-separated list up to the first empty one.
QStringList DeviceNames(const QString &list);

// The browser's print and clipboard values, kept in the key-value store under
// the registry's paths; they act only where a browser reads them there.
QString GetPrintBackground();
void SetPrintBackground(BOOL on);
BOOL HasPageSetupBackup();
void ApplyPrintOptimisation();
void RestorePageSetup();
// FALSE when the value is missing.
BOOL GetClipboardAccess(DWORD &value);
void SetClipboardAccess(DWORD value);

class CDlgConfig_Alarm : public CDlgConfigPage
{
    Q_OBJECT
public:
    CDlgConfig_Alarm(QWidget *pParent, CQuillonDlg *pOwner);

    BOOL OnInitDialog();
    void LoadSettings() override;
    void SaveSettings() override;
    void ApplySettings(const CMainSetting &onOpen) override;
    void OnBrowseSound1();
    void OnBrowseSound2();

protected:
    void OnCommand(int nID) override;

private:
    void BrowseSound(int editId, QString &setting);

    CQuillonDlg *m_pOwner; // may be null (no owner window: no timer to re-arm)
};

class CDlgConfig_Groupware : public CDlgConfigPage
{
    Q_OBJECT
public:
    explicit CDlgConfig_Groupware(QWidget *pParent);

    // Also loads the page.
    BOOL OnInitDialog();
    void SaveSettings() override;
    void ApplySettings(const CMainSetting &onOpen) override;

private:
    int m_bClipboardLoaded = 0; // the box as loaded
};

class CDlgConfig_Sip : public CDlgConfigPage
{
    Q_OBJECT
public:
    explicit CDlgConfig_Sip(QWidget *pParent);

    BOOL OnInitDialog();
    void LoadSettings() override;
    void SaveSettings() override;
    // Whether the device lists, asked on a worker, have filled the page.
    bool DevicesListed() const { return m_bDevicesListed; }

private:
    void FillDevices(const QString &speakers, const QString &microphones, const QString &cameras);

    bool m_bDevicesListed = false;
};

} // namespace DLG_UI
