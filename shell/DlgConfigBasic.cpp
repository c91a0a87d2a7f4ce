/*
 * Builds two settings pages, fills them from the shared g_MainData.m_Setting and writes the user's
 * edits back there. The constructors place the controls, OnInitDialog fills the combo boxes and
 * hides or disables what the server does not offer, and LoadSettings then selects among those
 * entries, so the lists must be filled first. SaveSettings changes only the shared setting. For
 * the basic page, ApplySettings then carries the saved values outside the window: the log-in entry
 * and, after a language change, the loaded texts and the main panel's captions. That change is
 * detected against values LoadSettings remembered, so a load must come before a save or an apply.
 */
#include "shell/DlgConfigBasic.h"

#include "contacts/DlgMain.h"
#include "contacts/SimpleTreeCtrl.h"
#include "controls/CheckBoxEx.h"
#include "controls/SearchEdit.h"
#include "controls/StaticEx.h"
#include "core/MainData.h"
#include "core/ReceivedFolder.h"
#include "core/ServerInfo.h"
#include "platform/Autostart.h"
#include "shell/DlgConfig.h"
#include "shell/QuillonDlg.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>

#include <iterator>
#include <tuple>
#include <utility>

namespace DLG_UI {

namespace {

// Control ids of the basic page.
enum : int {
    IDC_BASIC_HEAD = 33111,
    IDC_WINDOWSTART = 33105,
    IDC_TOPWINDOW = 33107,
    IDC_NICKVIEW = 33164,
    IDC_POPUPSTART = 33179,
    IDC_MULTI = 33180,
    IDC_FILE_HEAD = 33112,
    IDC_FOLDER_LABEL = 33113,
    IDC_FOLDER = 33109,
    IDC_BROWSE = 33142,
    IDC_FILEUSER = 33174,
    IDC_LANG_HEAD = 33115,
    IDC_LANGUAGE = 33127,
};

// Control ids of the connection page.
enum : int {
    IDC_AUTOLOGIN = 33155,
    IDC_ID_LABEL = 33114,
    IDC_ID = 33149,
    IDC_PASS_LABEL = 33116,
    IDC_PASS = 33153,
    IDC_DOMAIN_LABEL = 33128,
    IDC_DOMAIN = 33151,
    IDC_PROXY = 33168,
    IDC_PROXYKIND_LABEL = 33117,
    IDC_PROXYKIND = 33224,
    IDC_PROXYSERVER_LABEL = 33118,
    IDC_PROXYSERVER = 33223,
    IDC_PROXYPORT_LABEL = 33119,
    IDC_PROXYPORT = 33106,
    IDC_PROXYUSER_LABEL = 33120,
    IDC_PROXYUSER = 33108,
    IDC_PROXYPASS_LABEL = 33121,
    IDC_PROXYPASS = 33110,
};

constexpr UINT kTemplateBasic = 144;
constexpr UINT kTemplateConnect = 143;

// The languages offered: only those whose texts ship with the program (a
// language without its file would leave every text empty), with the codes of
// CMainData::LoadLanguage.
struct CLanguageItem
{
    const char *name; // UTF-8
    // Stored as the combo entry's data and compared with m_nLanguage, so it must stay equal to
    // what is already saved in users' settings.
    int nSetting;
    const char *code; // the texts it loads
};
// The order matters: LoadSettings selects index 0 for a setting of -1, so the Korean entry has to
// stay first.
constexpr CLanguageItem kLanguages[] = {{"한국어", 1, "ko"}, {"English", 2, "en"}};
// What a setting of -1 becomes when the page loads (the first entry's system id).
constexpr int kFollowSystemKorean = 18;

constexpr char kRunName[] = "Kestrun Messenger";
// Writing and removing both use this name. If it changed, an entry written under the old name
// would no longer be found and would keep starting the program.
constexpr char kRunFile[] = "kestrunchat.desktop";
constexpr QChar kFolderSeparator = u'/';

constexpr char kSocks4[] = "SOCKS4";
constexpr char kSocks5[] = "SOCKS5";
constexpr char kHttp11[] = "HTTP1.1";

// Page geometry, pixels.
constexpr int kLeft = 15;
constexpr int kIndent = 22;
constexpr int kRowHeight = 22;
constexpr int kWidth = 380;

// The default height is 20, which leaves two pixels free between rows that are 22 apart.
QRect Row(int x, int y, int width = kWidth, int height = kRowHeight - 2)
{
    return QRect(x, y, width, height);
}

} // namespace

QString RunAtStartupFileName()
{
    return QString::fromLatin1(kRunFile);
}

// The entry holds the path of the executable now running, so writing it again after the program
// has moved corrects the path.
BOOL SetRunAtStartup()
{
    return platform::WriteAutostartEntry(RunAtStartupFileName(), QString::fromLatin1(kRunName),
                                         QCoreApplication::applicationFilePath());
}

void RemoveRunAtStartup()
{
    // Only the user's own entry: a system-wide one is not ours to remove.
    platform::RemoveAutostartEntry(RunAtStartupFileName());
}

void RefreshTabTexts(CDlgMain *panel)
{
    // Callers may pass null, as ApplySettings does when its cast fails; nothing is refreshed then.
    if (!panel || !panel->GetTabWindows())
        return;
    const std::pair<QWidget *, const char *> pages[] = {{panel->GetOrgTree(), "MAIN_TAB_ORI"},
                                                        {panel->GetFavTree(), "FAVORITES"},
                                                        {panel->GetTalkList(), "MAIN_TAB_TALKLIST"},
                                                        {panel->GetGroupwareView(), "CONFIG_GROUPWARE"}};
    // A page that does not exist is skipped. The captions come from ConfigText, so the new
    // language must be loaded before this runs.
    for (const auto &[page, key] : pages) {
        if (page)
            panel->GetTabWindows()->SetTabText(page, ConfigText(key));
    }
    if (panel->GetSearchEdit())
        panel->GetSearchEdit()->RefreshCueText();
}

// ------------------------------------------------------------------ basic page

CDlgConfig_Basic::CDlgConfig_Basic(QWidget *pParent) : CDlgConfigPage(kTemplateBasic, pParent)
{
    // y is the top of the current row and is advanced inside the calls. The heading is at 10 and
    // the five boxes at 32, 54, 76, 98 and 120; adding 30 puts the file heading at 150.
    int y = 10;
    AddLabel(IDC_BASIC_HEAD, ConfigText("CONFIG_BASIC"), Row(kLeft, y))->m_nFontSize = 9;
    const std::pair<int, const char *> boxes[] = {{IDC_WINDOWSTART, "CONFIG_WINDOWSTART"},
                                                  {IDC_TOPWINDOW, "CONFIG_TOPWINDOW"},
                                                  {IDC_NICKVIEW, "CONFIG_TALKNAMESHOW"},
                                                  {IDC_POPUPSTART, "CONFIG_POPUPSTART"},
                                                  {IDC_MULTI, "DUPLICATE_WINDOW"}};
    for (const auto &[id, key] : boxes)
        AddCheck(id, key, Row(kIndent, y += kRowHeight));
    y += kRowHeight + 8;
    AddLabel(IDC_FILE_HEAD, ConfigText("CONFIG_FILESEND"), Row(kLeft, y))->m_nFontSize = 9;
    AddLabel(IDC_FOLDER_LABEL, ConfigText("CONFIG_SAVEFOLDER"), Row(kIndent, y += kRowHeight));
    AddEdit(IDC_FOLDER, Row(kIndent, y += kRowHeight, 280, kRowHeight));
    // Uses the y that the folder edit's call has just advanced, so the button shares its row. The
    // edit ends at x 302 and the button starts at 308.
    AddButton(IDC_BROWSE, ConfigText("CONFIG_BASICOPEN"), QRect(kIndent + 286, y, 74, kRowHeight));
    AddCheck(IDC_FILEUSER, "CONFIG_USERFOLDERSAVE", Row(kIndent, y += kRowHeight + 4));
    y += kRowHeight + 8;
    AddLabel(IDC_LANG_HEAD, ConfigText("CONFIG_LANG"), Row(kLeft, y))->m_nFontSize = 9;
    AddCombo(IDC_LANGUAGE, Row(kIndent, y += kRowHeight, 200, kRowHeight + 2), false);
}

BOOL CDlgConfig_Basic::OnInitDialog()
{
    // A hidden box is still loaded and saved, so the stored nickname choice survives on a server
    // without nicknames.
    if (g_ServerInfo.m_bNickname == 0)
        HideItems({IDC_NICKVIEW});
    for (const CLanguageItem &item : kLanguages)
        Combo(IDC_LANGUAGE)->addItem(QString::fromUtf8(item.name), item.nSetting);
    return TRUE;
}

void CDlgConfig_Basic::LoadSettings()
{
    // Not const, because a language setting of -1 is replaced in the shared setting during the
    // load.
    CMainSetting &s = g_MainData.m_Setting;
    SetCheck(IDC_WINDOWSTART, s.m_bWindowStart);
    SetCheck(IDC_TOPWINDOW, s.m_bTopWindows);
    SetCheck(IDC_NICKVIEW, s.m_bNickView);
    SetCheck(IDC_POPUPSTART, s.m_nPopupStart);
    Edit(IDC_FOLDER)->setText(ReceivedFilesFolder());
    SetCheck(IDC_FILEUSER, s.m_bFileUser);
    SetCheck(IDC_MULTI, s.m_bMultiMessenger);
    QComboBox *languages = Combo(IDC_LANGUAGE);
    if (s.m_nLanguage == -1) {
        s.m_nLanguage = kFollowSystemKorean;
        languages->setCurrentIndex(0);
    } else {
        // An exact match wins. Otherwise, with 18 stored and "en" loaded, the loop finds the
        // English entry, whose data is 2, and selects index 1. If neither way matches, index stays
        // -1 and the box shows no selection.
        int index = languages->findData(s.m_nLanguage);
        // A user who follows the system language stores the system's value:
        // the box shows the language whose texts are in use.
        for (int i = 0; index < 0 && i < int(std::size(kLanguages)); ++i) {
            if (g_MainData.m_strLanguage == QLatin1String(kLanguages[i].code))
                index = languages->findData(kLanguages[i].nSetting);
        }
        languages->setCurrentIndex(index);
    }
    // Both are taken after the -1 case has been resolved, so that replacement counts neither as a
    // pick by the user in SaveSettings nor as a language change in ApplySettings.
    m_nShownLanguage = languages->currentIndex();
    m_nLoadedLanguage = s.m_nLanguage;
    if (g_ServerInfo.m_bFileTrans == 0)
        DisableItems({IDC_FOLDER, IDC_FILEUSER, IDC_BROWSE, IDC_FILE_HEAD, IDC_FOLDER_LABEL});
}

void CDlgConfig_Basic::SaveSettings()
{
    CMainSetting &s = g_MainData.m_Setting;
    s.m_bWindowStart = BYTE(GetCheck(IDC_WINDOWSTART) == 1);
    s.m_bTopWindows = BYTE(GetCheck(IDC_TOPWINDOW) == 1);
    s.m_bNickView = BYTE(GetCheck(IDC_NICKVIEW) == 1);
    s.m_bFileUser = BYTE(GetCheck(IDC_FILEUSER) == 1);
    s.m_bMultiMessenger = BYTE(GetCheck(IDC_MULTI) == 1);
    s.m_nPopupStart = GetCheck(IDC_POPUPSTART);
    // The stored folder ends with one separator added if needed: "/home/files" becomes
    // "/home/files/", while "/home/files/" stays as it is. An empty field stays empty and does not
    // turn into the root folder.
    QString folder = Edit(IDC_FOLDER)->text().trimmed();
    if (!folder.isEmpty() && !folder.endsWith(kFolderSeparator))
        folder += kFolderSeparator;
    s.m_strSendFilePath = folder;
    // The stored language stays unless the user picked another entry: one the
    // list does not offer, or the system's language followed, is not dropped.
    const QVariant chosen = Combo(IDC_LANGUAGE)->currentData();
    // With 18 stored and English shown, leaving the box alone keeps 18; picking Korean stores 1.
    // The validity test covers a box without a selection, whose data would otherwise convert to 0.
    if (Combo(IDC_LANGUAGE)->currentIndex() != m_nShownLanguage && chosen.isValid())
        s.m_nLanguage = chosen.toInt();
}

void CDlgConfig_Basic::ApplySettings(const CMainSetting &onOpen)
{
    const CMainSetting &s = g_MainData.m_Setting;
    // Done on every apply, not only when the box changed, so the entry on disk is brought back in
    // line with the setting even if it was altered elsewhere.
    if (s.m_bWindowStart)
        SetRunAtStartup();
    else
        RemoveRunAtStartup();
    (void)onOpen;
    // Compared with the value as loaded and not with onOpen, which may still hold the -1 that
    // LoadSettings replaced. LoadLanguage goes first because the captions are read from the texts
    // it loads.
    if (s.m_nLanguage != m_nLoadedLanguage) {
        g_MainData.LoadLanguage();
        RefreshTabTexts(dynamic_cast<CDlgMain *>(g_MainData.m_pMainDlg));
    }
}

void CDlgConfig_Basic::OnBrowseFolder()
{
    // The folder dialog runs its own event loop, so the settings window can end while it is open.
    // The guard is created before the dialog and asked before the edit is touched again.
    const CDlgConfig::CBrowsing browsing(this);
    const QString folder =
        QFileDialog::getExistingDirectory(this, ConfigText("CONFIG_REVFILEFOLDERSELECT"), Edit(IDC_FOLDER)->text());
    // Cancelling returns an empty string and leaves the field as it was. A chosen folder goes only
    // into the field; SaveSettings stores it.
    if (!folder.isEmpty() && !browsing.WindowEnded())
        Edit(IDC_FOLDER)->setText(folder);
}

void CDlgConfig_Basic::OnCommand(int nID)
{
    if (nID == IDC_BROWSE)
        OnBrowseFolder();
}

// ------------------------------------------------------------------ connection page

CDlgConfig_Connect::CDlgConfig_Connect(QWidget *pParent) : CDlgConfigPage(kTemplateConnect, pParent)
{
    constexpr int kLabelWidth = 120;
    // 22 + 120 + 6 puts the edits at x 148, six pixels right of the labels.
    constexpr int kEditX = kIndent + kLabelWidth + 6;
    constexpr int kEditWidth = 200;
    int y = 10;
    AddCheck(IDC_AUTOLOGIN, "CONFIG_AUTOLOGIN", Row(kLeft, y));
    const std::tuple<int, const char *, int, bool> signIn[] = {
        {IDC_ID_LABEL, "CONFIG_ID", IDC_ID, false},
        {IDC_PASS_LABEL, "CONFIG_PASS", IDC_PASS, true},
        {IDC_DOMAIN_LABEL, "CONFIG_GROUPDOMAIN", IDC_DOMAIN, false}};
    for (const auto &[labelId, key, editId, password] : signIn) {
        y += kRowHeight + 4;
        // The label sits three pixels lower than its edit so that the two texts line up.
        AddLabel(labelId, ConfigText(key), Row(kIndent, y + 3, kLabelWidth));
        AddEdit(editId, Row(kEditX, y, kEditWidth, kRowHeight), password);
    }
    y += kRowHeight + 16;
    AddCheck(IDC_PROXY, "CONFIG_PROXYUSE", Row(kLeft, y));
    y += kRowHeight + 4;
    AddLabel(IDC_PROXYKIND_LABEL, ConfigText("CONFIG_PROXYKIND"), Row(kIndent, y + 3, kLabelWidth));
    QComboBox *kinds = AddCombo(IDC_PROXYKIND, Row(kEditX, y, kEditWidth, kRowHeight + 2), false);
    // The activated signal comes only from a choice by the user, not from setCurrentIndex, so
    // loading the page does not raise the message in OnProxyKindChange.
    connect(kinds, &QComboBox::activated, this, [this] { OnProxyKindChange(); });
    const std::tuple<int, const char *, int, bool> proxy[] = {
        {IDC_PROXYSERVER_LABEL, "CONFIG_PROXYSERVER", IDC_PROXYSERVER, false},
        {IDC_PROXYPORT_LABEL, "CONFIG_PROXYPORT", IDC_PROXYPORT, false},
        {IDC_PROXYUSER_LABEL, "CONFIG_PROXYUSER", IDC_PROXYUSER, false},
        {IDC_PROXYPASS_LABEL, "CONFIG_PROXPASS", IDC_PROXYPASS, true}};
    for (const auto &[labelId, key, editId, password] : proxy) {
        y += kRowHeight + 4;
        AddLabel(labelId, ConfigText(key), Row(kIndent, y + 3, kLabelWidth));
        AddEdit(editId, Row(kEditX, y, kEditWidth, kRowHeight), password);
    }
}

BOOL CDlgConfig_Connect::OnInitDialog()
{
    // The list stays in name order, as a sorted list would keep it.
    Combo(IDC_PROXYKIND)->addItems({QString::fromLatin1(kSocks4), QString::fromLatin1(kSocks5)});
    if (CQuillonDlg::GetStatus() == 0 || g_ServerInfo.m_bAutoLogonOff == 1)
        DisableItems({IDC_AUTOLOGIN});
    return TRUE;
}

void CDlgConfig_Connect::LoadSettings()
{
    const CMainSetting &s = g_MainData.m_Setting;
    SetCheck(IDC_AUTOLOGIN, s.m_bAutoLogin);
    Edit(IDC_ID)->setText(s.m_strId);
    Edit(IDC_PASS)->setText(s.m_strPass);
    SetCheck(IDC_PROXY, s.m_bProxy);
    // The first entry that begins with the stored kind, searched from the
    // second entry on and wrapping to the first.
    QComboBox *kinds = Combo(IDC_PROXYKIND);
    // With two entries the indexes tried are 1, then 0. A stored "socks4" fails on SOCKS5 and
    // selects index 0; an empty kind is a prefix of everything and selects SOCKS5 at index 1.
    // Without a match the selection stays as it was. An empty list skips the loop, so there is no
    // division by zero.
    for (int step = 1; step <= kinds->count(); ++step) {
        const int index = step % kinds->count();
        if (kinds->itemText(index).startsWith(s.m_strProxyKind, Qt::CaseInsensitive)) {
            kinds->setCurrentIndex(index);
            break;
        }
    }
    Edit(IDC_PROXYSERVER)->setText(s.m_strProxyServer);
    Edit(IDC_PROXYPORT)->setText(s.m_strProxyServerPort);
    Edit(IDC_PROXYUSER)->setText(s.m_strProxyUser);
    Edit(IDC_PROXYPASS)->setText(s.m_strProxyUserPass);
    Edit(IDC_DOMAIN)->setText(s.m_strDomain);
    // Runs after the proxy box is set, since it reads that box to enable or disable the proxy
    // fields.
    OnProxyCheck();
}

void CDlgConfig_Connect::SaveSettings()
{
    CMainSetting &s = g_MainData.m_Setting;
    s.m_bAutoLogin = BYTE(GetCheck(IDC_AUTOLOGIN) == 1);
    s.m_strId = Edit(IDC_ID)->text();
    // The password is kept only for auto login, as the login window keeps it.
    s.m_strPass = s.m_bAutoLogin ? Edit(IDC_PASS)->text() : QString();
    // The proxy fields below are saved even when the proxy is off, so switching it on again brings
    // back the earlier values.
    s.m_bProxy = BYTE(GetCheck(IDC_PROXY) == 1);
    s.m_strProxyKind = Combo(IDC_PROXYKIND)->currentText();
    s.m_strProxyServer = Edit(IDC_PROXYSERVER)->text();
    s.m_strProxyServerPort = Edit(IDC_PROXYPORT)->text();
    s.m_strProxyUser = Edit(IDC_PROXYUSER)->text();
    s.m_strProxyUserPass = Edit(IDC_PROXYPASS)->text();
    s.m_strDomain = Edit(IDC_DOMAIN)->text();
}

void CDlgConfig_Connect::OnProxyCheck()
{
    const bool on = GetCheck(IDC_PROXY) == 1;
    for (const int id : {IDC_PROXYKIND, IDC_PROXYSERVER, IDC_PROXYPORT, IDC_PROXYUSER, IDC_PROXYPASS})
        GetDlgItem(id)->setEnabled(on);
}

void CDlgConfig_Connect::OnProxyKindChange()
{
    const QString kind = Combo(IDC_PROXYKIND)->currentText();
    if (kind != QLatin1String(kSocks5))
        CQuillonDlg::MessageBox(QStringLiteral("현재 SOCKS5만 지원됩니다."), QString());
    // SOCKS4 has no password sign-in, so the user and password fields are disabled while server
    // and port stay usable.
    if (kind == QLatin1String(kSocks4)) {
        DisableItems({IDC_PROXYUSER, IDC_PROXYPASS});
        GetDlgItem(IDC_PROXYSERVER)->setEnabled(true);
        GetDlgItem(IDC_PROXYPORT)->setEnabled(true);
    } else if (kind == QLatin1String(kSocks5) || kind == QLatin1String(kHttp11)) {
        // Enables user and password again after an earlier switch to SOCKS4 had disabled them.
        for (const int id : {IDC_PROXYSERVER, IDC_PROXYPORT, IDC_PROXYUSER, IDC_PROXYPASS})
            GetDlgItem(id)->setEnabled(true);
    }
}

void CDlgConfig_Connect::OnCommand(int nID)
{
    // Only the proxy box is handled here; a change of proxy kind arrives through the signal
    // connected in the constructor.
    if (nID == IDC_PROXY)
        OnProxyCheck();
}

} // namespace DLG_UI
