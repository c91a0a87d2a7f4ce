// Shared by the settings tests: every stored field of the record as a table,
// a filler that gives each one a value unlike its default, a field-by-field
// comparison, and a fixture that isolates the keyring, the server
// description's settings switches and the settings files.
#pragma once

#include "common/FakeKeyring.h"
#include "core/Keyring.h"
#include "core/MainSetting.h"
#include "core/ServerInfo.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>

#include <fcntl.h>
#include <sys/stat.h>

namespace kctest {

struct CSwitchField
{
    const char *name;
    BYTE CMainSetting::*p;
};
struct CNumberField
{
    const char *name;
    int CMainSetting::*p;
};
struct CTextField
{
    const char *name;
    QString CMainSetting::*p;
};

// The switches stored in the document (MESSAGERLOGOFF apart: it never loads as 1).
inline const CSwitchField kStoredSwitches[] = {
    {"WINDOWSTART", &CMainSetting::m_bWindowStart},
    {"TOPWINDOWS", &CMainSetting::m_bTopWindows},
    {"NICKVIEW", &CMainSetting::m_bNickView},
    {"DOCSAVE", &CMainSetting::m_bDocSave},
    {"CHATDOCSAVE", &CMainSetting::m_bChatDocSave},
    {"FILEUSER", &CMainSetting::m_bFileUser},
    {"MUTIMESSENGER", &CMainSetting::m_bMultiMessenger},
    {"SEATCHECK", &CMainSetting::m_bSeatCheck},
    {"FULLSCREENCHECK", &CMainSetting::m_bFullScreenCheck},
    {"MESSAGEROCKCHECK", &CMainSetting::m_bMessengerLockCheck},
    {"LOGINONALARM", &CMainSetting::m_bLoginOnAlarm},
    {"LOGOFFALARM", &CMainSetting::m_bLogoffAlarm},
    {"DOCALARM", &CMainSetting::m_bDocAlarm},
    {"MAILALARM", &CMainSetting::m_bMailAlarm},
    {"REALARM", &CMainSetting::m_bReAlarm},
    {"CONTINUECHATARARM", &CMainSetting::m_bContinueChatAlarm},
    {"SOUND", &CMainSetting::m_bSound},
    {"TALKPOPUP", &CMainSetting::m_bTalkPopup},
    {"TALKUSERCOPY", &CMainSetting::m_bTalkUserCopy},
    {"TALKLIVEPOPUP", &CMainSetting::m_bTalkLivePopup},
    {"FIRSTTALKLISTSORT", &CMainSetting::m_bFirstTalkListSort},
    {"AUTOLOGIN", &CMainSetting::m_bAutoLogin},
    {"PROXY", &CMainSetting::m_bProxy},
};

inline const CNumberField kStoredNumbers[] = {
    {"LANGUAGE", &CMainSetting::m_nLanguage},         {"POPUPSTART", &CMainSetting::m_nPopupStart},
    {"SEATCHECKMIN", &CMainSetting::m_nSeatCheckMin}, {"MESSAGEROCKCHECKMIN", &CMainSetting::m_nMessengerLockMin},
    {"MSAVEID", &CMainSetting::m_nMSaveId},           {"TREEITEMVIEW", &CMainSetting::m_nTreeItemView},
    {"TREEITEMSORT", &CMainSetting::m_nTreeItemSort}, {"ONLINEVIEW", &CMainSetting::m_nOnlineView},
    {"CHATIMAGE", &CMainSetting::m_nChatImage},       {"CHATTRAN", &CMainSetting::m_nChatTran},
};

// Texts stored as they stand (passwords apart; SENDFILEPATH ends with "/").
inline const CTextField kStoredTexts[] = {
    {"SENDFILEPATH", &CMainSetting::m_strSendFilePath},
    {"NICKNAME", &CMainSetting::m_strNickname},
    {"ARARMSOUND1", &CMainSetting::m_strAlarmSound1},
    {"ARARMSOUND2", &CMainSetting::m_strAlarmSound2},
    {"DOMAIN", &CMainSetting::m_strDomain},
    {"ID", &CMainSetting::m_strId},
    {"SAVEID", &CMainSetting::m_strSaveId},
    {"PROXYKIND", &CMainSetting::m_strProxyKind},
    {"PROXYSERVER", &CMainSetting::m_strProxyServer},
    {"PROXYSERVERPORT", &CMainSetting::m_strProxyServerPort},
    {"PROXYUSER", &CMainSetting::m_strProxyUser},
    {"AUTOFUNCH", &CMainSetting::m_strAutoPunch},
    {"VIDEONAME", &CMainSetting::m_strVideoName},
    {"AUDIOINPUT", &CMainSetting::m_strAudioInput},
    {"AUDIOOUTPUT", &CMainSetting::m_strAudioOutput},
    {"MAINRECT", &CMainSetting::m_strMainRect},
    {"MAINRECT@SIZE", &CMainSetting::m_strMainRectSize},
    {"CHATRECT", &CMainSetting::m_strChatRect},
    {"CHATRECT@SIZE", &CMainSetting::m_strChatRectSize},
    {"CHATRECTINPUT", &CMainSetting::m_strChatRectInput},
    {"CHATRECTINPUT@SIZE", &CMainSetting::m_strChatRectInputSize},
    {"CHATCF", &CMainSetting::m_strChatCf},
    {"CHATCF@SIZE", &CMainSetting::m_strChatCfSize},
    {"CHATFONT", &CMainSetting::m_strChatFont},
    {"CHATFONT@SIZE", &CMainSetting::m_strChatFontSize},
    {"CHATFONT@ITALIC", &CMainSetting::m_strChatFontItalic},
    {"CHATFONT@BOLD", &CMainSetting::m_strChatFontBold},
    {"CHATFONT@STRIKEOUT", &CMainSetting::m_strChatFontStrikeout},
    {"CHATFONT@UNDERLINE", &CMainSetting::m_strChatFontUnderline},
    {"CHATFONT@COLOR", &CMainSetting::m_strChatFontColor},
};

inline const CTextField kSecretTexts[] = {
    {"PASS", &CMainSetting::m_strPass},
    {"PROXYUSERPASS", &CMainSetting::m_strProxyUserPass},
};

// Gives every stored field a value unlike its default, with characters the
// document has to escape; tab list of three (groupware view off).
inline void FillEveryField(CMainSetting &s)
{
    for (const auto &field : kStoredSwitches)
        s.*field.p = s.*field.p ? 0 : 1;
    int n = 20;
    for (const auto &field : kStoredNumbers)
        s.*field.p = n++;
    for (const auto &field : kStoredTexts)
        s.*field.p = QStringLiteral("%1 <&> \"'\" 값").arg(QLatin1String(field.name));
    s.m_strSendFilePath = QStringLiteral("/home/kim/받은 파일/");
    s.m_strGroupwareView = QStringLiteral("0");
    for (int i = 0; i < CMainSetting::AUTOTEXT_COUNT; ++i)
        s.m_strAutoText[i] = QStringLiteral("quick %1 <b>\"q\"</b>").arg(i);
    s.m_strPass = QStringLiteral("p<a>ss&\"word\"");
    s.m_strProxyUserPass = QStringLiteral("proxy-secret");
    s.m_nTabCount = 3;
    s.m_arrTabMenu = QStringList{QStringLiteral("TLIST"), QStringLiteral("ORG"), QStringLiteral("FAV")};
}

// Every stored field of b equals that of a; passwords only when asked.
inline void ExpectSameStoredFields(const CMainSetting &a, const CMainSetting &b, bool withSecrets = true)
{
    for (const auto &field : kStoredSwitches)
        EXPECT_EQ(a.*field.p, b.*field.p) << field.name;
    for (const auto &field : kStoredNumbers)
        EXPECT_EQ(a.*field.p, b.*field.p) << field.name;
    for (const auto &field : kStoredTexts)
        EXPECT_EQ(a.*field.p, b.*field.p) << field.name;
    if (withSecrets) {
        for (const auto &field : kSecretTexts)
            EXPECT_EQ(a.*field.p, b.*field.p) << field.name;
    }
    EXPECT_EQ(a.m_strGroupwareView, b.m_strGroupwareView);
    for (int i = 0; i < CMainSetting::AUTOTEXT_COUNT; ++i)
        EXPECT_EQ(a.m_strAutoText[i], b.m_strAutoText[i]) << "AUTOTEXT " << i;
    EXPECT_EQ(a.m_arrTabMenu, b.m_arrTabMenu);
    EXPECT_EQ(a.m_nTabCount, b.m_nTabCount);
}

// A modification time long past, given to a file so that a test sees whether
// a later step wrote it again: a write leaves the time of the write.
inline constexpr time_t kLongPast = 1000000000;

inline bool SetLongPastTime(const QString &path)
{
    const timespec times[2] = {{kLongPast, 0}, {kLongPast, 0}};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

inline bool HasLongPastTime(const QString &path)
{
    struct stat info
    {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && info.st_mtim.tv_sec == kLongPast;
}

// Puts the server description's settings switches back to their values of
// a fresh description: local mode, plain HTTP, no settings host.
inline void ResetSettingsSwitches()
{
    g_ServerInfo.m_bServerSetting = 0;
    g_ServerInfo.m_bHttps = 0;
    g_ServerInfo.m_strSetDomain.clear();
    g_ServerInfo.m_bGroupwareView = 0;
}

// Each test starts with no settings files, a fake keyring and local mode;
// tests change g_ServerInfo's switches, which are reset afterwards.
class CSettingsFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto keyring = std::make_unique<CFakeKeyring>(true);
        m_pKeyring = keyring.get();
        CKeyring::SetInstance(std::move(keyring));
        ResetSettingsSwitches();
        RemoveFiles();
    }
    void TearDown() override
    {
        ResetSettingsSwitches();
        CKeyring::SetInstance(std::make_unique<CFakeKeyring>(false));
        RemoveFiles();
    }
    static void RemoveFiles()
    {
        for (const QString &path : {CMainSetting::GetFilePath(), CMainSetting::GetFilePath() + QLatin1String(".bad"),
                                    CMainSetting::GetSecretFilePath()}) {
            if (QFileInfo(path).isDir())
                QDir(path).removeRecursively();
            else
                QFile::remove(path);
        }
        // The fields kept to find a server copy, and the mark of a copy still to be sent.
        CMainSetting::ForgetServerFields();
    }
    static QByteArray ReadFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static bool WriteFile(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
    }
    // Mode 0600 exactly.
    static bool IsPrivate(const QString &path)
    {
        struct stat info
        {};
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 && (info.st_mode & 0777) == 0600;
    }

    CFakeKeyring *m_pKeyring = nullptr;
};

} // namespace kctest
