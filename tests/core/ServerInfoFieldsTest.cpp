// Every field of the server description: constructor and reset values, the
// element each is read from, and the reading rules.
#include "ServerInfoTestUtil.h"

#include "core/FileLog.h"
#include "core/MainSetting.h"
#include "core/SettingsTestUtil.h"
#include "platform/KnownFolders.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <climits>

using kctest::AnsweredPage;
using kctest::ServerPageText;
using S = ServerInfo;

namespace {

// A field that keeps its value across downloads.
constexpr int kNotReset = INT_MIN;

struct NumberField
{
    const char *name;
    int ServerInfo::*field;
    int constructed;
    int reset;
};

const NumberField kNumberFields[] = {
    {"m_bChatEnter", &S::m_bChatEnter, 1, 1},
    {"m_nServerPort", &S::m_nServerPort, 0, kNotReset},
    {"m_bHttps", &S::m_bHttps, 0, kNotReset},
    {"m_nSslPort", &S::m_nSslPort, 0, 0},
    {"m_bSsl", &S::m_bSsl, 0, 0},
    {"m_bZip", &S::m_bZip, 0, 0},
    {"m_bGroupware", &S::m_bGroupware, 1, 1},
    {"m_bUserList", &S::m_bUserList, 1, 1},
    {"m_bMail", &S::m_bMail, 1, 1},
    {"m_bNotMailUserMenu", &S::m_bNotMailUserMenu, 0, 0},
    {"m_bMemo", &S::m_bMemo, 1, 1},
    {"m_nMemoX", &S::m_nMemoX, 400, 400},
    {"m_nMemoY", &S::m_nMemoY, 400, 400},
    {"m_nMemoSt", &S::m_nMemoSt, 0, 0},
    {"m_bMemoTop", &S::m_bMemoTop, 1, 1},
    {"m_bMemoConfirm", &S::m_bMemoConfirm, 0, 0},
    {"m_bMemoTitleTime", &S::m_bMemoTitleTime, 0, kNotReset},
    {"m_bDocument", &S::m_bDocument, 1, 1},
    {"m_bReport", &S::m_bReport, 1, 1},
    {"m_bTodo", &S::m_bTodo, 1, 1},
    {"m_bChatTodo", &S::m_bChatTodo, 0, 0},
    {"m_bCircular", &S::m_bCircular, 1, 1},
    {"m_bBoard", &S::m_bBoard, 1, 1},
    {"m_bPunch", &S::m_bPunch, 0, 1},
    {"m_bHeron", &S::m_bHeron, 1, 1},
    {"m_bWebDisk", &S::m_bWebDisk, 1, 1},
    {"m_bPostit", &S::m_bPostit, 1, 1},
    {"m_bEncryption", &S::m_bEncryption, 1, 1},
    {"m_bRemoteControl", &S::m_bRemoteControl, 1, 1},
    {"m_bCapture", &S::m_bCapture, 0, 1},
    {"m_bGuest", &S::m_bGuest, 1, 1},
    {"m_bVideoChat", &S::m_bVideoChat, 1, 1},
    {"m_bVoiceChat", &S::m_bVoiceChat, 1, 1},
    {"m_bCast", &S::m_bCast, 1, 1},
    {"m_bChatLog", &S::m_bChatLog, 1, 1},
    {"m_bMemoLoginEnable", &S::m_bMemoLoginEnable, 0, 0},
    {"m_bMemoOpened", &S::m_bMemoOpened, 1, 1},
    {"m_bTreeOneLevelClose", &S::m_bTreeOneLevelClose, 0, 0},
    {"m_bRemoteControlReverse", &S::m_bRemoteControlReverse, 0, 0},
    {"m_bServerHtml", &S::m_bServerHtml, 0, 0},
    {"m_bSms", &S::m_bSms, 1, 1},
    {"m_bVideoTalk", &S::m_bVideoTalk, 1, 1},
    {"m_nVideoTalkQuality", &S::m_nVideoTalkQuality, 0, kNotReset},
    {"m_bFax", &S::m_bFax, 0, 0},
    {"m_bBottomBanner", &S::m_bBottomBanner, 0, 0},
    {"m_bServerGateFile", &S::m_bServerGateFile, 0, 0},
    {"m_bServerGateTele", &S::m_bServerGateTele, 0, 0},
    {"m_bReAlarm", &S::m_bReAlarm, 0, 0},
    {"m_nReAlarmMin", &S::m_nReAlarmMin, 0, 0},
    {"m_bSkype", &S::m_bSkype, 0, 0},
    {"m_bVelmora", &S::m_bVelmora, 0, 0},
    {"m_bInCheck", &S::m_bInCheck, 0, 0},
    {"m_bOutCheck", &S::m_bOutCheck, 0, 0},
    {"m_bFileTrans", &S::m_bFileTrans, 1, 1},
    {"m_nFileTransKind", &S::m_nFileTransKind, 1, 1},
    {"m_bPcScreen", &S::m_bPcScreen, 1, 1},
    {"m_bAutoLogonOff", &S::m_bAutoLogonOff, 0, 0},
    {"m_bServerSetting", &S::m_bServerSetting, 0, 0},
    {"m_bUserSearch", &S::m_bUserSearch, 0, 0},
    {"m_nUserSearchMenu", &S::m_nUserSearchMenu, 0, 0},
    {"m_bMobileFileAll", &S::m_bMobileFileAll, 0, 0},
    {"m_bMyDocFile", &S::m_bMyDocFile, 0, 0},
    {"m_bTabChat", &S::m_bTabChat, 0, 0},
    {"m_bBalloonInfo", &S::m_bBalloonInfo, 1, 1},
    {"m_nIdleTime", &S::m_nIdleTime, -1, -1},
    {"m_nLockTime", &S::m_nLockTime, -1, -1},
    {"m_nLogoffTime", &S::m_nLogoffTime, -1, -1},
    {"m_nNewMemoDay", &S::m_nNewMemoDay, 0, 0},
    {"m_bWindowStart", &S::m_bWindowStart, 0, 0},
    {"m_bMemoTopHide", &S::m_bMemoTopHide, 1, 1},
    {"m_bServerPhoto", &S::m_bServerPhoto, 0, 0},
    {"m_bKanaName", &S::m_bKanaName, 0, 0},
    {"m_bSaveLog", &S::m_bSaveLog, 0, 0},
    {"m_nSaveLogFileSize", &S::m_nSaveLogFileSize, 5242880, 5242880},
    {"m_bNickname", &S::m_bNickname, 1, kNotReset},
    {"m_bScreenShare", &S::m_bScreenShare, 1, 1},
    {"m_bShowMyImage", &S::m_bShowMyImage, 0, kNotReset},
    {"m_bTreePhoto", &S::m_bTreePhoto, 0, kNotReset},
    {"m_bHtmlEditor", &S::m_bHtmlEditor, 1, kNotReset},
    {"m_bLocalChatSaveView", &S::m_bLocalChatSaveView, 0, 0},
    {"m_bChatWindowListUserInfo", &S::m_bChatWindowListUserInfo, 0, 0},
    {"m_nAlarmDelayMail", &S::m_nAlarmDelayMail, 7, 7},
    {"m_bNewVer", &S::m_bNewVer, 1, 1},
    {"m_bSip", &S::m_bSip, 0, 0},
    {"m_bSipVideo", &S::m_bSipVideo, 0, 0},
    {"m_bFavTab", &S::m_bFavTab, 0, 0},
    {"m_bSupportActivedRoom", &S::m_bSupportActivedRoom, 0, kNotReset},
    {"m_bSupportRoomName", &S::m_bSupportRoomName, 0, kNotReset},
    {"m_bSupportAlertRoom", &S::m_bSupportAlertRoom, 0, kNotReset},
    {"m_bSupportPureUserList", &S::m_bSupportPureUserList, 0, kNotReset},
    {"m_bSupportWhisperResult", &S::m_bSupportWhisperResult, 0, 0},
    {"m_bLogonOff", &S::m_bLogonOff, 1, 1},
    {"m_nLiveTimeout", &S::m_nLiveTimeout, 5, 5},
    {"m_nLiveTime", &S::m_nLiveTime, 30, 30},
    {"m_nChatRoomOneLimit", &S::m_nChatRoomOneLimit, 50, 50},
    {"m_nChatRoomSort", &S::m_nChatRoomSort, 0, 0},
};

struct TextField
{
    const char *name;
    QString ServerInfo::*field;
    const char *constructed;
    bool reset; // to the empty text
};

const TextField kTextFields[] = {
    {"m_strServerIp", &S::m_strServerIp, "", false},
    {"m_strUpdateVersion", &S::m_strUpdateVersion, "", false},
    {"m_strUpdateFileName", &S::m_strUpdateFileName, "", false},
    {"m_strUpdateFileSize", &S::m_strUpdateFileSize, "", false},
    {"m_strClientVersion", &S::m_strClientVersion, "", false},
    {"m_strTitle", &S::m_strTitle, "", false},
    {"m_strMailUrl", &S::m_strMailUrl, "", true},
    {"m_strSmsUrl", &S::m_strSmsUrl, "", true},
    {"m_strBottomBannerUrl", &S::m_strBottomBannerUrl, "", true},
    {"m_strSetDomain", &S::m_strSetDomain, "", true},
    {"m_strMessengerStyle", &S::m_strMessengerStyle, "NONE2", false},
    {"m_strManualUrl", &S::m_strManualUrl, "", false},
    {"m_strSipIp", &S::m_strSipIp, "", true},
    {"m_strSipPort", &S::m_strSipPort, "", true},
    {"m_strSipProtocol", &S::m_strSipProtocol, "", true},
};

// The four lists that a page without their element leaves alone.
QStringList ServerInfo::*const kKeptLists[] = {&S::m_arrMainPopupMenu, &S::m_arrMainPopupMenuGroup,
                                               &S::m_arrMainLeftMenu, &S::m_arrTrayMenu, &S::m_arrPopUserInfo};

class ServerInfoFields : public ::testing::Test
{
protected:
    ServerInfoFields() { m_info.SetHost(&m_host); }

    BOOL Read(const QString &children) { return m_info.ReadServerPage(AnsweredPage(ServerPageText(children))); }

    kctest::CFakeServerInfoHost m_host;
    ServerInfo m_info;
};

TEST_F(ServerInfoFields, ConstructorValues)
{
    for (const NumberField &f : kNumberFields)
        EXPECT_EQ(m_info.*f.field, f.constructed) << f.name;
    for (const TextField &f : kTextFields)
        EXPECT_EQ(m_info.*f.field, QString::fromUtf8(f.constructed)) << f.name;
    EXPECT_EQ(m_info.m_bGroupwareView, 0);
    for (QStringList ServerInfo::*list : {&S::m_arrFileMenu, &S::m_arrActionsMenu, &S::m_arrToolMenu})
        EXPECT_TRUE((m_info.*list).isEmpty());
    for (QStringList ServerInfo::*list : kKeptLists)
        EXPECT_TRUE((m_info.*list).isEmpty());
}

TEST_F(ServerInfoFields, EveryDownloadResetsWhatIsResetAndKeepsTheRest)
{
    constexpr int kJunk = 12345;
    const QString junkText = QStringLiteral("junk");
    const QStringList junkList{QStringLiteral("junk")};
    for (const NumberField &f : kNumberFields)
        m_info.*f.field = kJunk;
    for (const TextField &f : kTextFields)
        m_info.*f.field = junkText;
    for (QStringList ServerInfo::*list : kKeptLists)
        m_info.*list = junkList;
    m_info.m_arrFileMenu = junkList;

    // A page with only its marker: every reset value, and the rest untouched.
    ASSERT_TRUE(Read(QString()));
    for (const NumberField &f : kNumberFields)
        EXPECT_EQ(m_info.*f.field, f.reset == kNotReset ? kJunk : f.reset) << f.name;
    for (const TextField &f : kTextFields)
        EXPECT_EQ(m_info.*f.field, f.reset ? QString() : junkText) << f.name;
    for (QStringList ServerInfo::*list : kKeptLists)
        EXPECT_EQ(m_info.*list, junkList);
    EXPECT_EQ(m_info.m_arrFileMenu.size(), 10);

    // A page that cannot be read resets all the same.
    m_info.m_bSsl = kJunk;
    EXPECT_FALSE(m_info.ReadServerPage(CServerPage()));
    EXPECT_EQ(m_info.m_bSsl, 0);
    EXPECT_EQ(m_info.m_strTitle, junkText);
}

TEST_F(ServerInfoFields, GroupwareViewFollowsTheSettingExactlyOne)
{
    const std::pair<const char *, int> cases[] = {{"1", 1}, {"", 0}, {"0", 0}, {"01", 0}, {" 1", 0}, {"2", 0}};
    for (const auto &[setting, expected] : cases) {
        m_host.m_strGroupwareView = QString::fromUtf8(setting);
        Read(QStringLiteral("<groupwareview>1</groupwareview>"));
        EXPECT_EQ(m_info.m_bGroupwareView, expected) << '"' << setting << '"';
    }
}

// Every plain copy: the element (names as the servers spell them), the field, a value unlike the reset one.
TEST_F(ServerInfoFields, EachElementFillsItsField)
{
    struct Case
    {
        const char *xml;
        int ServerInfo::*field;
        int expected;
    };
    const Case cases[] = {
        {R"(<serverinfo ip="10.1.2.3" port="17000"/>)", &S::m_nServerPort, 17000},
        {"<https>1</https>", &S::m_bHttps, 1},
        {R"(<ssl port="17443">1</ssl>)", &S::m_bSsl, 1},
        {R"(<ssl port="17443">1</ssl>)", &S::m_nSslPort, 17443},
        {"<zip>1</zip>", &S::m_bZip, 1},
        {"<groupware>0</groupware>", &S::m_bGroupware, 0},
        {"<userlist>0</userlist>", &S::m_bUserList, 0},
        {R"(<mail notmailusermenu="1">0</mail>)", &S::m_bMail, 0},
        {R"(<mail notmailusermenu="1">0</mail>)", &S::m_bNotMailUserMenu, 1},
        {R"(<memo mx="11" my="12" st="13" memotop="0" memoconfirm="1" memotitletime="1">0</memo>)", &S::m_bMemo, 0},
        {R"(<memo mx="11" my="12" st="13">0</memo>)", &S::m_nMemoX, 11},
        {R"(<memo mx="11" my="12" st="13">0</memo>)", &S::m_nMemoY, 12},
        {R"(<memo mx="11" my="12" st="13">0</memo>)", &S::m_nMemoSt, 13},
        {R"(<memo memotop="0">1</memo>)", &S::m_bMemoTop, 0},
        {R"(<memo memoconfirm="1">1</memo>)", &S::m_bMemoConfirm, 1},
        {R"(<memo memotitletime="1">1</memo>)", &S::m_bMemoTitleTime, 1},
        {"<document>0</document>", &S::m_bDocument, 0},
        {"<report>0</report>", &S::m_bReport, 0},
        {"<todo>0</todo>", &S::m_bTodo, 0},
        {"<chattodo>1</chattodo>", &S::m_bChatTodo, 1},
        {"<cirular>0</cirular>", &S::m_bCircular, 0},
        {"<board>0</board>", &S::m_bBoard, 0},
        {"<punch>0</punch>", &S::m_bPunch, 0},
        {R"(<filetrans filetranskind="3">0</filetrans>)", &S::m_bFileTrans, 0},
        {R"(<filetrans filetranskind="3">0</filetrans>)", &S::m_nFileTransKind, 3},
        {"<pcscreen>0</pcscreen>", &S::m_bPcScreen, 0},
        {"<autologonoff>1</autologonoff>", &S::m_bAutoLogonOff, 1},
        {"<webdisk>0</webdisk>", &S::m_bWebDisk, 0},
        {"<postit>0</postit>", &S::m_bPostit, 0},
        {"<encription>0</encription>", &S::m_bEncryption, 0},
        {"<remotecontrol>0</remotecontrol>", &S::m_bRemoteControl, 0},
        {"<capture>0</capture>", &S::m_bCapture, 0},
        {"<videochat>0</videochat>", &S::m_bVideoChat, 0},
        {"<voicechat>0</voicechat>", &S::m_bVoiceChat, 0},
        {"<guest>0</guest>", &S::m_bGuest, 0},
        {"<memologinenable>1</memologinenable>", &S::m_bMemoLoginEnable, 1},
        {"<cast>0</cast>", &S::m_bCast, 0},
        {"<chatlog>0</chatlog>", &S::m_bChatLog, 0},
        {"<treeonelevelclose>1</treeonelevelclose>", &S::m_bTreeOneLevelClose, 1},
        {"<memoopened>0</memoopened>", &S::m_bMemoOpened, 0},
        {"<remotecontrolreverse>1</remotecontrolreverse>", &S::m_bRemoteControlReverse, 1},
        {"<serverhtml>1</serverhtml>", &S::m_bServerHtml, 1},
        {R"(<realarm min="15">1</realarm>)", &S::m_bReAlarm, 1},
        {R"(<realarm min="15">1</realarm>)", &S::m_nReAlarmMin, 15},
        {R"(<videotalk quality="2">0</videotalk>)", &S::m_bVideoTalk, 0},
        {R"(<videotalk quality="2">0</videotalk>)", &S::m_nVideoTalkQuality, 2},
        {"<sms>0</sms>", &S::m_bSms, 0},
        {"<fax>1</fax>", &S::m_bFax, 1},
        {"<bottombanner>1</bottombanner>", &S::m_bBottomBanner, 1},
        {"<heron>0</heron>", &S::m_bHeron, 0},
        {"<servergatefile>1</servergatefile>", &S::m_bServerGateFile, 1},
        {"<servergatetele>1</servergatetele>", &S::m_bServerGateTele, 1},
        {"<skype>1</skype>", &S::m_bSkype, 1},
        {"<velmora>1</velmora>", &S::m_bVelmora, 1},
        {"<incheck>1</incheck>", &S::m_bInCheck, 1},
        {"<outcheck>1</outcheck>", &S::m_bOutCheck, 1},
        {"<serversetting>1</serversetting>", &S::m_bServerSetting, 1},
        {R"(<usersearch menu="2">1</usersearch>)", &S::m_bUserSearch, 1},
        {R"(<usersearch menu="2">1</usersearch>)", &S::m_nUserSearchMenu, 2},
        {"<mydocfile>1</mydocfile>", &S::m_bMyDocFile, 1},
        {"<screenshare>0</screenshare>", &S::m_bScreenShare, 0},
        {"<windowstart>1</windowstart>", &S::m_bWindowStart, 1},
        {"<tabchat>1</tabchat>", &S::m_bTabChat, 1},
        {R"(<mobilefile all="1"/>)", &S::m_bMobileFileAll, 1},
        {"<chatenter>0</chatenter>", &S::m_bChatEnter, 0},
        {R"(<memotop hide="0"/>)", &S::m_bMemoTopHide, 0},
        {R"(<SAVELOG filesize="1048576">1</SAVELOG>)", &S::m_bSaveLog, 1},
        {R"(<SAVELOG filesize="1048576">1</SAVELOG>)", &S::m_nSaveLogFileSize, 1048576},
        {"<serverphoto>1</serverphoto>", &S::m_bServerPhoto, 1},
        {"<nickname>0</nickname>", &S::m_bNickname, 0},
        {"<balloon_info>0</balloon_info>", &S::m_bBalloonInfo, 0},
        {"<showmyimage>1</showmyimage>", &S::m_bShowMyImage, 1},
        {"<treephoto>1</treephoto>", &S::m_bTreePhoto, 1},
        {R"(<chatwindow listuserinfo="1"/>)", &S::m_bChatWindowListUserInfo, 1},
        {R"(<alarmdelay mail="3"/>)", &S::m_nAlarmDelayMail, 3},
        {"<localchatsaveview>1</localchatsaveview>", &S::m_bLocalChatSaveView, 1},
        {"<htmleditor>0</htmleditor>", &S::m_bHtmlEditor, 0},
        {"<favtab>1</favtab>", &S::m_bFavTab, 1},
        {R"(<chatroom chatsort="2" onelimit="20"/>)", &S::m_nChatRoomSort, 2},
        {R"(<chatroom chatsort="2" onelimit="20"/>)", &S::m_nChatRoomOneLimit, 20},
        {R"(<servercon LIVETIMEOUT="9" LIVETIME="60"/>)", &S::m_nLiveTimeout, 9},
        {R"(<servercon LIVETIMEOUT="9" LIVETIME="60"/>)", &S::m_nLiveTime, 60},
        {"<newver>0</newver>", &S::m_bNewVer, 0},
        {"<logonoff>0</logonoff>", &S::m_bLogonOff, 0},
        {R"(<sip ip="10.0.0.9" port="5060" protocol="udp" video="1">1</sip>)", &S::m_bSip, 1},
        {R"(<sip ip="10.0.0.9" port="5060" protocol="udp" video="1">1</sip>)", &S::m_bSipVideo, 1},
        {R"(<mainpopupmenu><talk/><changesortform kananame="1"/></mainpopupmenu>)", &S::m_bKanaName, 1},
        {"<switch>  42abc</switch><https> -3 </https>", &S::m_bHttps, -3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.xml);
        ServerInfo info;
        info.SetHost(&m_host);
        ASSERT_TRUE(info.ReadServerPage(AnsweredPage(ServerPageText(QString::fromUtf8(c.xml)))));
        EXPECT_EQ(info.*c.field, c.expected);
    }
}

TEST_F(ServerInfoFields, EachElementFillsItsText)
{
    struct Case
    {
        const char *xml;
        QString ServerInfo::*field;
        const char *expected;
    };
    const Case cases[] = {
        {R"(<serverinfo ip="10.1.2.3" port="17000"/>)", &S::m_strServerIp, "10.1.2.3"},
        {R"(<update version="1,0,0,2" filename="setup.exe" filesize="1234"/>)", &S::m_strUpdateVersion, "1,0,0,2"},
        {R"(<update version="1,0,0,2" filename="setup.exe" filesize="1234"/>)", &S::m_strUpdateFileName, "setup.exe"},
        {R"(<update version="1,0,0,2" filename="setup.exe" filesize="1234"/>)", &S::m_strUpdateFileSize, "1234"},
        {"<title>Test &amp; Messenger</title>", &S::m_strTitle, "Test & Messenger"},
        {R"(<mail url="http://mail/?id=%messengerid%">1</mail>)", &S::m_strMailUrl, "http://mail/?id=%messengerid%"},
        {R"(<sms url="http://sms/">1</sms>)", &S::m_strSmsUrl, "http://sms/"},
        {R"(<bottombanner url="http://banner/">1</bottombanner>)", &S::m_strBottomBannerUrl, "http://banner/"},
        {"<setdomain>127.0.0.1:18080</setdomain>", &S::m_strSetDomain, "127.0.0.1:18080"},
        {"<messengerstyle>NONE</messengerstyle>", &S::m_strMessengerStyle, "NONE"},
        {R"(<manual url="http://manual/"/>)", &S::m_strManualUrl, "http://manual/"},
        {R"(<sip ip="10.0.0.9" port="5060" protocol="udp">1</sip>)", &S::m_strSipIp, "10.0.0.9"},
        {R"(<sip ip="10.0.0.9" port="5060" protocol="udp">1</sip>)", &S::m_strSipPort, "5060"},
        {R"(<sip ip="10.0.0.9" port="5060" protocol="udp">1</sip>)", &S::m_strSipProtocol, "udp"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.xml);
        ServerInfo info;
        info.SetHost(&m_host);
        ASSERT_TRUE(info.ReadServerPage(AnsweredPage(ServerPageText(QString::fromUtf8(c.xml)))));
        EXPECT_EQ((info.*c.field).toStdString(), std::string(c.expected));
    }
}

// The rules that are more than a copy, each row one page.
TEST_F(ServerInfoFields, ReadingRules)
{
    struct Case
    {
        const char *xml;
        int ServerInfo::*field;
        int expected;
    };
    const Case cases[] = {
        {R"(<chatroom onelimit="5"/>)", &S::m_nChatRoomOneLimit, 10},
        {R"(<chatroom onelimit="0"/>)", &S::m_nChatRoomOneLimit, 10},
        {R"(<chatroom chatsort="1"/>)", &S::m_nChatRoomOneLimit, 10},
        {"", &S::m_nChatRoomOneLimit, 50},
        {R"(<chatroom onelimit="-3"/>)", &S::m_nChatRoomOneLimit, -3},
        {R"(<chatroom onelimit="10"/>)", &S::m_nChatRoomOneLimit, 10},
        {R"(<servercon LIVETIMEOUT="0" LIVETIME="10"/>)", &S::m_nLiveTimeout, 5},
        {R"(<servercon LIVETIMEOUT="0" LIVETIME="10"/>)", &S::m_nLiveTime, 30},
        {R"(<servercon LIVETIMEOUT="2" LIVETIME="45"/>)", &S::m_nLiveTimeout, 2},
        {R"(<servercon LIVETIMEOUT="2" LIVETIME="45"/>)", &S::m_nLiveTime, 45},
        {"<servercon/>", &S::m_nLiveTimeout, 5},
        {"<servercon/>", &S::m_nLiveTime, 30},
        // A negative keep-alive interval would never fire as meant: raised like a short one.
        {R"(<servercon LIVETIME="-5"/>)", &S::m_nLiveTime, 30},
        {R"(<idletime time="15">1</idletime>)", &S::m_nIdleTime, 15},
        {"<idletime>1</idletime>", &S::m_nIdleTime, 0},
        {R"(<idletime time="15">-1</idletime>)", &S::m_nIdleTime, -1},
        {R"(<idletime time="15">0</idletime>)", &S::m_nIdleTime, 0},
        {R"(<locktime time="20">1</locktime>)", &S::m_nLockTime, 20},
        {R"(<locktime time="20">-1</locktime>)", &S::m_nLockTime, -1},
        {R"(<locktime time="20">0</locktime>)", &S::m_nLockTime, 0},
        {R"(<logofftime time="30">2</logofftime>)", &S::m_nLogoffTime, 30},
        {"<logofftime>1</logofftime>", &S::m_nLogoffTime, 0},
        {R"(<logofftime time="30">-1</logofftime>)", &S::m_nLogoffTime, -1},
        {R"(<newmemo day="3">0</newmemo>)", &S::m_nNewMemoDay, 3},
        {"<newmemo>5</newmemo>", &S::m_nNewMemoDay, 0},
        {R"(<SAVELOG filesize="0">1</SAVELOG>)", &S::m_bSaveLog, 1},
        {R"(<SAVELOG filesize="0">1</SAVELOG>)", &S::m_nSaveLogFileSize, 5242880},
        {R"(<SAVELOG filesize="-1">1</SAVELOG>)", &S::m_nSaveLogFileSize, -1},
        {"<savelog>1</savelog>", &S::m_bSaveLog, 0},
        {R"(<memo mx="300" memotop="">1</memo>)", &S::m_nMemoX, 300},
        {R"(<memo mx="300" memotop="">1</memo>)", &S::m_nMemoY, 0},
        {R"(<memo mx="300" memotop="">1</memo>)", &S::m_bMemoTop, 1},
        {"<tabchat>1</tabchat><htmleditor>1</htmleditor>", &S::m_bHtmlEditor, 1},
        {"<htmleditor>1</htmleditor><tabchat>1</tabchat>", &S::m_bHtmlEditor, 0},
        {"<tabchat>2</tabchat>", &S::m_bHtmlEditor, 1},
        {"<velmora>1</velmora><cirular>1</cirular>", &S::m_bCircular, 0},
        {"<cirular>1</cirular><velmora>1</velmora>", &S::m_bCircular, 0},
        {"<velmora>2</velmora>", &S::m_bCircular, 1},
        {"<title>x</title><title>later wins</title><zip>1</zip><zip>0</zip>", &S::m_bZip, 0},
        {"<ZIP>1</ZIP><Zip>1</Zip>", &S::m_bZip, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.xml);
        ServerInfo info;
        info.SetHost(&m_host);
        ASSERT_TRUE(info.ReadServerPage(AnsweredPage(ServerPageText(QString::fromUtf8(c.xml)))));
        EXPECT_EQ(info.*c.field, c.expected);
    }
}

TEST_F(ServerInfoFields, SipWithoutAddressUsesTheServerName)
{
    ASSERT_TRUE(Read(R"(<sip ip="" port="5060">1</sip>)"));
    EXPECT_EQ(m_info.m_bSip, 1);
    EXPECT_EQ(m_info.m_strSipIp, m_host.m_strServer);
    EXPECT_EQ(m_info.m_strSipPort, QStringLiteral("5060"));
}

TEST_F(ServerInfoFields, PunchAndReAlarmWriteTheSettings)
{
    ASSERT_TRUE(Read("<punch>1</punch>"));
    EXPECT_EQ(m_host.m_strAutoPunch, QStringLiteral("untouched"));
    EXPECT_EQ(m_host.m_bReAlarm, -7);
    ASSERT_TRUE(Read("<punch>0</punch>"));
    EXPECT_EQ(m_host.m_strAutoPunch, QStringLiteral("0"));

    ASSERT_TRUE(Read(R"(<realarm min="25">3</realarm>)"));
    EXPECT_EQ(m_host.m_bReAlarm, 1);
    EXPECT_EQ(m_host.m_nReAlarmMin, 25);
    ASSERT_TRUE(Read("<realarm>0</realarm>"));
    EXPECT_EQ(m_host.m_bReAlarm, 0);
    EXPECT_EQ(m_host.m_nReAlarmMin, 0);
}

TEST_F(ServerInfoFields, HttpsSwitchChoosesTheWebScheme)
{
    const std::pair<const char *, const char *> cases[] = {
        {"<https>1</https>", "https://"}, {"<https>2</https>", "http://"}, {"<https>0</https>", "http://"}};
    for (const auto &[xml, scheme] : cases) {
        ASSERT_TRUE(Read(QString::fromUtf8(xml)));
        EXPECT_EQ(m_info.GetHttpScheme().toStdString(), std::string(scheme)) << xml;
    }
}

TEST_F(ServerInfoFields, FieldsWithoutResetKeepAnEarlierPage)
{
    ASSERT_TRUE(Read("<title>First</title><https>1</https><traymenu><lock/></traymenu><setdomain>a</setdomain>"));
    ASSERT_TRUE(Read("<zip>1</zip>"));
    EXPECT_EQ(m_info.m_strTitle, QStringLiteral("First"));
    EXPECT_EQ(m_info.m_bHttps, 1);
    EXPECT_EQ(m_info.m_arrTrayMenu, QStringList{QStringLiteral("lock")});
    EXPECT_EQ(m_info.m_strSetDomain, QString());
}

TEST_F(ServerInfoFields, PageChecks)
{
    const QByteArray marker(kServerPageMarker);
    struct Case
    {
        const char *what;
        QByteArray body;
        BOOL result;
    };
    const Case cases[] = {
        {"marker after the declaration", ServerPageText("<zip>1</zip>"), TRUE},
        {"marker at position 0", marker + "<server><zip>1</zip></server>", FALSE},
        {"marker at position 1", " " + marker + "<server><zip>1</zip></server>", TRUE},
        {"no marker", "<?xml version=\"1.0\"?><server><zip>1</zip></server>", FALSE},
        {"marker with lower-case digits",
         "<server><pagekey>" + QByteArray(kServerPageKey).toLower() + "</pagekey><zip>1</zip></server>", FALSE},
        {"marker with blanks", "<server><pagekey> " + QByteArray(kServerPageKey) + "</pagekey></server>", FALSE},
        {"empty body", QByteArray(), FALSE},
        {"marker behind a zero byte", QByteArray("<server>\0", 9) + marker + "</server>", FALSE},
        {"not well-formed", "<server>" + marker + "<zip>1</zip><oops", TRUE},
        {"root without children", "<?xml version=\"1.0\"?><server>" + marker + "</server>", TRUE},
        {"any root name", ServerPageText("<zip>1</zip>", QStringLiteral("anything")), TRUE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ServerInfo info;
        info.SetHost(&m_host);
        info.m_bZip = 9;
        EXPECT_EQ(info.ReadServerPage(AnsweredPage(c.body)), c.result);
        if (!c.result || QByteArray(c.what).startsWith("root")) {
            EXPECT_EQ(info.m_bZip, 0);
        }
        EXPECT_EQ(info.m_arrFileMenu.size(), 10);
    }
}

TEST_F(ServerInfoFields, AnswersThatCannotBeUsedGiveFalse)
{
    const QByteArray page = ServerPageText("<zip>1</zip>");
    CServerPage notFound = AnsweredPage(page);
    notFound.m_nStatus = 404;
    notFound.m_strError = QStringLiteral("HTTP status 404");
    CServerPage cut = AnsweredPage(page.left(page.size() / 2));
    cut.m_bReadFailed = TRUE;
    cut.m_strError = QStringLiteral("broken");
    CServerPage large = AnsweredPage(page);
    large.m_bTooLarge = TRUE;
    large.m_strError = QStringLiteral("too large");
    for (const CServerPage &bad : {notFound, cut, large, CServerPage()}) {
        m_info.m_bZip = 9;
        EXPECT_FALSE(m_info.ReadServerPage(bad));
        EXPECT_EQ(m_info.m_bZip, 0);
    }
}

TEST_F(ServerInfoFields, OwnLogIsWrittenOnlyWhileTheSwitchIsOn)
{
    m_host.m_strServer = QStringLiteral("own-log.example.com");
    ASSERT_TRUE(QDir().mkpath(platform::GetDocumentsFolder() + QStringLiteral("/Messenger")));
    QFile file(CFileLog().FilePath(m_host.m_strServer));
    file.remove();

    // A page that broke off is logged, but the switch has just been reset: nothing is written.
    ASSERT_TRUE(Read(R"(<SAVELOG>1</SAVELOG>)"));
    CServerPage cut = AnsweredPage(QByteArray("<server>"));
    cut.m_bReadFailed = TRUE;
    cut.m_strError = QStringLiteral("broken");
    EXPECT_FALSE(m_info.ReadServerPage(cut));
    EXPECT_FALSE(file.exists());

    ASSERT_TRUE(Read(R"(<SAVELOG>1</SAVELOG>)"));
    m_info.WriteLog(QStringLiteral(" [ERROR] if->Read(buff,sizeof(buff) "));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray entry = file.readAll();
    EXPECT_TRUE(QRegularExpression(
                    QStringLiteral("^ \\[\\d\\d:\\d\\d:\\d\\d\\]    \\[ERROR\\] if->Read\\(buff,sizeof\\(buff\\) \n$"))
                    .match(QString::fromLatin1(entry))
                    .hasMatch())
        << entry.constData();
}

TEST(ServerInfoName, NormalisedToLowerCaseWithoutSchemePrefix)
{
    const std::pair<const char *, const char *> cases[] = {
        {"HTTPS://Example.COM", "example.com"},
        {"http://Host:8080", "host:8080"},
        {"  x http://y", "y"},
        {"http://https://z", "z"},
        {"https://http://w", "w"},
        {"127.0.0.1:18080", "127.0.0.1:18080"},
        {"", ""},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(ServerInfo::NormaliseServerName(QString::fromUtf8(in)).toStdString(), std::string(out)) << in;
}

TEST(ServerInfoName, PageAddress)
{
    EXPECT_EQ(CServerPageLoader::PageUrl(QStringLiteral("http://"), QStringLiteral("example.com")),
              QStringLiteral("http://example.com/winapp/example.com/messenger/server.xml"));
}

TEST(ServerInfoMarker, MarkerIsThePageKeyElement)
{
    EXPECT_EQ(QByteArray(kServerPageMarker), "<pagekey>" + QByteArray(kServerPageKey) + "</pagekey>");
    EXPECT_EQ(QByteArray(kServerPageKey).size(), 32);
    EXPECT_EQ(QByteArray::fromHex(kServerPageKey).toHex().toUpper(), QByteArray(kServerPageKey));
}

} // namespace

TEST(ServerInfoIdleTimes, PutOverTheUsersOwnTimesAsTheSignInDoes)
{
    struct Case
    {
        int idle, lock, logoff;             // the description's times
        BYTE seat, lockCheck, logoffSwitch; // switches after
        int seatMin, lockMin;               // minutes after
    };
    // The user's own: seat check on 7 min, lock check on 20 min, log-off off.
    const Case cases[] = {
        {-1, -1, -1, 1, 1, 0, 7, 20},  // the user's times stand
        {15, -1, -1, 1, 1, 0, 15, 20}, // idle minutes from the server
        {0, -1, -1, 0, 1, 0, 7, 20},   // 0 turns the idle check off, minutes kept
        {-1, 5, -1, 1, 1, 0, 7, 5},    // lock minutes from the server
        {-1, 0, -1, 1, 0, 0, 7, 20},   // 0 turns the lock check off
        {-1, -1, 30, 1, 1, 1, 7, 30},  // log-off on, lock minutes raised to it
        {-1, -1, 10, 1, 1, 1, 7, 20},  // never lowered by the log-off time
        {-1, 25, 10, 1, 1, 1, 7, 25},  // lock time first, then the larger of the two
        {-1, -1, 0, 1, 1, 0, 7, 20},   // 0 turns log-off off
    };
    for (const Case &c : cases) {
        CMainSetting setting;
        setting.m_bSeatCheck = 1;
        setting.m_nSeatCheckMin = 7;
        setting.m_bMessengerLockCheck = 1;
        setting.m_nMessengerLockMin = 20;
        setting.m_bMessengerLogoff = 0;
        ServerInfo info;
        info.m_nIdleTime = c.idle;
        info.m_nLockTime = c.lock;
        info.m_nLogoffTime = c.logoff;
        info.ApplyIdleTimes(setting);
        const int index = int(&c - cases);
        EXPECT_EQ(setting.m_bSeatCheck, c.seat) << index;
        EXPECT_EQ(setting.m_nSeatCheckMin, c.seatMin) << index;
        EXPECT_EQ(setting.m_bMessengerLockCheck, c.lockCheck) << index;
        EXPECT_EQ(setting.m_nMessengerLockMin, c.lockMin) << index;
        EXPECT_EQ(setting.m_bMessengerLogoff, c.logoffSwitch) << index;

        // The document holds the user's own values, and loading it puts them back.
        const QString document = setting.BuildDocument(false);
        for (const char *element :
             {"<SEATCHECK>1</SEATCHECK>", "<SEATCHECKMIN>7</SEATCHECKMIN>", "<MESSAGEROCKCHECK>1</MESSAGEROCKCHECK>",
              "<MESSAGEROCKCHECKMIN>20</MESSAGEROCKCHECKMIN>", "<MESSAGERLOGOFF>0</MESSAGERLOGOFF>"})
            EXPECT_TRUE(document.contains(QLatin1String(element))) << index << ' ' << element;
        setting.Parse(document);
        EXPECT_EQ(setting.m_nSeatCheckMin, 7) << index;
        EXPECT_EQ(setting.m_nMessengerLockMin, 20) << index;
        EXPECT_EQ(setting.m_bMessengerLockCheck, 1) << index;
        // Applied again over the loaded values, the server's times are back.
        info.ApplyIdleTimes(setting);
        EXPECT_EQ(setting.m_nSeatCheckMin, c.seatMin) << index;
        EXPECT_EQ(setting.m_nMessengerLockMin, c.lockMin) << index;
    }
}

// The TLS port of a server is written once: reading the same description
// again leaves the store as it is (each write puts the whole store to disk);
// another port is written, and a plain description later keeps that one.
TEST_F(ServerInfoFields, TlsPortIsWrittenOnlyWhenItChanges)
{
    m_host.m_strServer = QStringLiteral("tls-written-once.example.com");
    ASSERT_TRUE(Read(QStringLiteral("<ssl port=\"8443\">1</ssl>")));
    const QString store = platform::GetConfigFolder() + QStringLiteral("/registry.ini");
    ASSERT_TRUE(kctest::SetLongPastTime(store));
    ASSERT_TRUE(Read(QStringLiteral("<ssl port=\"8443\">1</ssl>")));
    EXPECT_TRUE(kctest::HasLongPastTime(store));

    ASSERT_TRUE(Read(QStringLiteral("<ssl port=\"9443\">1</ssl>")));
    EXPECT_FALSE(kctest::HasLongPastTime(store));
    ASSERT_TRUE(Read(QStringLiteral("<ssl port=\"0\">0</ssl>")));
    EXPECT_EQ(m_info.m_bSsl, 1);
    EXPECT_EQ(m_info.m_nSslPort, 9443);
    EXPECT_EQ(m_info.m_bTlsKept, 1);
}

// A server once reached with TLS stays TLS: a later description (the plain
// copy served when the https fetch fails) that turns it off is not applied,
// and the owner is to tell the user. Another server is not affected.
TEST_F(ServerInfoFields, TlsOnceSeenForAServerIsKeptWhenALaterDescriptionTurnsItOff)
{
    m_host.m_strServer = QStringLiteral("tls-kept.example.com");
    ASSERT_TRUE(Read(QStringLiteral("<ssl port=\"8443\">1</ssl>")));
    EXPECT_EQ(m_info.m_bTlsKept, 0);
    ASSERT_TRUE(Read(QStringLiteral("<ssl port=\"0\">0</ssl>")));
    EXPECT_EQ(m_info.m_bSsl, 1);
    EXPECT_EQ(m_info.m_nSslPort, 8443);
    EXPECT_EQ(m_info.m_bTlsKept, 1);

    m_host.m_strServer = QStringLiteral("plain-only.example.com");
    ASSERT_TRUE(Read(QStringLiteral("<ssl port=\"0\">0</ssl>")));
    EXPECT_EQ(m_info.m_bSsl, 0);
    EXPECT_EQ(m_info.m_bTlsKept, 0);
}
