/*
 * Builds three pages of the settings window (alarms, groupware and call devices) and does the
 * registry and device work behind them. CDlgConfig constructs each page, runs its OnInitDialog,
 * later calls SaveSettings on OK, and calls ApplySettings once the save has not failed. The pages
 * share g_MainData.m_Setting, which they write directly, so a change is visible to the rest of the
 * program before it is saved. The print and clipboard boxes mirror registry values of the current
 * user and bypass the settings record. Device names come through a replaceable lister that is
 * asked on a pool thread, and its answers are posted back to the application's thread.
 */
#include "shell/DlgConfigAlarm.h"

#include "controls/CheckBoxEx.h"
#include "controls/StaticEx.h"
#include "core/DebugTrace.h"
#include "core/MainData.h"
#include "core/MessengerConnection.h"
#include "core/ReceivedFolder.h"
#include "core/ServerInfo.h"
#include "platform/Registry.h"
#include "platform/SoftPhoneModule.h"
#include "protocol/XmlWork.h"
#include "shell/DlgConfig.h"
#include "shell/QuillonDlg.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QThreadPool>

#include <array>
#include <iterator>
#include <tuple>
#include <utility>

namespace DLG_UI {

namespace {

// Controls are found by these ids alone: a new check box needs its id here, a row in the
// constructor, and a line in both LoadSettings and SaveSettings.
enum : int {
    IDC_ALARM_HEAD = 33237,
    IDC_REALARM = 33234,
    IDC_DOCALARM = 33165,
    IDC_MAILALARM = 33232,
    IDC_CHATAGAIN = 33235,
    IDC_PUSHALWAYS = 33236,
    IDC_LOGINALARM = 33162,
    IDC_LOGOFFALARM = 33163,
    IDC_SOUND = 33175,
    IDC_SOUND1_LABEL = 33134,
    IDC_SOUND1 = 33131,
    IDC_SOUND1_BROWSE = 33142,
    IDC_SOUND2_LABEL = 33137,
    IDC_SOUND2 = 33132,
    IDC_SOUND2_BROWSE = 33145,
};

enum : int {
    IDC_PRINT_HEAD = 33239,
    IDC_PRINTBACK = 33176,
    IDC_PRINTOPTI = 33240,
    IDC_CLIPBOARD = 33241,
    IDC_PUNCH_HEAD = 33242,
    IDC_AUTOPUNCH = 33230,
    IDC_VIEW_HEAD = 33243,
    IDC_GROUPWAREVIEW = 33231,
    IDC_BROWSER_NOTE = 33244,
};

enum : int {
    IDC_AUDIO_HEAD = 1086,
    IDC_SPEAKER_LABEL = 1087,
    IDC_SPEAKER = 1088,
    IDC_MIC_LABEL = 1090,
    IDC_MIC = 1089,
    IDC_CAMERA_LABEL = 1091,
    IDC_CAMERA = 1092,
    // Beside each list that the softphone left empty: "no device found".
    IDC_SPEAKER_NONE = 1093,
    IDC_MIC_NONE = 1094,
    IDC_CAMERA_NONE = 1095,
};

// The device rows: the combo's width, and the note beside it.
constexpr int kDeviceComboWidth = 300;
constexpr int kDeviceNoteGap = 8;
constexpr int kDeviceNoteWidth = 150;

constexpr UINT kTemplateAlarm = 145;
constexpr UINT kTemplateGroupware = 147;
constexpr UINT kTemplateSip = 176;
// The reminder interval is kept in minutes and armed in milliseconds: 5 minutes become 300000.
constexpr UINT kMsPerMinute = 60000;

constexpr char kMainKey[] = "SOFTWARE\\Microsoft\\Internet Explorer\\Main";
constexpr char kPageSetupKey[] = "SOFTWARE\\Microsoft\\Internet Explorer\\PageSetup";
// The existence of this key is itself the state of the print optimisation box; no setting records
// it.
constexpr char kPageSetupBackupKey[] = "SOFTWARE\\Microsoft\\Internet Explorer\\PageSetup_1";
constexpr char kZoneKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Zones\\3";
constexpr char kPrintBackground[] = "Print_Background";
constexpr char kClipboardValue[] = "1407";
// The order matters: ApplyPrintOptimisation treats the entries before kMarginCount as margins and
// blanks the rest, so a new margin has to go in front of "footer" and raise the count.
constexpr const char *kPageSetupValues[] = {"margin_bottom", "margin_left", "margin_right",
                                            "margin_top",    "footer",      "header"};
constexpr int kMarginCount = 4;            // the first four values are margins
constexpr char kSmallMargin[] = "0.39370"; // inches: 10 mm
constexpr DWORD kClipboardAllow = 0;
constexpr DWORD kClipboardPrompt = 1;

constexpr int kLeft = 15;
constexpr int kIndent = 22;
constexpr int kRowHeight = 22;

// Stands in until a real lister is installed, so g_pDeviceLister can be called without a null
// check.
class CEmptyDeviceLister : public IDeviceLister
{
public:
    void GetDeviceNameInfo(QString &speakers, QString &microphones) override
    {
        speakers.clear();
        microphones.clear();
    }
    void GetVideoDeviceNameInfo(QString &cameras) override { cameras.clear(); }
};

// Each question goes to a softphone made for it: no SIP core stays open behind
// the page. Asked on a worker, it loads the SIP stack first where needed.
class CSoftPhoneDeviceLister : public IDeviceLister
{
public:
    void GetDeviceNameInfo(QString &speakers, QString &microphones) override
    {
        speakers.clear();
        microphones.clear();
        // The softphone lives only for this if statement. When none can be made, the names stay
        // empty as cleared above.
        if (const auto phone = platform::CreateSoftPhoneLoaded())
            phone->GetDeviceNameInfo(speakers, microphones);
    }
    void GetVideoDeviceNameInfo(QString &cameras) override
    {
        cameras.clear();
        if (const auto phone = platform::CreateSoftPhoneLoaded())
            phone->GetVideoDeviceNameInfo(cameras);
    }
    void GetDefaultDeviceInfo(QString &speaker, QString &microphone) override
    {
        speaker.clear();
        microphone.clear();
        if (const auto phone = platform::CreateSoftPhoneLoaded())
            phone->GetDefaultDeviceInfo(speaker, microphone);
    }
};

// One saved audio name is enough to count as a choice: with a speaker saved and no microphone, the
// defaults are not looked up and the microphone stays empty. The camera plays no part.
bool CallDevicesChosen()
{
    const CMainSetting &s = g_MainData.m_Setting;
    return !s.m_strAudioInput.isEmpty() || !s.m_strAudioOutput.isEmpty();
}

CEmptyDeviceLister g_emptyLister;
// Not owned. Callers copy this pointer before they start a worker, so a lister must outlive the
// tasks that were started with it, even after another one is set.
IDeviceLister *g_pDeviceLister = &g_emptyLister;

// A key that cannot be opened gives an empty string, which the callers' comparison with "yes"
// reads as off.
QString ReadString(const char *key, const char *name)
{
    platform::CRegKey reg;
    QString value;
    if (reg.Open(platform::RegRoot::CurrentUser, QString::fromLatin1(key)))
        reg.QueryString(QString::fromLatin1(name), value);
    return value;
}

// Both keys must already be open. Only the names in kPageSetupValues are copied, so
// Print_Background, which sits in the same PageSetup key, is neither backed up nor restored.
void CopyPageSetup(platform::CRegKey &from, platform::CRegKey &to)
{
    for (const char *name : kPageSetupValues) {
        QString value;
        from.QueryString(QString::fromLatin1(name), value);
        to.SetString(QString::fromLatin1(name), value);
    }
}

// The list arrives after the saved name was put in the field: the field keeps it.
void FillCombo(QComboBox *combo, const QString &list)
{
    // Qt makes the first item current when items go into an empty combo, which would overwrite the
    // field. With "Headset" saved and "Speakers|Headset|" listed, the field would jump to
    // "Speakers" without this copy.
    const QString text = combo->currentText();
    combo->addItems(DeviceNames(list));
    combo->setEditText(text);
}

} // namespace

// Null brings back the empty lister instead of leaving no lister at all.
void SetDeviceLister(IDeviceLister *lister)
{
    g_pDeviceLister = lister ? lister : &g_emptyLister;
}

void InstallSoftPhoneDeviceLister()
{
    // Static because SetDeviceLister keeps only the pointer and workers may still be using it
    // after this function returns.
    static CSoftPhoneDeviceLister lister;
    SetDeviceLister(&lister);
}

// Fills in the call devices once, when the server offers SIP and no audio device is saved. The
// lookup runs on a worker and the result is stored on the application's thread, but only if
// context still exists by then.
void PickDefaultCallDevices(QObject *context)
{
    if (g_ServerInfo.m_bSip != 1 || g_ServerInfo.m_strSipIp.isEmpty() || CallDevicesChosen())
        return;
    QPointer<QObject> guard(context);
    IDeviceLister *lister = g_pDeviceLister;
    // The worker touches only the lister and its own strings. The guard is merely carried through
    // here and tested on the application's thread, as are the settings.
    QThreadPool::globalInstance()->start([guard, lister] {
        QString speaker, microphone;
        lister->GetDefaultDeviceInfo(speaker, microphone);
        // Posted to the application object, not to context, because context may be deleted while
        // the worker is still asking.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, speaker, microphone] {
                // A choice the user made meanwhile stands.
                if (!guard || (speaker.isEmpty() && microphone.isEmpty()) || CallDevicesChosen())
                    return;
                // Both names are written even if one is empty. From then on CallDevicesChosen is
                // true, so later calls return at once.
                CMainSetting &s = g_MainData.m_Setting;
                s.m_strAudioOutput = speaker;
                s.m_strAudioInput = microphone;
                // The user did not ask for this save, so a failure goes to the log without a
                // message; the names stay in the record in memory.
                if (!s.Save()) {
                    const QString text =
                        QStringLiteral("[PickDefaultCallDevices] settings not saved: ") + s.GetLastError();
                    DebugTrace(text);
                    g_MainData.WriteLog(text);
                }
            },
            Qt::QueuedConnection);
    });
}

// Reading stops at the first empty field, which the closing bar produces: "A|B|" gives A and B,
// "A||B" gives only A, and an empty string gives an empty list.
QStringList DeviceNames(const QString &list)
{
    QStringList names;
    for (const QString &field : list.split(u'|')) {
        if (field.isEmpty())
            break;
        names.append(field);
    }
    return names;
}

// ------------------------------------------------------------------ browser values

QString GetPrintBackground()
{
    // Both keys have to say "yes"; a mixed or missing state shows as an unticked box.
    const bool on = ReadString(kMainKey, kPrintBackground) == QLatin1String("yes")
                    && ReadString(kPageSetupKey, kPrintBackground) == QLatin1String("yes");
    return QString::fromLatin1(on ? "yes" : "no");
}

void SetPrintBackground(BOOL on)
{
    // Created when missing, so that the choice is kept where no browser made the keys.
    for (const char *key : {kMainKey, kPageSetupKey}) {
        platform::CRegKey reg;
        if (reg.Create(platform::RegRoot::CurrentUser, QString::fromLatin1(key)))
            reg.SetString(QString::fromLatin1(kPrintBackground), QString::fromLatin1(on ? "yes" : "no"));
    }
}

BOOL HasPageSetupBackup()
{
    platform::CRegKey reg;
    return reg.Open(platform::RegRoot::CurrentUser, QString::fromLatin1(kPageSetupBackupKey));
}

// Saves the user's page setup once, then overwrites it with small margins and an empty header and
// footer.
void ApplyPrintOptimisation()
{
    platform::CRegKey setup;
    if (!setup.Create(platform::RegRoot::CurrentUser, QString::fromLatin1(kPageSetupKey)))
        return;
    // This runs on every OK while the box is ticked. Without the check, the second run would back
    // up the small margins over the user's own values and RestorePageSetup could no longer bring
    // them back.
    if (!HasPageSetupBackup()) {
        platform::CRegKey backup;
        if (backup.Create(platform::RegRoot::CurrentUser, QString::fromLatin1(kPageSetupBackupKey)))
            CopyPageSetup(setup, backup);
    }
    // Indexes 0 to 3 get "0.39370"; 4 and 5, the footer and header, get an empty string.
    for (int i = 0; i < int(std::size(kPageSetupValues)); ++i)
        setup.SetString(QString::fromLatin1(kPageSetupValues[i]),
                        i < kMarginCount ? QString::fromLatin1(kSmallMargin) : QString());
}

void RestorePageSetup()
{
    platform::CRegKey backup;
    platform::CRegKey setup;
    // An unticked box calls this on every OK, so having no backup is the ordinary case and leaves
    // the page setup alone.
    if (!backup.Open(platform::RegRoot::CurrentUser, QString::fromLatin1(kPageSetupBackupKey))
        || !setup.Open(platform::RegRoot::CurrentUser, QString::fromLatin1(kPageSetupKey)))
        return;
    CopyPageSetup(backup, setup);
    backup.Close();
    setup.Close();
    // Removing the backup is what makes HasPageSetupBackup false: the box then loads unticked, and
    // the next optimisation takes a fresh copy of the user's values.
    platform::CRegKey::DeleteKey(platform::RegRoot::CurrentUser, QString::fromLatin1(kPageSetupBackupKey));
}

// Returns false when the key or the value is missing; value may be used only after a true result.
BOOL GetClipboardAccess(DWORD &value)
{
    platform::CRegKey reg;
    return reg.Open(platform::RegRoot::CurrentUser, QString::fromLatin1(kZoneKey))
           && reg.QueryDword(QString::fromLatin1(kClipboardValue), value);
}

void SetClipboardAccess(DWORD value)
{
    platform::CRegKey reg;
    if (reg.Create(platform::RegRoot::CurrentUser, QString::fromLatin1(kZoneKey)))
        reg.SetDword(QString::fromLatin1(kClipboardValue), value);
}

// ------------------------------------------------------------------ alarm page

CDlgConfig_Alarm::CDlgConfig_Alarm(QWidget *pParent, CQuillonDlg *pOwner)
    : CDlgConfigPage(kTemplateAlarm, pParent), m_pOwner(pOwner)
{
    int y = 10;
    AddLabel(IDC_ALARM_HEAD, ConfigText("CONFIG_ALARAM"), QRect(kLeft, y, 380, 18))->m_nFontSize = 9;
    const std::pair<int, const char *> boxes[] = {
        {IDC_REALARM, "CONFIG_ALARM_REPLYDOC"},   {IDC_DOCALARM, "CONFIG_ALARM_DOCSNED"},
        {IDC_MAILALARM, "CONFIG_ALARM_MAILSEND"}, {IDC_CHATAGAIN, "CONFIG_ALARM_DOCAGAIN"},
        {IDC_PUSHALWAYS, "ALWAYS_MOBILE_ALRAM"},  {IDC_LOGINALARM, "CONFIG_ALARM_LOGIN"},
        {IDC_LOGOFFALARM, "CONFIG_ALARM_LOGOFF"}, {IDC_SOUND, "CONFIG_SOUND"}};
    // y moves down inside the argument, before each box is placed: the first lands at 32 and the
    // eighth at 186.
    for (const auto &[id, key] : boxes)
        AddCheck(id, key, QRect(kIndent, y += kRowHeight, 370, 20));
    y += kRowHeight + 6;
    const std::tuple<int, const char *, int, int> sounds[] = {
        {IDC_SOUND1_LABEL, "CONFIG_ALARM_WINDOWS", IDC_SOUND1, IDC_SOUND1_BROWSE},
        {IDC_SOUND2_LABEL, "CONFIG_ALARM_MESSAGE", IDC_SOUND2, IDC_SOUND2_BROWSE}};
    for (const auto &[labelId, key, editId, buttonId] : sounds) {
        AddLabel(labelId, ConfigText(key), QRect(kIndent, y, 360, 18));
        // Steps from the label to the edit field; the button reuses the same y. The first group
        // has its label at 214 and its field at 234, and the second group starts at 264.
        AddEdit(editId, QRect(kIndent, y += 20, 280, kRowHeight));
        AddButton(buttonId, ConfigText("CONFIG_BASICOPEN"), QRect(kIndent + 286, y, 74, kRowHeight));
        y += kRowHeight + 8;
    }
}

// Hidden boxes are still loaded and stored, so an option this server does not offer keeps its
// saved value.
BOOL CDlgConfig_Alarm::OnInitDialog()
{
    if (g_ServerInfo.m_bLogonOff == 0)
        HideItems({IDC_LOGINALARM, IDC_LOGOFFALARM});
    if (g_ServerInfo.m_bMail == 0)
        HideItems({IDC_MAILALARM});
    return TRUE;
}

void CDlgConfig_Alarm::LoadSettings()
{
    const CMainSetting &s = g_MainData.m_Setting;
    SetCheck(IDC_LOGINALARM, s.m_bLoginOnAlarm);
    SetCheck(IDC_LOGOFFALARM, s.m_bLogoffAlarm);
    SetCheck(IDC_DOCALARM, s.m_bDocAlarm);
    SetCheck(IDC_MAILALARM, s.m_bMailAlarm);
    SetCheck(IDC_REALARM, s.m_bReAlarm);
    SetCheck(IDC_CHATAGAIN, s.m_bContinueChatAlarm);
    SetCheck(IDC_PUSHALWAYS, s.m_bPushAlways);
    SetCheck(IDC_SOUND, s.m_bSound);
    Edit(IDC_SOUND1)->setText(s.m_strAlarmSound1);
    Edit(IDC_SOUND2)->setText(s.m_strAlarmSound2);
    if (g_ServerInfo.m_bTabChat == 1)
        HideItems({IDC_CHATAGAIN});
}

// Runs on OK before the record is saved, even if the page never got a tab, so LoadSettings must
// have filled the controls first.
void CDlgConfig_Alarm::SaveSettings()
{
    CMainSetting &s = g_MainData.m_Setting;
    s.m_bLoginOnAlarm = BYTE(GetCheck(IDC_LOGINALARM) == 1);
    s.m_bLogoffAlarm = BYTE(GetCheck(IDC_LOGOFFALARM) == 1);
    s.m_bDocAlarm = BYTE(GetCheck(IDC_DOCALARM) == 1);
    s.m_bMailAlarm = BYTE(GetCheck(IDC_MAILALARM) == 1);
    s.m_bReAlarm = BYTE(GetCheck(IDC_REALARM) == 1);
    s.m_bContinueChatAlarm = BYTE(GetCheck(IDC_CHATAGAIN) == 1);
    s.m_bSound = BYTE(GetCheck(IDC_SOUND) == 1);
    s.m_strAlarmSound1 = Edit(IDC_SOUND1)->text();
    s.m_strAlarmSound2 = Edit(IDC_SOUND2)->text();
    // The always-mobile alarm is kept by the server, not in the settings
    // document: it is asked for on OK whatever becomes of the document's save.
    // The flag itself follows the server's answer.
    const int pushAlways = GetCheck(IDC_PUSHALWAYS) == 1 ? 1 : 0;
    // Only a signed-in session takes it: sent while reconnecting it would be lost.
    IMessengerConnection *connection = GetMessengerConnection();
    // Sent only when the box differs from the last known flag: box 1 with flag 0 asks for "1",
    // while equal values send nothing.
    if (pushAlways != s.m_bPushAlways && connection->IsConnected()) {
        CXmlWork xml;
        connection->SendXml(xml.BuildUserPushAlways(QString::asprintf("%d", pushAlways)));
    }
}

void CDlgConfig_Alarm::ApplySettings(const CMainSetting &onOpen)
{
    (void)onOpen;
    const CMainSetting &s = g_MainData.m_Setting;
    // The owner may be null, in which case no timer is armed. With the reminder off, nothing is
    // called here.
    if (s.m_bReAlarm == 1 && m_pOwner)
        m_pOwner->ArmReAlarm(UINT(s.m_nReAlarmMin) * kMsPerMinute);
}

// Here setting refers to the live record, so a picked file counts before OK;
// CDlgConfig::PutBackPageFields takes it back if the window is closed instead.
void CDlgConfig_Alarm::BrowseSound(int editId, QString &setting)
{
    // Must exist before the file dialog opens and last to the end of the function: the dialog runs
    // its own event loop, in which the window may be ended, and this holds back the deletion of
    // the page.
    const CDlgConfig::CBrowsing browsing(this);
    const QString path = QFileDialog::getOpenFileName(this, QString(), ReceivedFilesFolder(), QStringLiteral("*.wav"),
                                                      nullptr, QFileDialog::ReadOnly);
    // The path is empty when the user cancels. If the window ended meanwhile, its settings have
    // already been dealt with and must not be written again.
    if (path.isEmpty() || browsing.WindowEnded())
        return;
    setting = path;
    Edit(editId)->setText(path);
}

void CDlgConfig_Alarm::OnBrowseSound1()
{
    BrowseSound(IDC_SOUND1, g_MainData.m_Setting.m_strAlarmSound1);
}

void CDlgConfig_Alarm::OnBrowseSound2()
{
    BrowseSound(IDC_SOUND2, g_MainData.m_Setting.m_strAlarmSound2);
}

void CDlgConfig_Alarm::OnCommand(int nID)
{
    if (nID == IDC_SOUND1_BROWSE)
        OnBrowseSound1();
    else if (nID == IDC_SOUND2_BROWSE)
        OnBrowseSound2();
}

// ------------------------------------------------------------------ groupware page

CDlgConfig_Groupware::CDlgConfig_Groupware(QWidget *pParent) : CDlgConfigPage(kTemplateGroupware, pParent)
{
    int y = 10;
    AddLabel(IDC_PRINT_HEAD, ConfigText("CONFIG_PRINT"), QRect(kLeft, y, 380, 18))->m_nFontSize = 9;
    AddCheck(IDC_PRINTBACK, "CONFIG_PRINTIE", QRect(kIndent, y += kRowHeight, 370, 20));
    AddCheck(IDC_PRINTOPTI, "CONFIG_PRINTIEOPTI", QRect(kIndent, y += kRowHeight, 370, 20));
    AddCheck(IDC_CLIPBOARD, "CONFIG_PRINTIECLIP", QRect(kIndent, y += kRowHeight, 370, 20));
    AddLabel(IDC_BROWSER_NOTE, ConfigText("CONFIG_PRINTNOTE"), QRect(kIndent, y += kRowHeight, 370, 34));
    // The note is 34 high, not one row, so its own height is added: y goes from 98 to 140.
    y += 34 + 8;
    AddLabel(IDC_PUNCH_HEAD, ConfigText("CONFIG_PUNCHOUT"), QRect(kLeft, y, 380, 18))->m_nFontSize = 9;
    AddCheck(IDC_AUTOPUNCH, "CONFIG_AUTOPUNCH", QRect(kIndent, y += kRowHeight, 370, 20));
    y += kRowHeight + 8;
    AddLabel(IDC_VIEW_HEAD, ConfigText("GROUPWAREVIEW"), QRect(kLeft, y, 380, 18))->m_nFontSize = 9;
    AddCheck(IDC_GROUPWAREVIEW, "GROUPWAREVIEW_CH", QRect(kIndent, y += kRowHeight, 370, 20));
}

// Loads the boxes here because CDlgConfig does not call LoadSettings on this page.
BOOL CDlgConfig_Groupware::OnInitDialog()
{
    CMainSetting &s = g_MainData.m_Setting;
    SetCheck(IDC_PRINTBACK, GetPrintBackground() == QLatin1String("yes") ? 1 : 0);
    SetCheck(IDC_PRINTOPTI, HasPageSetupBackup() ? 1 : 0);
    DWORD clipboard = 0;
    // The result must be tested as well as the value: clipboard starts at 0, which equals
    // kClipboardAllow, so a missing entry would otherwise look like permission. The loaded state
    // is kept for ApplySettings to compare with.
    m_bClipboardLoaded = GetClipboardAccess(clipboard) && clipboard == kClipboardAllow ? 1 : 0;
    SetCheck(IDC_CLIPBOARD, m_bClipboardLoaded);
    SetCheck(IDC_AUTOPUNCH, s.m_strAutoPunch == QLatin1String("1") ? 1 : 0);
    SetCheck(IDC_GROUPWAREVIEW, s.m_strGroupwareView == QLatin1String("1") ? 1 : 0);
    // When m_bPunch is 0 the setting drops to "0" as soon as the page is set up. The box is
    // cleared too, or SaveSettings would write the old "1" back.
    if (g_ServerInfo.m_bPunch == 0) {
        HideItems({IDC_PUNCH_HEAD, IDC_AUTOPUNCH});
        s.m_strAutoPunch = QStringLiteral("0");
        SetCheck(IDC_AUTOPUNCH, 0);
    }
    return TRUE;
}

// Stores only what belongs to the settings record. The print and clipboard boxes wait for
// ApplySettings, so a failed save leaves the registry untouched.
void CDlgConfig_Groupware::SaveSettings()
{
    CMainSetting &s = g_MainData.m_Setting;
    s.m_strAutoPunch = QString::fromLatin1(GetCheck(IDC_AUTOPUNCH) == 1 ? "1" : "0");
    s.m_strGroupwareView = QString::fromLatin1(GetCheck(IDC_GROUPWAREVIEW) == 1 ? "1" : "0");
}

void CDlgConfig_Groupware::ApplySettings(const CMainSetting &onOpen)
{
    (void)onOpen;
    SetPrintBackground(GetCheck(IDC_PRINTBACK) == 1);
    if (GetCheck(IDC_PRINTOPTI) == 1)
        ApplyPrintOptimisation();
    else
        RestorePageSetup();
    // Only the user's own change is written: unticking takes back the
    // permission this box gave, and a stricter value set elsewhere stays.
    const int clipboard = GetCheck(IDC_CLIPBOARD);
    // With 3 in the registry the box loads unticked; left alone, it writes nothing and the 3
    // remains. Ticking it writes 0, and unticking a box that loaded ticked writes 1.
    if (clipboard != m_bClipboardLoaded)
        SetClipboardAccess(clipboard == 1 ? kClipboardAllow : kClipboardPrompt);
}

// ------------------------------------------------------------------ call devices

CDlgConfig_Sip::CDlgConfig_Sip(QWidget *pParent) : CDlgConfigPage(kTemplateSip, pParent)
{
    int y = 10;
    AddLabel(IDC_AUDIO_HEAD, ConfigText("AUDIO_SET"), QRect(kLeft, y, 380, 18))->m_nFontSize = 9;
    const std::array<int, 3> rows[] = {{IDC_SPEAKER_LABEL, IDC_SPEAKER, IDC_SPEAKER_NONE},
                                       {IDC_MIC_LABEL, IDC_MIC, IDC_MIC_NONE},
                                       {IDC_CAMERA_LABEL, IDC_CAMERA, IDC_CAMERA_NONE}};
    // Runs parallel to rows: the order of the captions must match the speaker, microphone and
    // camera rows.
    const char *keys[] = {"SPEAK_SET", "MIC_SET", "SET_VIDEO"};
    int i = 0;
    for (const auto &[labelId, comboId, noteId] : rows) {
        // Each row takes 50: labels at 40, 90 and 140, with their combos 20 below. The notes start
        // hidden, since an empty list means nothing until FillDevices has run.
        AddLabel(labelId, ConfigText(keys[i++]), QRect(kIndent, y += kRowHeight + 8, 360, 18));
        AddCombo(comboId, QRect(kIndent, y += 20, kDeviceComboWidth, kRowHeight + 2), true);
        AddLabel(noteId, ConfigText("SIP_NODEVICE"),
                 QRect(kIndent + kDeviceComboWidth + kDeviceNoteGap, y + 3, kDeviceNoteWidth, 18))
            ->hide();
    }
}

BOOL CDlgConfig_Sip::OnInitDialog()
{
    const bool video = g_ServerInfo.m_bSipVideo != 0;
    if (!video)
        HideItems({IDC_CAMERA_LABEL, IDC_CAMERA});
    // Listing the devices loads the SIP stack and starts a SIP core: a worker asks,
    // and the lists fill the page when they come (the page may be gone by then).
    QPointer<CDlgConfig_Sip> self(this);
    // The lister and the video flag are copied here, so the worker reads no globals.
    IDeviceLister *lister = g_pDeviceLister;
    QThreadPool::globalInstance()->start([self, lister, video] {
        QString speakers, microphones, cameras;
        lister->GetDeviceNameInfo(speakers, microphones);
        if (video)
            lister->GetVideoDeviceNameInfo(cameras);
        // The page is tested and used on the application's thread, where it is also deleted, so it
        // cannot vanish between the test and the call.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, speakers, microphones, cameras] {
                if (self)
                    self->FillDevices(speakers, microphones, cameras);
            },
            Qt::QueuedConnection);
    });
    return TRUE;
}

void CDlgConfig_Sip::FillDevices(const QString &speakers, const QString &microphones, const QString &cameras)
{
    FillCombo(Combo(IDC_SPEAKER), speakers);
    FillCombo(Combo(IDC_MIC), microphones);
    FillCombo(Combo(IDC_CAMERA), cameras);
    // An empty list is said to be empty, not left for the user to guess a name.
    GetDlgItem(IDC_SPEAKER_NONE)->setVisible(DeviceNames(speakers).isEmpty());
    GetDlgItem(IDC_MIC_NONE)->setVisible(DeviceNames(microphones).isEmpty());
    // Without video the worker never asks for cameras and the list is always empty; the extra test
    // keeps the note from appearing beside a hidden combo.
    GetDlgItem(IDC_CAMERA_NONE)->setVisible(g_ServerInfo.m_bSipVideo != 0 && DeviceNames(cameras).isEmpty());
    m_bDevicesListed = true;
}

// The names go in as text, whether or not the list holds them, so a saved device that is unplugged
// still shows.
void CDlgConfig_Sip::LoadSettings()
{
    const CMainSetting &s = g_MainData.m_Setting;
    Combo(IDC_SPEAKER)->setEditText(s.m_strAudioOutput);
    Combo(IDC_MIC)->setEditText(s.m_strAudioInput);
    Combo(IDC_CAMERA)->setEditText(s.m_strVideoName);
}

// Stores the field's text, not a list position: an OK pressed before the lists arrive writes the
// loaded names back, and a hidden camera field keeps its saved name.
void CDlgConfig_Sip::SaveSettings()
{
    CMainSetting &s = g_MainData.m_Setting;
    s.m_strAudioOutput = Combo(IDC_SPEAKER)->currentText();
    s.m_strAudioInput = Combo(IDC_MIC)->currentText();
    s.m_strVideoName = Combo(IDC_CAMERA)->currentText();
}

} // namespace DLG_UI
