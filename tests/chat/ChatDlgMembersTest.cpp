// Members, title, invitations and the bar commands of the chat window: the
// title rules, visitors, member keys, photos, invitations within the room
// limit, leaving with its question, the alert toggle, remote control and
// capture without their programs, the file chooser and the font dialog. The
// chosen font is kept with the settings: where they go to the settings host
// (kestrun-peer's web server here) the window goes on while the upload is
// out and then tells, in the user's language only, a change kept on this
// machine or kept nowhere; a local save that fails at once is told the same
// way. Nothing of this machine's folders or the developer's words reaches
// the box.
#include "ChatDlgFixture.h"

#include "controls/HtmlStyle.h"
#include "core/ServerInfo.h"
#include "core/SettingsTestUtil.h"
#include "peer/PeerProcess.h"
#include "protocol/XmlWork.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace kcchat {

using DLG_UI::CChatDlg;

// Every test starts with one open window for one room. The base fixture supplies the connection
// and the scripted dialogs, which record what the window sent and showed, so a test acts on m_dlg
// and then reads those two records.
class CMembersTest : public CChatDlgFixture
{
protected:
    void SetUp() override
    {
        CChatDlgFixture::SetUp();
        // Loaded before the window opens; the expected texts come from this same table through
        // Lang.
        g_MainData.LoadLanguage(QLocale(QLocale::English));
        m_dlg = Open();
        ASSERT_NE(m_dlg, nullptr);
        m_room = m_dlg->GetRoomItem();
        ASSERT_NE(m_room, nullptr);
        // Makes u2 to u12. The tests also use "u1", shown as "Una", and "me", neither of which is
        // made here.
        for (int i = 2; i <= 12; ++i)
            AddUser(QStringLiteral("u%1").arg(i), QStringLiteral("User %1").arg(i));
        // Drops whatever opening the window sent. The one-to-one invitation test counts requests
        // without clearing first and relies on this.
        m_connection.m_sent.clear();
    }
    // Passes no name and no user type, so a row can only take its name from a registered user. An
    // unknown key added this way gets no row, as MembersAndVisitors shows.
    void Add(const QStringList &keys)
    {
        for (const QString &key : keys)
            m_dlg->AddMember(key, QString(), QString());
    }
    // Reads the table the window reads, so wording can change without touching the tests. A text
    // empty on both sides would still compare equal, which is why some tests also check that it is
    // not empty.
    QString Lang(const char *key) const { return g_MainData.GetLangText(QLatin1String(key)); }
    // Keys u<from> .. u<to>.
    static QStringList Keys(int from, int to)
    {
        QStringList keys;
        // Both ends count: Keys(10, 12) gives u10, u11, u12. A start above the end gives an empty
        // list.
        for (int i = from; i <= to; ++i)
            keys.append(QStringLiteral("u%1").arg(i));
        return keys;
    }

    CChatDlg *m_dlg = nullptr;
    // The window's own room item, not a copy made here: setting its type, alias or alert flag is
    // how the tests put the window into another state.
    CListTalkBoxItem *m_room = nullptr;
};

// The steps build on each other in one window, so their order matters: own row, one other, two
// others, then an alias.
TEST_F(CMembersTest, TitleFromTheAliasOrTheOtherMembers)
{
    const QString suffix = Lang("CHAT_TITLE");
    ASSERT_FALSE(suffix.isEmpty());
    Add({QStringLiteral("me")});
    EXPECT_EQ(m_dlg->MakeRoomTitle(), QStringLiteral("Me") + suffix); // only the own row
    Add({QStringLiteral("u1")});
    // Once somebody else is in the room, the own name drops out of the title.
    EXPECT_EQ(m_dlg->MakeRoomTitle(), QStringLiteral("Una") + suffix);
    Add({QStringLiteral("u2")});
    // Names are joined in the order the members were added, by a comma without a blank.
    EXPECT_EQ(m_dlg->MakeRoomTitle(), QStringLiteral("Una,User 2") + suffix);
    m_dlg->RefreshTitle();
    EXPECT_EQ(m_dlg->windowTitle(), QStringLiteral("Una,User 2") + suffix);
    m_room->m_RoomInfo.m_strAlias = QStringLiteral("Team");
    // An alias replaces the whole title: the member names and the suffix both go, although three
    // members are still listed.
    EXPECT_EQ(m_dlg->MakeRoomTitle(), QStringLiteral("Team"));
}

TEST_F(CMembersTest, MembersAndVisitors)
{
    // Neither a registered user nor a visitor type: the name alone is not enough for a row.
    m_dlg->AddMember(QStringLiteral("nobody"), QStringLiteral("X"), QString());
    EXPECT_EQ(m_dlg->MemberList()->GetCount(), 0);
    m_dlg->AddMember(QStringLiteral("u1"), QStringLiteral("Una B."), QString());
    // A name passed in wins over the registered one, "Una".
    EXPECT_EQ(m_dlg->MemberList()->GetItemData(0)->text, QLatin1String("Una B."));
    EXPECT_TRUE(m_dlg->IsMember(QStringLiteral("u1")));
    EXPECT_FALSE(m_dlg->IsMember(QStringLiteral("U1")));

    // A visitor gets a node once, however often the members change.
    const int users = g_MainData.m_arrUsers.GetCount();
    m_dlg->AddMember(QStringLiteral("g1"), QStringLiteral("Guest One"), QStringLiteral("GUEST"));
    // Removing takes away the row but leaves the node, which the second adding must find again;
    // otherwise the count below would rise by two.
    m_dlg->RemoveMember(QStringLiteral("g1"));
    m_dlg->AddMember(QStringLiteral("g1"), QStringLiteral("Guest One"), QStringLiteral("GUEST"));
    EXPECT_EQ(g_MainData.m_arrUsers.GetCount(), users + 1);
    ASSERT_NE(g_MainData.FindUserItem(QStringLiteral("g1")), nullptr);
    EXPECT_EQ(g_MainData.FindUserItem(QStringLiteral("g1"))->m_UserInfo.m_strUserType, QLatin1String("GUEST"));
    EXPECT_EQ(m_dlg->MemberList()->GetCount(), 2);
    // The visitor's row carries no user key, so IsMember on the next line cannot depend on that
    // field alone.
    EXPECT_TRUE(m_dlg->MemberList()->GetItemData(1)->userKey.isEmpty());
    EXPECT_TRUE(m_dlg->IsMember(QStringLiteral("g1")));
    // The own user as a live visitor is registered but gets no row.
    g_MainData.m_MyInfo.m_strKey = QStringLiteral("v9");
    // The own key was changed to v9 just before; that is what makes this visitor the own user.
    m_dlg->AddMember(QStringLiteral("v9"), QStringLiteral("Me visiting"), QStringLiteral("LIVE"));
    EXPECT_NE(g_MainData.FindUserItem(QStringLiteral("v9")), nullptr);
    EXPECT_EQ(m_dlg->MemberList()->GetCount(), 2);
}

TEST_F(CMembersTest, MemberKeysAndRebinding)
{
    // The visitor goes in first so that its empty place shows up as a leading separator later on.
    m_dlg->AddMember(QStringLiteral("g1"), QStringLiteral("Guest"), QStringLiteral("GUEST"));
    Add({QStringLiteral("u1"), QStringLiteral("u2")});
    EXPECT_EQ(m_dlg->GetMemberKeys(QStringLiteral(",")), QLatin1String("g1,u1,u2"));
    // After a reload a visitor row (no user key) has no node: a leading ",".
    m_dlg->RebindMembers();
    EXPECT_EQ(m_dlg->GetMemberKeys(QStringLiteral(",")), QLatin1String(",u1,u2"));
    // The list form leaves out the row without a node, while the joined form above keeps an empty
    // place for it.
    EXPECT_EQ(m_dlg->GetMemberKeys(), QStringList({QStringLiteral("u1"), QStringLiteral("u2")}));
    m_dlg->RemoveMember(QStringLiteral("u1"));
    // The visitor's empty place outlives the removal of u1: of "", "u1" and "u2" there remain ""
    // and "u2".
    EXPECT_EQ(m_dlg->GetMemberKeys(QStringLiteral("|")), QLatin1String("|u2"));
}

TEST_F(CMembersTest, PhotosOfTheFirstFourOtherMembers)
{
    Add({QStringLiteral("me")});
    m_dlg->UpdateRoomPhotos();
    // The own user adds no photo, so a room with only the own row has none.
    EXPECT_TRUE(m_room->m_arrPhoto.isEmpty());
    // Six others, two more than the photos expected below.
    Add(Keys(1, 6));
    m_dlg->UpdateRoomPhotos();
    EXPECT_EQ(m_room->m_arrPhoto.size(), 4);
}

// The room type is left as Open made it; the group room tests set it to "G" themselves.
TEST_F(CMembersTest, InvitingIntoAOneToOneRoomMakesAGroupRoom)
{
    Add({QStringLiteral("me"), QStringLiteral("u1")});
    // u1 is already the peer and is named again on purpose: it must appear once in the new room.
    m_dlg->InviteUsers({QStringLiteral("u1"), QStringLiteral("u2"), QStringLiteral("u3")});
    const QStringList created = m_connection.Sent(QStringLiteral("ROOMCREATE"));
    ASSERT_EQ(created.size(), 1);
    // The peer first, then every invited key but the peer's: three rooms.
    QStringList who;
    // Collects every WHO value in document order, so a repeated or misplaced person would show in
    // the comparison.
    const QRegularExpression re(QStringLiteral("WHO=\"([^\"]*)\""));
    for (auto it = re.globalMatch(created[0]); it.hasNext();)
        who.append(it.next().captured(1));
    EXPECT_EQ(who, QStringList({QStringLiteral("u1"), QStringLiteral("u2"), QStringLiteral("u3")}))
        << created[0].toStdString();
    // A null and an empty QString compare equal, so this holds for an empty value as well as a
    // null one.
    EXPECT_EQ(Attr(created[0], QStringLiteral("TAG")), QString());
    EXPECT_EQ(m_dlg->MemberList()->GetCount(), 2); // the one-to-one window stays as it is
}

TEST_F(CMembersTest, InvitingIntoAGroupRoomKeepsToTheLimit)
{
    m_room->m_RoomInfo.m_strType = QStringLiteral("G");
    // Nine members, and each case invites three more, which makes twelve.
    Add(Keys(1, 9));
    struct Case
    {
        int limit;
        bool sent;
    };
    // With twelve people in the end, a limit of 10 refuses, 12 is just reached and still allowed,
    // and -1 means no limit.
    const Case cases[] = {{10, false}, {12, true}, {-1, true}};
    for (const Case &c : cases) {
        g_ServerInfo.m_nChatRoomOneLimit = c.limit;
        m_connection.m_sent.clear();
        m_dialogs.m_shown.clear();
        m_dlg->InviteUsers(Keys(10, 12));
        const QStringList invites = m_connection.Sent(QStringLiteral("ROOMINVITE"));
        // The three people travel in one request, and a refusal sends nothing: the invitation is
        // not cut down to those who would still fit.
        EXPECT_EQ(invites.size(), c.sent ? 1 : 0) << c.limit;
        if (c.sent) {
            EXPECT_TRUE(m_dialogs.m_shown.isEmpty()) << c.limit;
        } else {
            ASSERT_EQ(m_dialogs.m_shown.size(), 1);
            EXPECT_EQ(m_dialogs.m_shown[0].kind, QLatin1String("warn"));
            EXPECT_EQ(m_dialogs.m_shown[0].text, QStringLiteral("10") + Lang("CHATROOM_ONELIMIT"));
            EXPECT_EQ(m_dialogs.m_shown[0].caption, QLatin1String("Talk"));
        }
    }
}

// The people come from the drop, as the drag carried them, not from a tree.
TEST_F(CMembersTest, DroppedPeopleBecomeInvitations)
{
    m_room->m_RoomInfo.m_strType = QStringLiteral("G");
    Add({QStringLiteral("u1")});
    // Only the first case differs in nothing from a plain drag of people; each of the others
    // changes one thing that must stop the invitation.
    struct Case
    {
        const char *what;
        QStringList keys;
        const char *otherFormat; // beside the tree's own
        Qt::KeyboardModifiers enter;
        bool invites;
    };
    const Case cases[] = {
        {"two people", {"u5", "u6"}, nullptr, Qt::NoModifier, true},
        {"nobody", {}, nullptr, Qt::NoModifier, false},
        {"text of another program", {"u5"}, "text/plain", Qt::NoModifier, false},
        {"a move", {"u5"}, nullptr, Qt::ShiftModifier, false},
    };
    for (const Case &c : cases) {
        COM_CONTROL::COleDataSourceEx data;
        // The length of 8 takes in the zero that ends the seven letters.
        data.SetData(QLatin1String(COM_CONTROL::kMainTreeFormat), QByteArray("kestrun", 8));
        COM_CONTROL::SetDraggedUserKeys(data, c.keys);
        if (c.otherFormat)
            data.setData(QLatin1String(c.otherFormat), "u5");
        m_connection.m_sent.clear();
        const QPoint at(20, 20);
        // The modifier of a case goes into the enter event only. The drop below never carries one,
        // so the refusal of a move has to be decided on entering and still hold at the drop.
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, c.enter);
        QCoreApplication::sendEvent(m_dlg, &enter);
        QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        // Both events are delivered before sendEvent returns, so the requests can be read at once
        // and the local data outlives its use. The drop is sent even where the entering should be
        // refused.
        QCoreApplication::sendEvent(m_dlg, &drop);
        const QStringList invites = m_connection.Sent(QStringLiteral("ROOMINVITE"));
        // Stops the test on a wrong count, so invites[0] below exists.
        ASSERT_EQ(invites.size(), c.invites ? 1 : 0) << c.what;
        if (c.invites) {
            // Compares the whole request, so the room key, the people and their order all have to
            // match the drop.
            EXPECT_EQ(invites[0], CXmlWork().BuildChatRoomInvite(m_dlg->mRoomKey, c.keys)) << c.what;
        }
    }
}

TEST_F(CMembersTest, LeavingAsksWhenTheRoomHasMessages)
{
    // The fields answer, roomOuts and asked are the scripted reply (1 for yes, -1 for no), the
    // leave requests expected and the questions expected. In the empty rooms the answer is set but
    // must not be used.
    struct Case
    {
        const char *name;
        int ready;
        bool items;
        int answer;
        int roomOuts;
        int asked;
    };
    // Readiness counts only for an empty room: not ready, it neither asks nor leaves. With
    // messages the answer decides, even when the room is not ready.
    const Case cases[] = {
        {"empty and ready", 1, false, 1, 1, 0},
        {"empty, not ready", 0, false, 1, 0, 0},
        {"messages, yes", 0, true, 1, 1, 1},
        {"messages, no", 1, true, -1, 0, 1},
    };
    for (const Case &c : cases) {
        // Each case gets a room of its own, named after the case, so messages of an earlier one
        // cannot cause a question.
        CChatDlg *dlg = Open(QString::fromLatin1(c.name));
        // Ready while the message is written, whatever the case; the case's own value is set only
        // afterwards, just before leaving.
        dlg->mReady = 1;
        if (c.items) {
            CHATMESSAGE msg = Message(QStringLiteral("hi"), 1, 1000);
            dlg->WriteMessage(m_other, &msg, -1, CHATALERT{});
        }
        dlg->mReady = c.ready;
        m_dialogs.m_nAnswer = c.answer;
        m_dialogs.m_shown.clear();
        m_connection.m_sent.clear();
        dlg->OnMessage(COM_CONTROL::UWM_CHATMENU_CLICK, COM_CONTROL::ID_CHATMENU_ROOMOUT, 0);
        EXPECT_EQ(m_connection.Sent(QStringLiteral("ROOMOUT")).size(), c.roomOuts) << c.name;
        ASSERT_EQ(m_dialogs.m_shown.size(), c.asked) << c.name;
        if (c.asked) {
            EXPECT_EQ(m_dialogs.m_shown[0].text, Lang("ROOMOUT_MESSAGE")) << c.name;
            EXPECT_EQ(m_dialogs.m_shown[0].caption, QLatin1String("MESSENGER")) << c.name;
        }
    }
}

TEST_F(CMembersTest, TheAlertToggleAsksForTheOtherState)
{
    for (int flag : {1, 0}) {
        // Set by hand for each round, so the test does not depend on the request itself changing
        // the flag.
        m_room->m_bAlert = flag;
        m_connection.m_sent.clear();
        m_dlg->OnTabClick(COM_CONTROL::ID_CHATMENU_ALARM, 0);
        const QStringList sent = m_connection.Sent(QStringLiteral("ALERTROOM"));
        ASSERT_EQ(sent.size(), 1);
        // ENABLE carries the state wanted, not the present one: flag 1 sends "0" and flag 0 sends
        // "1".
        EXPECT_EQ(Attr(sent[0], QStringLiteral("ENABLE")), flag == 1 ? QLatin1String("0") : QLatin1String("1"));
        EXPECT_EQ(Attr(sent[0], QStringLiteral("ROOMKEY")), QLatin1String(kRoom));
    }
}

TEST_F(CMembersTest, RemoteControlIsAskedWithoutTheProgramsAndCaptureSaysItIsMissing)
{
    Add({QStringLiteral("me"), QStringLiteral("u1"), QStringLiteral("u2")});
    m_other->m_UserInfo.m_nStatus = 1;
    m_dlg->OnTabClick(COM_CONTROL::ID_CHATMENU_REMOTE, 0);
    EXPECT_TRUE(m_dialogs.m_shown.isEmpty()); // three members: nothing at all
    EXPECT_TRUE(m_connection.Sent(QStringLiteral("REMOTE")).isEmpty());
    // Leaves the own user and one other, the case in which remote control has a single partner.
    m_dlg->RemoveMember(QStringLiteral("u2"));
    // Like the user menu's entry: the request goes; the programs matter to
    // whoever starts one.
    m_dlg->OnMessage(COM_CONTROL::UWM_CHATVIEW_MENU, 4, 0);
    EXPECT_TRUE(m_dialogs.m_shown.isEmpty());
    EXPECT_EQ(m_connection.Sent(QStringLiteral("REMOTE")).size(), 1);
    // In the view's menu 4 was remote control and 3 is capture. No box had been shown until now,
    // so the one found below comes from capture.
    m_dlg->OnMessage(COM_CONTROL::UWM_CHATVIEW_MENU, 3, 0);
    ASSERT_EQ(m_dialogs.m_shown.size(), 1);
    EXPECT_EQ(m_dialogs.m_shown[0].text, Lang("CAPTURE_NOT_INSTALL"));
    // Without this, a missing text would match an empty box above.
    EXPECT_FALSE(Lang("CAPTURE_NOT_INSTALL").isEmpty());
}

namespace {

// Records the files it is asked to offer.
class CFileDlg : public CChatDlg
{
public:
    // Replaces the real sending, so the test sees just which paths the window hands over, one call
    // for each file.
    void SendFile(const QString &path) override { m_offered.append(path); }
    QStringList m_offered;
};

} // namespace

TEST_F(CMembersTest, ChosenFilesAreOfferedInTheChoosersOrder)
{
    // Built directly and not through Open, so the room key and the initialisation are done here by
    // hand, the key first.
    CFileDlg dlg;
    dlg.mRoomKey = QStringLiteral("files");
    dlg.OnInitDialog();
    g_MainData.m_Setting.m_strSendFilePath = QStringLiteral("/tmp/start/");
    // Deliberately not in alphabetical order: a window that sorted the files would fail the
    // comparison.
    m_dialogs.m_files = {QStringLiteral("/a/3.txt"), QStringLiteral("/a/1.txt"), QStringLiteral("/a/2.txt")};
    dlg.OnMessage(COM_CONTROL::UWM_CHATMENU_CLICK, COM_CONTROL::ID_CHATMENU_FILE, 0);
    EXPECT_EQ(dlg.m_offered, m_dialogs.m_files);
    EXPECT_EQ(m_dialogs.m_strStartFolder, QLatin1String("/tmp/start/"));
    dlg.m_offered.clear();
    // The second of three ways to the same chooser: the menu message above, the view's menu here
    // and the bar's button below.
    dlg.OnChatViewMenu(1);
    EXPECT_EQ(dlg.m_offered.size(), 3);
    // An empty choice, as after a cancelled chooser, must offer nothing.
    m_dialogs.m_files.clear();
    dlg.m_offered.clear();
    dlg.OnTabClick(COM_CONTROL::ID_CHATMENU_FILE, 0);
    EXPECT_TRUE(dlg.m_offered.isEmpty());
}

TEST_F(CMembersTest, TheFontDialogChangesTheChatFontOnlyWhenConfirmed)
{
    CMainSetting &setting = g_MainData.m_Setting;
    setting.m_strChatFont = QStringLiteral("DejaVu Sans");
    setting.m_strChatFontSize = QStringLiteral("9");
    setting.m_strChatFontColor = QStringLiteral("RGB(255,0,0)");
    // Plays the user's changes inside the dialog. It serves both runs below, so the cancelled one
    // has changed values at hand and must still leave the settings alone.
    m_dialogs.m_fnFontChoice = [](DLG_UI::CDlgFont &dlg) {
        dlg.m_strFace = QStringLiteral("DejaVu Serif");
        dlg.m_nSize = 10;
        dlg.m_byRed = 0;
        dlg.m_byGreen = 128;
        dlg.m_byBlue = 128;
    };
    m_dialogs.m_nFontResult = DLG_UI::IDCANCEL;
    m_dlg->OnTabClick(COM_CONTROL::ID_CHATMENU_FONT, 0);
    EXPECT_EQ(m_dialogs.m_nFontRuns, 1);
    // The dialog has to open with the current settings, the size turned from the text "9" into a
    // number.
    EXPECT_EQ(m_dialogs.m_strFontFaceGiven, QLatin1String("DejaVu Sans"));
    EXPECT_EQ(m_dialogs.m_nFontSizeGiven, 9);
    EXPECT_EQ(setting.m_strChatFontSize, QLatin1String("9"));
    EXPECT_EQ(setting.m_strChatFontColor, QLatin1String("RGB(255,0,0)"));

    m_dialogs.m_nFontResult = DLG_UI::IDOK;
    m_dlg->OnTabClick(COM_CONTROL::ID_CHATMENU_FONT, 0);
    EXPECT_EQ(setting.m_strChatFont, QLatin1String("DejaVu Serif"));
    EXPECT_EQ(setting.m_strChatFontSize, QLatin1String("10"));
    // The three colour bytes become one text in the form the setting had before.
    EXPECT_EQ(setting.m_strChatFontColor, QLatin1String("RGB(0,128,128)"));
    const auto style = m_dlg->Editor()->doc.GetBody().GetStyle();
    // The open editor must take the font over as well. Its style has another unit than the
    // setting: 10 becomes a value that begins with 14, and only those digits are checked.
    EXPECT_TRUE(style.GetProperty(COM_CONTROL::cHtmlStyle::eFontSize).startsWith(u"14"));
}

namespace {

constexpr char kFontSaveTitle[] = "Kestrun Messenger";
constexpr char kFontSaveUser[] = "alice";

// No settings file on this machine, nor the fields kept to find a server copy.
void RemoveSettingsFiles()
{
    // A test case may have put a folder where the file belongs, and QFile::remove does not delete
    // folders, hence the two ways.
    for (const QString &path : {CMainSetting::GetFilePath(), CMainSetting::GetSecretFilePath()}) {
        if (QFileInfo(path).isDir())
            QDir(path).removeRecursively();
        else
            QFile::remove(path);
    }
    CMainSetting::ForgetServerFields();
}

bool InKorean(const QString &text)
{
    // One Hangul syllable (U+AC00 to U+D7A3) is enough, so Latin names may stand in the text. An
    // empty text gives false.
    return std::any_of(text.cbegin(), text.cend(),
                       [](QChar c) { return c.unicode() >= 0xAC00 && c.unicode() <= 0xD7A3; });
}

} // namespace

// Runs the window against a settings host in a process of its own. The settings, the keyring and
// the server data are shared by the whole program, so SetUp puts them into a known state and
// TearDown takes them back.
class CChatFontSaveTest : public CChatDlgFixture
{
protected:
    void SetUp() override
    {
        CChatDlgFixture::SetUp();
        CKeyring::SetInstance(std::make_unique<kctest::CFakeKeyring>(true));
        RemoveSettingsFiles();
        // A fatal failure here skips the test body, but TearDown still runs.
        ASSERT_TRUE(m_peer.Start());
        g_ServerInfo.m_strTitle = QLatin1String(kFontSaveTitle);
        // Korean is loaded before the window opens, because the test tells a user's text from a
        // developer's by its script.
        g_MainData.m_LangTable.m_strLanguage = QStringLiteral("ko");
        g_MainData.m_LangTable.Load();
        g_MainData.m_Setting.m_strId = QLatin1String(kFontSaveUser);
        m_dlg = Open();
        ASSERT_NE(m_dlg, nullptr);
        m_dialogs.m_nFontResult = DLG_UI::IDOK;
        // Each choice is confirmed with the same font, so a case must first set another one to
        // make it a change.
        m_dialogs.m_fnFontChoice = [](DLG_UI::CDlgFont &dlg) {
            dlg.m_strFace = QStringLiteral("DejaVu Serif");
            dlg.m_nSize = 12;
        };
    }

    void TearDown() override
    {
        // No upload of this test reaches into the next one.
        CMainSetting::WaitForUploads(kctest::kHangMs);
        // Delivers what the finished uploads may have posted while the window and the fixture
        // still exist. The host is stopped last, after everything that could talk to it.
        QCoreApplication::sendPostedEvents();
        RemoveSettingsFiles();
        kctest::ResetSettingsSwitches();
        CKeyring::SetInstance(std::make_unique<kctest::CFakeKeyring>(false));
        g_ServerInfo.m_strTitle.clear();
        CChatDlgFixture::TearDown();
        m_peer.Stop();
    }

    // Needs the running peer, since it asks it for its port. ResetSettingsSwitches comes before it
    // in each case, and a case that skips this call stays in local mode.
    void UseTheSettingsHost()
    {
        g_ServerInfo.m_bServerSetting = 1;
        g_ServerInfo.m_strSetDomain = QStringLiteral("127.0.0.1:%1").arg(m_peer.Port("http"));
    }

    // Chooses the font in the window and waits until the save has ended and
    // the window has heard how: its own wait was queued before this one.
    void ChooseFontAndWaitForTheSave()
    {
        m_dlg->OnTabClick(COM_CONTROL::ID_CHATMENU_FONT, 0);
        bool ended = false;
        g_MainData.m_Setting.WhenSaved(QCoreApplication::instance(),
                                       [&](const CMainSetting::CSaveOutcome &) { ended = true; });
        // ASSERT_TRUE leaves only this helper; the calling case goes on to its own checks.
        ASSERT_TRUE(kctest::WaitFor([&] { return ended; }));
    }

    QString Lang(const char *key) const { return g_MainData.GetLangText(QLatin1String(key)); }

    kcpeer::CPeerProcess m_peer;
    DLG_UI::CChatDlg *m_dlg = nullptr;
};

// Each way a save ends: the box the user sees (none when the font was kept
// where it belongs), in Korean and without a folder or a developer's word.
// The font is in use in every case.
TEST_F(CChatFontSaveTest, TheUserIsToldInTheirLanguageHowTheFontWasKept)
{
    // The rows pair where the settings go with what can fail there. Only a failed host with a
    // working local file counts as kept locally; a blocked file gives the same text in both modes.
    const struct
    {
        const char *name;
        bool serverMode;
        const char *hostMode;
        bool localFileBlocked; // a folder stands where the local copy goes
        const char *box;       // the language key of what the user is told; null: nothing
        bool stored;           // the host holds the change
    } cases[] = {
        {"the host takes it", true, "normal", false, nullptr, true},
        {"the host fails: kept on this machine", true, "uploadfail", false, "CONFIG_SAVE_KEPT_LOCALLY", false},
        {"the host fails and no local copy", true, "uploadfail", true, "CHATFONT_SAVE_FAIL", false},
        {"local mode, the file cannot be written", false, "normal", true, "CHATFONT_SAVE_FAIL", false},
        {"local mode", false, "normal", false, nullptr, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The files go first, because an earlier case may have left a folder in their place, then
        // the switches, so that no case inherits the server mode of the one before.
        RemoveSettingsFiles();
        kctest::ResetSettingsSwitches();
        if (c.serverMode)
            UseTheSettingsHost();
        // The same host process serves all cases and keeps its mode, so each case sets it, even
        // those that do not use the host.
        ASSERT_EQ(m_peer.Control(QStringLiteral("settingsmode ") + QLatin1String(c.hostMode)).last(), "OK");
        if (c.localFileBlocked) {
            // The path of the settings file becomes a folder with another folder inside. It can
            // neither be opened as a file nor be replaced by one.
            ASSERT_TRUE(QDir().mkpath(CMainSetting::GetFilePath() + QStringLiteral("/kept")));
        }
        // Back to another font, so that choosing the serif one is a change in each case.
        g_MainData.m_Setting.m_strChatFont = QStringLiteral("DejaVu Sans");
        m_dialogs.m_shown.clear();
        // Skips the first three characters of the answer: "OK 4" gives 4. The counter runs on
        // through the cases, so only the difference is compared.
        const int uploads = m_peer.Control(QStringLiteral("settingsuploads")).last().mid(3).toInt();

        ChooseFontAndWaitForTheSave();
        // The font is in use even where saving failed; a failure is told, not undone.
        EXPECT_EQ(g_MainData.m_Setting.m_strChatFont, QLatin1String("DejaVu Serif"));
        // Grows by one only where the host stored the change; a refused upload and local mode
        // leave it as it was.
        EXPECT_EQ(m_peer.Control(QStringLiteral("settingsuploads")).last().mid(3).toInt(), uploads + int(c.stored));
        if (!c.box) {
            EXPECT_TRUE(m_dialogs.m_shown.isEmpty()) << m_dialogs.m_shown.value(0).text.toStdString();
            continue;
        }
        EXPECT_EQ(m_dialogs.m_shown.size(), 1);
        // The check above does not stop the test, so this keeps shown[0] from being read when
        // there is none and lets the next case run.
        if (m_dialogs.m_shown.size() != 1)
            continue;
        const CScriptedDialogs::CShown &shown = m_dialogs.m_shown[0];
        EXPECT_EQ(shown.text, Lang(c.box));
        EXPECT_EQ(shown.caption, QLatin1String(kFontSaveTitle));
        // Also catches an empty text, which would pass the comparison with the table if the entry
        // were missing.
        EXPECT_TRUE(InKorean(shown.text)) << shown.text.toStdString();
        // Neither a path nor, below, the bare name of the settings file may appear in what the
        // user reads.
        EXPECT_FALSE(shown.text.contains(u'/')) << shown.text.toStdString();
        EXPECT_FALSE(shown.text.contains(QFileInfo(CMainSetting::GetFilePath()).fileName()))
            << shown.text.toStdString();
    }
}

} // namespace kcchat
