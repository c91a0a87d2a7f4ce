// An open chat window with the owner window against the peer: a new user list
// while the window is open, and what a sent message leaves in the talk list.
#include "shell/ShellTestUtil.h"
#include "tests/TestDirs.h"

#include "chat/ChatDlg.h"
#include "chat/ChatDlgFactory.h"
#include "chat/ListUserBox.h"
#include "chat/QChatView.h"
#include "contacts/ListTalkBox.h"
#include "contacts/SimpleTreeCtrl.h"
#include "controls/TabWindows.h"
#include "core/ChatWindowHost.h"

#include <QDateTime>
#include <QDir>
#include <QTest>

namespace {

constexpr char kColleagueKey[] = "u102"; // the peer's one-to-one room r1 is with this user
constexpr char kColleagueName[] = "김민준";
constexpr char kOwnerChatWindowRoomKey[] = "r1";
constexpr int kAvatarCentre = 5 + 15; // the avatar's square starts 5 pixels into the row and is 30 wide
constexpr QRgb kBlack = 0xFF000000;

class OwnerChatWindowTest : public kcshell::CShellFixture
{
protected:
    void SetUp() override
    {
        CShellFixture::SetUp();
        InstallChatDlgFactory();
        ASSERT_TRUE(StartPeer());
        MakeOwner();
        TypeAndLogin(QStringLiteral("alice"), QStringLiteral("demo"));
        ASSERT_TRUE(WaitSignedIn()) << m_boxes.join(u'\n').toStdString();
        ASSERT_TRUE(
            kctest::WaitFor([this] { return m_pOwner->GetTalkList()->FindItem(kOwnerChatWindowRoomKey) != nullptr; }));
    }

    void TearDown() override
    {
        m_pOwner.reset();
        g_MainData.DeleteAllChatDlgs();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        g_MainData.m_pChatDlgFactory = nullptr;
        CShellFixture::TearDown();
    }

    // Opens the colleague's chat by a double click on the colleague's row, as
    // the user does, and waits for its first history page.
    DLG_UI::CChatDlg *OpenFromTree()
    {
        COM_CONTROL::CSimpleTreeCtrl *tree = m_pOwner->GetMainPanel()->GetOrgTree();
        QList<TreeCtrlItem *> nodes;
        g_MainData.FindUserItems(QLatin1String(kColleagueKey), nodes);
        TreeCtrlItem *row = nullptr;
        for (TreeCtrlItem *node : std::as_const(nodes))
            row = node->m_pTree == static_cast<ITreeView *>(tree) && node->m_hItem ? node : row;
        if (!row)
            return nullptr;
        tree->ExpandNode(row->m_pParent);
        tree->scrollTo(tree->Model()->IndexOf(static_cast<const COM_CONTROL::CTreeRow *>(row->m_hItem)));
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, tree->NodeRect(row).center());
        DLG_UI::CChatDlg *chat = nullptr;
        kctest::WaitFor([&chat] {
            for (IChatWindow *window : std::as_const(g_MainData.m_arrChatDlgs))
                chat = window->GetRoomKey() == QLatin1String(kOwnerChatWindowRoomKey)
                           ? dynamic_cast<DLG_UI::CChatDlg *>(window)
                           : chat;
            return chat && chat->isVisible() && chat->GetReady() == 1 && chat->MemberList()->GetCount() > 0;
        });
        return chat;
    }

    // Types the text into the editor, sends it with Enter and waits for the
    // server's echo to confirm it.
    static bool Send(DLG_UI::CChatDlg *chat, const QString &text)
    {
        QWidget *editor = chat->Editor();
        if (!kctest::WaitFor([editor] { return editor->isEnabled(); }))
            return false;
        editor->setFocus();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        return kctest::WaitFor([chat, &text] {
            const auto &model = chat->ChatView()->Model();
            for (int i = 0; i < model.GetItemCount(); ++i) {
                const COM_CONTROL::CHATITEM *item = model.GetItem(i);
                if (item->mKind == COM_CONTROL::CHATKIND_SEND_TEXT && item->mText == text && item->mSendState == 1)
                    return true;
            }
            return false;
        });
    }
};

} // namespace

// The nodes of the old list are deleted when a new one arrives: the member
// rows must point at the new ones before the strip paints or a send is
// confirmed (under the address sanitizer a stale row fails at once).
TEST_F(OwnerChatWindowTest, MembersFollowANewUserList)
{
    DLG_UI::CChatDlg *chat = OpenFromTree();
    ASSERT_NE(chat, nullptr);
    const int requests = CountReceived(QStringLiteral("u101"), QStringLiteral("USERLIST"));
    // The answer replaces the nodes at once, the trees follow over several
    // turns of the event loop, and the windows' rows are bound to the new
    // nodes once the trees are whole: that is awaited, not the request.
    const quint64 before = g_MainData.GetUserMapChanges();
    bool rebuilt = false;
    QObject context;
    QObject::connect(m_pOwner->GetMainPanel(), &DLG_UI::CDlgMain::TreesBuilt, &context,
                     [&] { rebuilt = rebuilt || g_MainData.GetUserMapChanges() != before; });
    g_MainData.LoadUserList(FALSE); // as the favourites editor does when it closes
    ASSERT_TRUE(kctest::WaitFor(
        [&] { return CountReceived(QStringLiteral("u101"), QStringLiteral("USERLIST")) > requests && rebuilt; }));
    const TreeCtrlItem *after = g_MainData.FindUserItem(QLatin1String(kColleagueKey));
    ASSERT_NE(after, nullptr);
    bool found = false;
    for (int i = 0; i < chat->MemberList()->GetCount(); ++i) {
        const auto *entry = chat->MemberList()->GetItemData(i);
        EXPECT_EQ(entry->treeItem, g_MainData.FindUserItem(entry->userKey)) << entry->userKey.toStdString();
        found = found || entry->userKey == QLatin1String(kColleagueKey);
    }
    EXPECT_TRUE(found);
    EXPECT_FALSE(chat->MemberList()->grab().isNull()); // paints every row from its node
    EXPECT_TRUE(Send(chat, QStringLiteral("After the new list")));
}

// Sending from an open one-to-one chat keeps the talk list's line as the room
// list gave it: the colleague's name (not the window's caption) and a picture.
TEST_F(OwnerChatWindowTest, SendingKeepsTheTalkLineTitleAndPicture)
{
    DLG_UI::CChatDlg *chat = OpenFromTree();
    ASSERT_NE(chat, nullptr);
    ASSERT_TRUE(Send(chat, QStringLiteral("Hello from the open window")));
    COM_CONTROL::CListTalkBox *list = m_pOwner->GetTalkList();
    CListTalkBoxItem *room = list->FindItem(kOwnerChatWindowRoomKey);
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(room->m_strTitle, QString::fromUtf8(kColleagueName));
    EXPECT_EQ(chat->windowTitle(), QString::fromUtf8(kColleagueName) + g_MainData.GetLangText("CHAT_TITLE"));
    EXPECT_EQ(room->m_strMsg, QStringLiteral("Hello from the open window"));
    ASSERT_FALSE(room->m_arrPhoto.isEmpty());
    for (const QString &path : std::as_const(room->m_arrPhoto))
        EXPECT_FALSE(QImage(path).isNull()) << path.toStdString();

    // The row as painted: the avatar's centre shows a picture, not the black disc.
    COM_CONTROL::CTabWindows *tabs = m_pOwner->GetMainPanel()->GetTabWindows();
    for (int i = 0; i < tabs->GetTabCount(); ++i) {
        if (tabs->GetTab(i) == m_pOwner->GetMainPanel()->GetTalkTab())
            tabs->SelectTab(i);
    }
    ASSERT_TRUE(kctest::WaitFor([list] { return list->isVisible(); }));
    int line = -1;
    for (int i = 0; i < list->GetCount(); ++i)
        line = list->GetItemDataPtr(i) == room ? i : line;
    ASSERT_GE(line, list->GetTopIndex());
    const QImage shot = list->viewport()->grab().toImage();
    const QRect row(0, (line - list->GetTopIndex()) * COM_CONTROL::CListTalkBox::kRowHeight, shot.width(),
                    COM_CONTROL::CListTalkBox::kRowHeight);
    QDir().mkpath(kctest::BinaryPath("/screenshots"));
    shot.save(kctest::BinaryPath("/screenshots/talk-list-after-send.png"));
    EXPECT_NE(shot.pixel(row.left() + kAvatarCentre, row.top() + kAvatarCentre), kBlack);
}

// A window opened for an arriving message, before the user made the room:
// the server's room-made answer marks it as the user's, and a member answer
// that calls the room a visitor's gives the open window the visitor skin.
TEST_F(OwnerChatWindowTest, RoomAnswersMarkAnOpenWindowAsTheUsersAndAsALiveChat)
{
    IChatWindow *window = g_MainData.GetChatDlg(QLatin1String(kOwnerChatWindowRoomKey), kChatShowHidden,
                                                kChatCreateIfMissing, kChatDefaultSkin, kChatPlaceDefault);
    auto *chat = dynamic_cast<DLG_UI::CChatDlg *>(window);
    ASSERT_NE(chat, nullptr);
    EXPECT_EQ(chat->mPlaceBesideMain, 0);
    EXPECT_EQ(chat->m_nAlternateSkin, 0);
    const auto doc = [](const QString &inner) {
        return QStringLiteral("<XML><VER>20150915</VER><CHAT>%1</CHAT></XML>").arg(inner);
    };

    NoteRequestOut(AskedAnswer::RoomCreate); // the room was asked for
    m_pOwner->HandleReceivedText(doc(QStringLiteral("<ROOMCREATE ROOMKEY=\"r1\" RESULT=\"1\" TYPE=\"S\"/>")));
    EXPECT_EQ(chat->mPlaceBesideMain, 1);
    EXPECT_TRUE(chat->isVisible());
    ASSERT_TRUE(kctest::WaitFor([chat] { return chat->GetReady() == 1; }));
    const QImage before = chat->grab(QRect(0, 0, chat->width(), chat->m_nCaptionHeight)).toImage();

    // Each answer below answers a request of the client's, besides the
    // window's own (which the peer answers when it will).
    NoteRequestOut(AskedAnswer::RoomOne, QLatin1String(kOwnerChatWindowRoomKey));
    NoteRequestOut(AskedAnswer::RoomOne, QLatin1String(kOwnerChatWindowRoomKey));
    m_pOwner->HandleReceivedText(
        doc(QStringLiteral("<ROOMONE ROOMKEY=\"r1\" TYPE=\"S\" LIVECHAT=\"1\"><USER WHO=\"u102\" NAME=\"Visitor\" "
                           "USERTYPE=\"2\"/></ROOMONE>")));
    EXPECT_EQ(chat->m_nAlternateSkin, 1);
    EXPECT_EQ(g_MainData.GetChatDlg(QLatin1String(kOwnerChatWindowRoomKey), kChatShowAsSetting, kChatFindOnly,
                                    kChatDefaultSkin, kChatPlaceDefault),
              window); // the same window, not a new one
    EXPECT_EQ(chat->GetRoomItem()->m_bLiveChat, 1);
    const QImage after = chat->grab(QRect(0, 0, chat->width(), chat->m_nCaptionHeight)).toImage();
    EXPECT_NE(before, after); // the caption shows the visitor skin at once

    // A later answer without the flag does not take the skin back.
    m_pOwner->HandleReceivedText(doc(QStringLiteral("<ROOMONE ROOMKEY=\"r1\" TYPE=\"S\"/>")));
    EXPECT_EQ(chat->m_nAlternateSkin, 1);
}

// A message of the colleague that the connection brings goes through the
// program's chat receiver into the open window, under the colleague's name;
// the same numbered message again (a catch-up after a reconnection) adds nothing.
TEST_F(OwnerChatWindowTest, AnArrivingMessageIsWrittenOnceUnderItsSendersName)
{
    DLG_UI::CChatDlg *chat = OpenFromTree();
    ASSERT_NE(chat, nullptr);
    const QString doc =
        QStringLiteral("<XML><VER>20150915</VER><CHAT><MSG ROOMKEY=\"%1\" USERKEY=\"%2\" NUMBER=\"900\" "
                       "TIME=\"%3\" FONT=\"Sans|10|RGB(0,0,0)\" READ=\"\">From the receiver</MSG>"
                       "</CHAT></XML>")
            .arg(QLatin1String(kOwnerChatWindowRoomKey), QLatin1String(kColleagueKey))
            .arg(QDateTime::currentMSecsSinceEpoch());
    const auto received = [chat] {
        QStringList names;
        const auto &model = chat->ChatView()->Model();
        for (int i = 0; i < model.GetItemCount(); ++i) {
            const COM_CONTROL::CHATITEM *item = model.GetItem(i);
            if (item->mKind == COM_CONTROL::CHATKIND_RECEIVE_TEXT && item->mText == QLatin1String("From the receiver"))
                names.append(item->mName);
        }
        return names;
    };
    m_pOwner->HandleReceivedText(doc);
    EXPECT_EQ(received(), QStringList{QString::fromUtf8(kColleagueName)});
    m_pOwner->HandleReceivedText(doc);
    EXPECT_EQ(received().size(), 1);
}
