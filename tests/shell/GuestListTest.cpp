// The list of waiting visitors beside the owner window: filled from every
// guest list answer (and shown again, also when empty), stuck to the owner's
// left edge as it moves, and a double click that takes the visitor at the
// peer, whose room then opens on the staff side.
#include "shell/ShellTestUtil.h"

#include "chat/ChatDlg.h"
#include "chat/ChatDlgFactory.h"
#include "contacts/ListTalkBox.h"
#include "controls/BmpButton.h"
#include "controls/GuestUserList.h"
#include "controls/StaticEx.h"
#include "core/MessengerConnection.h"
#include "peer/WireClient.h"
#include "protocol/XmlWork.h"
#include "shell/DlgGusetList.h"
#include "shell/LockMessDlg.h"
#include "tests/common/HostileTexts.h"
#include "tests/common/StallDetector.h"

#include <QTest>
#include <QTimer>

using DLG_UI::CDlgGusetList;

namespace {

QString GuestListDocument(const QString &items)
{
    return QStringLiteral("<XML><VER>20150915</VER><GUEST><GUESTLISTRESULT>%1</GUESTLISTRESULT></GUEST></XML>")
        .arg(items);
}

QStringList Keys(const CDlgGusetList &list)
{
    QStringList keys;
    for (const DLG_UI::GUESTLISTITEM &item : list.Guests())
        keys.append(item.strName + u'/' + item.strKey);
    return keys;
}

class GuestListTest : public kcshell::CShellFixture
{
protected:
    void SetUp() override
    {
        CShellFixture::SetUp();
        g_MainData.LoadLanguage(QLocale(QLocale::English));
    }

    void TearDown() override
    {
        m_pOwner.reset();
        g_MainData.DeleteAllChatDlgs();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        g_MainData.m_pChatDlgFactory = nullptr;
        CShellFixture::TearDown();
    }

    CDlgGusetList *List() const { return m_pOwner->GetGuestList(); }
};

} // namespace

TEST_F(GuestListTest, EveryAnswerRefillsAndShowsTheListSplittingNameAndKeyAtTheFirstBar)
{
    MakeOwner();
    EXPECT_EQ(List(), nullptr);             // made by the first answer only
    NoteRequestOut(AskedAnswer::GuestList); // the list was asked for
    m_pOwner->HandleReceivedText(GuestListDocument(QStringLiteral("<GUESTITEM KEY=\"G1\" NAME=\"Sam\"/>"
                                                                  "<GUESTITEM KEY=\"G2\" NAME=\"\"/>")));
    ASSERT_NE(List(), nullptr);
    EXPECT_TRUE(List()->isVisible());
    EXPECT_EQ(Keys(*List()), (QStringList{QStringLiteral("Sam/G1"), QStringLiteral("/G2")}));
    EXPECT_EQ(List()->List()->count(), 2);
    EXPECT_EQ(List()->List()->item(0)->data(COM_CONTROL::CGuestUserList::kNameRole).toString(), QStringLiteral("Sam"));
    EXPECT_EQ(List()->Title()->text(), g_MainData.GetLangText(QStringLiteral("GUEST_TITLE")));
    EXPECT_EQ(List()->RefreshButton()->GetCaption(), g_MainData.GetLangText(QStringLiteral("GUEST_REFRESH")));
    EXPECT_EQ(List()->CloseButton()->GetCaption(), g_MainData.GetLangText(QStringLiteral("GUEST_CLOSE")));
    if (const QString dir = qEnvironmentVariable("KC_SHOT_DIR"); !dir.isEmpty())
        List()->grab().save(dir + QStringLiteral("/guest-list.png"));

    const struct
    {
        QStringList texts;
        QStringList expected;
    } cases[] = {
        {{QStringLiteral("v9")}, {QStringLiteral("/v9")}},
        {{QStringLiteral("a|b|c")}, {QStringLiteral("a/b|c")}},
        {{QStringLiteral("|v3")}, {QStringLiteral("/v3")}},
    };
    for (const auto &c : cases) {
        List()->SetGuestList(c.texts);
        EXPECT_EQ(Keys(*List()), c.expected) << c.texts.join(u',').toStdString();
        EXPECT_EQ(List()->List()->count(), c.expected.size());
    }

    // Closed, then an empty answer: emptied and shown again.
    QTest::mouseClick(List()->CloseButton(), Qt::LeftButton);
    EXPECT_FALSE(List()->isVisible());
    CDlgGusetList *made = List();
    NoteRequestOut(AskedAnswer::GuestList); // the list was asked for
    m_pOwner->HandleReceivedText(GuestListDocument(QString()));
    EXPECT_EQ(List(), made);
    EXPECT_TRUE(List()->isVisible());
    EXPECT_EQ(List()->List()->count(), 0);
}

// A visitor's name past any bound the door sets is still painted as the
// start the row shows, in no long turn; the list keeps the name and key.
TEST_F(GuestListTest, AnyVisitorNameIsPaintedAsTheStartItsRowShows)
{
    MakeOwner();
    NoteRequestOut(AskedAnswer::GuestList);
    m_pOwner->HandleReceivedText(GuestListDocument(QStringLiteral("<GUESTITEM KEY=\"G1\" NAME=\"Sam\"/>")));
    ASSERT_NE(List(), nullptr);
    kctest::StallDetector stall;
    for (const kctest::CHostileText &hostile : kctest::HostileTexts()) {
        SCOPED_TRACE(hostile.what);
        stall.Reset();
        List()->SetGuestList({hostile.text + QStringLiteral("|G1"), QStringLiteral("Sam|G2")});
        List()->grab();
        EXPECT_LT(stall.LongestMs(), kctest::kHangTurnMs) << stall.LongestTurn().toStdString();
        ASSERT_EQ(List()->Guests().size(), 2);
        EXPECT_EQ(List()->Guests().at(0).strKey, QStringLiteral("G1"));
    }
}

TEST_F(GuestListTest, FollowsTheOwnersLeftEdgeAHundredPixelsBelowItsTop)
{
    MakeOwner();
    m_pOwner->ShowGuestList({});
    for (const QPoint to : {QPoint(400, 120), QPoint(700, 60), QPoint(350, 300)}) {
        m_pOwner->move(to);
        const QRect owner = m_pOwner->frameGeometry();
        EXPECT_TRUE(kctest::WaitFor([&] {
            return List()->frameGeometry().topLeft()
                   == QPoint(owner.left() - List()->frameGeometry().width(), owner.top() + CDlgGusetList::kOwnerDrop);
        })) << to.x()
            << ',' << to.y();
        EXPECT_EQ(List()->frameGeometry().right() + 1, owner.left());
    }
}

TEST_F(GuestListTest, AnOwnerAtTheScreensLeftEdgeHasTheListOnItsRight)
{
    MakeOwner();
    m_pOwner->ShowGuestList({});
    const QRect area = m_pOwner->screen()->availableGeometry();
    m_pOwner->move(area.topLeft());
    const QRect owner = m_pOwner->frameGeometry();
    ASSERT_EQ(owner.left(), area.left());
    EXPECT_TRUE(kctest::WaitFor([&] {
        return List()->frameGeometry().topLeft() == QPoint(owner.right() + 1, owner.top() + CDlgGusetList::kOwnerDrop);
    })) << List()->frameGeometry().x();
    EXPECT_FALSE(List()->frameGeometry().intersects(owner));
    EXPECT_TRUE(area.contains(List()->frameGeometry()));
}

TEST_F(GuestListTest, DoubleClickTakesTheVisitorAndTheStaffSideOpensTheRoom)
{
    InstallChatDlgFactory();
    ASSERT_TRUE(StartPeer());
    MakeOwner();
    TypeAndLogin(QStringLiteral("alice"), QStringLiteral("demo"));
    ASSERT_TRUE(WaitSignedIn()) << m_boxes.join(u'\n').toStdString();

    kcpeer::CWireClient visitor(1, false);
    ASSERT_TRUE(visitor.Connect(m_peer.Port("messenger")));
    visitor.Send(kcpeer::Request(QStringLiteral("GUEST"), QStringLiteral("<GUESTADD NAME=\"Sam Visitor\"/>")));
    ASSERT_FALSE(visitor.WaitFor(QStringLiteral("GUESTADDRESULT")).isEmpty());

    CXmlWork xml;
    GetMessengerConnection()->SendXml(xml.BuildGuestGuestList()); // as the main panel's guest entry asks
    ASSERT_TRUE(kctest::WaitFor([this] { return List() && List()->List()->count() == 1; }));
    COM_CONTROL::CGuestUserList *rows = List()->List();

    // No current entry: nothing goes out.
    List()->OnTakeGuest();
    QTest::qWait(kcpeer::kQuietMs);
    EXPECT_EQ(CountReceived(QStringLiteral("u101"), QStringLiteral("<GUESTROOM ")), 0);

    // A double click as the platform delivers it: press and release, then the double click.
    const QPoint at = rows->visualItemRect(rows->item(0)).center();
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(rows->viewport(), Qt::LeftButton, {}, at);
    ASSERT_TRUE(kctest::WaitFor(
        [this] { return CountReceived(QStringLiteral("u101"), QStringLiteral("<GUESTROOM GUESTKEY=\"G1\"/>")) == 1; }));
    EXPECT_TRUE(rows->selectedItems().isEmpty()); // the list never shows a selection
    const QString placed = visitor.WaitFor(QStringLiteral("<GUESTROOMRESULTG "));
    const QString room = kcpeer::ReplyAttribute(placed, QStringLiteral("GUESTROOMRESULTG"), QStringLiteral("ROOMKEY"));
    ASSERT_FALSE(room.isEmpty());

    // The list is asked for again and the taken visitor has left it; the room opens with the visitor in it.
    ASSERT_TRUE(kctest::WaitFor([&] { return rows->count() == 0; }));
    EXPECT_EQ(CountReceived(QStringLiteral("u101"), QStringLiteral("<GUESTLIST/>")), 2);
    DLG_UI::CChatDlg *chat = nullptr;
    ASSERT_TRUE(kctest::WaitFor([&] {
        chat = dynamic_cast<DLG_UI::CChatDlg *>(
            g_MainData.GetChatDlg(room, kChatShowAsSetting, kChatFindOnly, kChatDefaultSkin, kChatPlaceDefault));
        return chat && chat->isVisible() && chat->IsMember(QStringLiteral("G1"));
    }));
    if (const QString dir = qEnvironmentVariable("KC_SHOT_DIR"); !dir.isEmpty()) {
        List()->grab().save(dir + QStringLiteral("/guest-list-empty.png"));
        chat->grab().save(dir + QStringLiteral("/staff-guest-chat.png"));
    }

    // The talk list's line names the visitor and is drawn as a visitor's room
    // (its colour and picture), both as the window opened it and as the
    // server's room list gives it afterwards.
    auto *talk = qobject_cast<COM_CONTROL::CListTalkBox *>(m_pOwner->GetMainPanel()->GetTalkList());
    ASSERT_NE(talk, nullptr);
    const auto expectVisitorLine = [&](const char *when) {
        CListTalkBoxItem *line = talk->FindItem(room);
        ASSERT_NE(line, nullptr) << when;
        EXPECT_EQ(line->m_strTitle, QStringLiteral("Sam Visitor")) << when;
        EXPECT_EQ(line->m_strVisitorName, QStringLiteral("Sam Visitor")) << when;
        EXPECT_EQ(line->m_bLiveChat, 1) << when;
    };
    expectVisitorLine("opened");
    visitor.Send(kcpeer::Request(
        QStringLiteral("CHAT"),
        QStringLiteral("<MSG ROOMKEY=\"%1\" USERKEY=\"G1\" FONT=\"DejaVu Sans|10|RGB(0,0,0)\" FORMAT=\"\" "
                       "FORMATSIZE=\"10\" CLIENTKEY=\"WINDOW_1\" SENTTIME=\"1717372800\" TIMEOUT=\"30\">"
                       "Hello there</MSG>\r\n")
            .arg(room)));
    ASSERT_TRUE(
        kctest::WaitFor([&] { return talk->FindItem(room) && talk->FindItem(room)->m_strMsg == "Hello there"; }));
    expectVisitorLine("after a message");
    const int asked = CountReceived(QStringLiteral("u101"), QStringLiteral("<ROOMLIST "));
    g_MainData.RequestRoomList();
    ASSERT_TRUE(kctest::WaitFor(
        [&] { return CountReceived(QStringLiteral("u101"), QStringLiteral("<ROOMLIST ")) == asked + 1; }));
    QTest::qWait(kcpeer::kQuietMs);
    expectVisitorLine("after the room list");
    EXPECT_TRUE(m_peer.Rejects().isEmpty()) << m_peer.Rejects().join(u'\n').toStdString();
}

TEST_F(GuestListTest, VisitorsLeaveTheScreenWithTheLockComeBackWithTheUnlockAndGoAtLogOut)
{
    ASSERT_TRUE(StartPeer());
    MakeOwner();
    TypeAndLogin(QStringLiteral("alice"), QStringLiteral("demo"));
    ASSERT_TRUE(WaitSignedIn()) << m_boxes.join(u'\n').toStdString();
    kcpeer::CWireClient visitor(1, false);
    ASSERT_TRUE(visitor.Connect(m_peer.Port("messenger")));
    visitor.Send(kcpeer::Request(QStringLiteral("GUEST"), QStringLiteral("<GUESTADD NAME=\"Sam Visitor\"/>")));
    ASSERT_FALSE(visitor.WaitFor(QStringLiteral("GUESTADDRESULT")).isEmpty());
    CXmlWork xml;
    GetMessengerConnection()->SendXml(xml.BuildGuestGuestList());
    ASSERT_TRUE(kctest::WaitFor([this] { return List() && List()->List()->count() == 1; }));
    ASSERT_TRUE(List()->isVisible());

    m_pOwner->LockScreen();
    EXPECT_FALSE(List()->isVisible()) << "a visitor's name stays on the locked screen";

    // The server confirms the password: the list comes back with the rest.
    QTimer::singleShot(0, m_pOwner.get(), [this] {
        if (DLG_UI::CLockMessDlg *dlg = m_pOwner->GetLockDlg()) {
            dlg->PasswordEdit()->setText(QStringLiteral("demo"));
            dlg->OnOK();
        }
    });
    m_pOwner->UnlockAndShow();
    ASSERT_EQ(g_MainData.m_bLocked, 0);
    EXPECT_TRUE(List()->isVisible());

    m_pOwner->OnCommand(32840); // log out
    ASSERT_TRUE(m_pOwner->GetLoginDlg()->isVisible());
    EXPECT_FALSE(List()->isVisible());
    EXPECT_EQ(List()->List()->count(), 0);
    m_pOwner->showNormal(); // the owner coming back does not bring the list with it
    EXPECT_FALSE(List()->isVisible());
}
