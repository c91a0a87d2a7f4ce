// The real client signed in to kestrun-peer while the server, through the
// peer's control port, sends answers to requests this client never made:
// hundreds of cloud-disk saves, rooms made, one-time web keys, unlock checks,
// guest lists and let-in visitors. None opens a box, a window or a page, and
// the user-interface thread keeps turning; the same answer to a request the
// user made through the room's window is acted on once. Nor does a new-data
// notice's nested message or room made write into a room or open one.
#include "LyingPeerFixture.h"

#include "shell/ProgramWiring.h"

#include "chat/ChatDlg.h"
#include "chat/ChatDlgFactory.h"
#include "chat/QChatView.h"
#include "common/HostileTexts.h"
#include "common/StallDetector.h"
#include "contacts/ListTalkBox.h"
#include "protocol/RequestsOut.h"

// Named: the folder's test files are compiled a few to a unit, whose other
// files keep names of their own in their anonymous namespaces.
namespace kcunasked {

using kclyingpeer::kAliceKey;
using kclyingpeer::kMinjunKey;
using kclyingpeer::kRoomKey;
constexpr int kStepLimitMs = kctest::kHangMs;
// Cloud-disk save answers nobody asked for: each opened a modal box, and the
// boxes nested seven modal loops on the user-interface thread.
constexpr int kFloodAnswers = 300;
// Answers of each other kind nobody asked for.
constexpr int kAnswersOfAKind = 30;
constexpr char kCloudDiskDoneText[] = "TOCLOUDDISKCOMP";

class UnaskedAnswersTest : public kclyingpeer::CLyingPeerFixture
{
protected:
    // A nickname change of minjun, named so: once alice's client shows it,
    // every document sent before it has been handled.
    bool Handled(int mark)
    {
        const QString name = QStringLiteral("Minjun %1").arg(mark);
        if (!Inject(QStringLiteral("USER"),
                    QStringLiteral("<NICKNAME USERKEY=\"%1\" NAME=\"%2\"/>").arg(QLatin1String(kMinjunKey), name)))
            return false;
        return kctest::WaitFor(
            [&] {
                const TreeCtrlItem *minjun = g_MainData.FindUserItem(QLatin1String(kMinjunKey));
                return minjun && minjun->m_UserInfo.m_strNickname == name;
            },
            kStepLimitMs);
    }

    static DLG_UI::CChatDlg *RoomWindow(const QString &roomKey)
    {
        return dynamic_cast<DLG_UI::CChatDlg *>(
            g_MainData.GetChatDlg(roomKey, kChatShowAsSetting, kChatFindOnly, kChatDefaultSkin, kChatPlaceDefault));
    }

    qsizetype CloudDiskBoxes() const
    {
        const QString done = g_MainData.GetLangText(QLatin1String(kCloudDiskDoneText));
        qsizetype boxes = 0;
        for (const QString &box : m_boxes)
            boxes += box.endsWith(u'|' + done) ? 1 : 0;
        return boxes;
    }
};

// Three hundred cloud-disk save answers with no save asked for open no box,
// and the thread keeps turning while they come.
TEST_F(UnaskedAnswersTest, AFloodOfCloudDiskSavesNobodyAskedForOpensNoBox)
{
    kctest::StallDetector stall;
    for (int i = 0; i < kFloodAnswers; ++i) {
        ASSERT_TRUE(Inject(QStringLiteral("FILE"), QStringLiteral("<MFILESAVE FILEKEY=\"F%1\" NUMBER=\"%1\" "
                                                                  "ROOMKEY=\"%2\" RESULT=\"1\"/>")
                                                       .arg(i)
                                                       .arg(QLatin1String(kRoomKey))));
    }
    ASSERT_TRUE(Handled(1));
    EXPECT_LT(stall.LongestMs(), kctest::kHangTurnMs) << stall.LongestTurn().toStdString();
    EXPECT_EQ(CloudDiskBoxes(), 0) << m_boxes.join(u'\n').toStdString();
}

// The user saves an offered file to the cloud disk from the room's window:
// the server's answer to that request shows its one box; an answer more is
// nobody's and shows none.
TEST_F(UnaskedAnswersTest, TheAnswerToTheUsersOwnSaveShowsItsBoxOnce)
{
    ASSERT_TRUE(Inject(QStringLiteral("FILE"),
                       QStringLiteral("<MFILEREQ NAME=\"report.pdf\" SIZE=\"10\" FILEKEY=\"OFFER7\" SENDER=\"%1\" "
                                      "RECVER=\"%2|\" ROOMKEY=\"%3\" IP=\"127.0.0.1\" PORT=\"9\" "
                                      "TIME=\"1773000000000\" NUMBER=\"7\" CLOUDDISK=\"1\"></MFILEREQ>")
                           .arg(QLatin1String(kMinjunKey), QLatin1String(kAliceKey), QLatin1String(kRoomKey))));
    COM_CONTROL::CHATITEM *box = nullptr;
    DLG_UI::CChatDlg *chat = nullptr;
    ASSERT_TRUE(kctest::WaitFor(
        [&] {
            chat = RoomWindow(QLatin1String(kRoomKey));
            box = chat ? chat->ChatView()->Model().FindFile(QStringLiteral("7")) : nullptr;
            return box != nullptr;
        },
        kStepLimitMs));
    ASSERT_TRUE(m_peer.Control(QStringLiteral("cloudsaveall on")).value(0).startsWith(QStringLiteral("OK")));
    const int asked = CountReceived(QLatin1String(kAliceKey), QStringLiteral("<MFILESAVE"));
    chat->OnFileClick(COM_CONTROL::LINKCODE_FILE_CLOUD, box);
    ASSERT_TRUE(kctest::WaitFor(
        [&] { return CountReceived(QLatin1String(kAliceKey), QStringLiteral("<MFILESAVE")) == asked + 1; },
        kStepLimitMs));
    ASSERT_TRUE(kctest::WaitFor([&] { return CloudDiskBoxes() == 1; }, kStepLimitMs));
    ASSERT_TRUE(Inject(QStringLiteral("FILE"), QStringLiteral("<MFILESAVE FILEKEY=\"OFFER7\" NUMBER=\"7\" "
                                                              "ROOMKEY=\"%1\" RESULT=\"1\"/>")
                                                   .arg(QLatin1String(kRoomKey))));
    ASSERT_TRUE(Handled(2));
    EXPECT_EQ(CloudDiskBoxes(), 1);
}

// Every other answer that opens a window, a box or a page comes unasked by
// the dozen: rooms made (a window each, in front), one-time web keys (a
// groupware page each), unlock checks (a box each, or an unlock), guest lists
// (the visitors' window) and let-in visitors (a room's window each). Nothing
// opens, and the thread keeps turning.
TEST_F(UnaskedAnswersTest, AnswersOfEveryKindNobodyAskedForOpenNothing)
{
    const qsizetype windows = g_MainData.m_arrChatDlgs.size();
    const qsizetype pages = m_shellOpens.opened.size();
    const qsizetype boxes = m_boxes.size();
    const struct
    {
        const char *section;
        const char *element; // %1: the answer's number
    } kinds[] = {
        {"CHAT", R"(<ROOMCREATE ROOMKEY="made%1" RESULT="1" TYPE="G"/>)"},
        {"USER", R"(<WEBAUTOLOGIN KEY="key%1" KIND="2" PARAMETER="" PARAMETER2=""/>)"},
        {"USER", R"(<WEBAUTOLOGIN KEY="key%1" KIND="4" PARAMETER="" PARAMETER2=""/>)"},
        {"USER", R"(<PASSWORD RESULT="0"/>)"},
        {"GUEST", R"(<GUESTLISTRESULT><GUESTITEM KEY="g%1" NAME="Visitor %1"/></GUESTLISTRESULT>)"},
        {"GUEST", R"(<GUESTROOMRESULTA ROOMKEY="guest%1" GUESTKEY="g%1" GUESTNAME="Visitor" RESULT="Y"/>)"},
        {"CHAT",
         R"(<REMOTERESULT ROOMKEY="remote%1" MYKEY="u101" OTHERKEY="u102" IP="127.0.0.1" PORT="1" RESULT="1"/>)"},
        {"CHAT", R"(<REMOTESTART ROOMKEY="remote%1" MYKEY="u102" OTHERKEY="u101"/>)"},
    };
    kctest::StallDetector stall;
    for (const auto &kind : kinds) {
        for (int i = 0; i < kAnswersOfAKind; ++i) {
            QString element = QString::fromLatin1(kind.element);
            if (element.contains(QLatin1String("%1")))
                element = element.arg(i);
            ASSERT_TRUE(Inject(QLatin1String(kind.section), element));
        }
    }
    ASSERT_TRUE(Handled(3));
    EXPECT_LT(stall.LongestMs(), kctest::kHangTurnMs) << stall.LongestTurn().toStdString();
    EXPECT_EQ(g_MainData.m_arrChatDlgs.size(), windows);
    EXPECT_EQ(m_shellOpens.opened.size(), pages) << m_shellOpens.opened.join(u'\n').toStdString();
    EXPECT_EQ(m_boxes.size(), boxes) << m_boxes.join(u'\n').toStdString();
    EXPECT_EQ(m_pOwner->GetGuestList(), nullptr);
    EXPECT_EQ(CQuillonDlg::GetStatus(), 1);
}

// A new-data notice whose nested document holds a message for alice's room
// and a room made (the user had asked for one) writes nothing and opens
// nothing: no window, none in front, no member list asked for. The room
// asked for opens once its own answer comes.
TEST_F(UnaskedAnswersTest, ANewDataNoticesMessageAndRoomMadeOpenNothing)
{
    ASSERT_EQ(RoomWindow(QLatin1String(kRoomKey)), nullptr);
    const qsizetype windows = g_MainData.m_arrChatDlgs.size();
    const int roomOnes = CountReceived(QLatin1String(kAliceKey), QStringLiteral("<ROOMONE "));
    NoteRequestOut(AskedAnswer::RoomCreate); // as the user's own request for a room notes it
    const QString nested[] = {
        QStringLiteral(R"(<MSG ROOMKEY="%1" USERKEY="%2" NUMBER="900" TIME="1773000000000" READ="">hidden</MSG>)")
            .arg(QLatin1String(kRoomKey), QLatin1String(kMinjunKey)),
        QStringLiteral(R"(<ROOMCREATE ROOMKEY="made" RESULT="1" TYPE="G"/>)"),
    };
    for (const QString &element : nested) {
        const QString doc = QStringLiteral("<XML><VER>20150915</VER><CHAT>%1</CHAT></XML>").arg(element);
        ASSERT_TRUE(Inject(
            QStringLiteral("USER"),
            QStringLiteral(R"(<MNEWDATA TOTAL="1">%1</MNEWDATA>)").arg(QString::fromLatin1(doc.toUtf8().toBase64()))));
    }
    ASSERT_TRUE(Handled(4));
    EXPECT_EQ(RoomWindow(QLatin1String(kRoomKey)), nullptr);
    EXPECT_EQ(RoomWindow(QStringLiteral("made")), nullptr);
    EXPECT_EQ(g_MainData.m_arrChatDlgs.size(), windows);
    EXPECT_EQ(CountReceived(QLatin1String(kAliceKey), QStringLiteral("<ROOMONE ")), roomOnes);

    ASSERT_TRUE(Inject(QStringLiteral("CHAT"), QStringLiteral(R"(<ROOMCREATE ROOMKEY="made" RESULT="1" TYPE="G"/>)")));
    ASSERT_TRUE(kctest::WaitFor([] { return RoomWindow(QStringLiteral("made")) != nullptr; }, kStepLimitMs));
    // Made, shown, brought to the front and activated before the members
    // come (the peer never answers for a room it does not hold): the window
    // asks for them once.
    RoomWindow(QStringLiteral("made"))->OnActivate(DLG_UI::WA_ACTIVE, nullptr, FALSE);
    ASSERT_TRUE(Handled(5));
    EXPECT_EQ(RequestsOut(AskedAnswer::RoomOne, QStringLiteral("made")), 1);
    EXPECT_TRUE(kctest::WaitFor(
        [&] { return CountReceived(QLatin1String(kAliceKey), QStringLiteral(R"(<ROOMONE ROOMKEY="made")")) == 1; },
        kStepLimitMs));
}

} // namespace kcunasked
