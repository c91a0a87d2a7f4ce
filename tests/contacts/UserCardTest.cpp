// The user card and the trees' hover card: the fields and photo a user
// brings, nothing left over from the last user when the department is
// unknown, the frame of the standalone and embedded card, its place beside
// the owner, the hover trigger on a user's icons and the panel's commands.
#include "contacts/DlgMain.h"
#include "contacts/DlgUserInfo.h"
#include "contacts/PopUpUserinfo.h"
#include "contacts/SimpleTreeCtrl.h"
#include "contacts/TreeItemPainter.h"
#include "controls/ControlNotify.h"
#include "controls/ControlTexts.h"
#include "controls/TabWindows.h"
#include "tests/TestDirs.h"
#include "tests/common/HostileTexts.h"
#include "tests/common/StallDetector.h"
#include "tests/common/TestUtil.h"
#include "tests/contacts/FavouritesData.h"

#include <QCursor>
#include <QDir>
#include <QPointer>
#include <QTest>

#include <memory>

namespace {

using COM_CONTROL::CPopUpUserinfo;
using COM_CONTROL::CSimpleTreeCtrl;
using DLG_UI::CDlgUserInfo;

const QString kShotDir = kctest::BinaryPath("/screenshots");

// The result of the save is not checked, so a picture that can't be written fails no test.
void Shoot(QWidget *widget, const QString &name)
{
    QDir().mkpath(kShotDir);
    widget->grab().save(kShotDir + u'/' + name + QStringLiteral(".png"));
}

// 40 x 55 is half of the card's 80 x 110 photo area in both directions, so scaling by 2 fills it
// without bars. One flat colour lets any point inside be probed.
QImage Filled(QRgb colour)
{
    QImage image(40, 55, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// The nodes and the Select helper come from the base class. Panel and tree are members so that
// DropWindows can destroy them; cards and popups are locals that go when their test's body ends.
class UserCardTest : public kctest::CFavouritesData
{
protected:
    void SetUp() override
    {
        CFavouritesData::SetUp();
        g_MainData.LoadLanguage(QLocale(QLocale::English));
    }
    // Resetting an empty pointer does nothing, so a test may create one window or none, or destroy
    // the panel itself first.
    void DropWindows() override
    {
        m_pPanel.reset();
        m_pTree.reset();
    }
    // Ann's details, the photo on her organisation node.
    void Describe(TreeCtrlItem *user)
    {
        // The fax number is left out, so a described user still shows an empty IDC_FAX. The base
        // group is a key: "B" appears on the card as the name of that department, Sales. The photo
        // is set by each test itself.
        USERINFO &info = user->m_UserInfo;
        info.m_strBaseGroup = QStringLiteral("B");
        info.m_strPosition = QStringLiteral("Engineer");
        info.m_strNickname = QStringLiteral("annie");
        info.m_strEmail = QStringLiteral("ann@example.test");
        info.m_strMobilePhone = QStringLiteral("010-1234");
        info.m_strPhone = QStringLiteral("02-555");
        info.m_strLocalPhone = QStringLiteral("4711");
    }
    static void ExpectDetails(const CDlgUserInfo &card, const QStringList &values)
    {
        const int ids[] = {CDlgUserInfo::IDC_NAME,     CDlgUserInfo::IDC_FOLDER, CDlgUserInfo::IDC_POSITION,
                           CDlgUserInfo::IDC_TALKNAME, CDlgUserInfo::IDC_EMAIL,  CDlgUserInfo::IDC_MOBILE,
                           CDlgUserInfo::IDC_PHONE,    CDlgUserInfo::IDC_FAX,    CDlgUserInfo::IDC_LOCALPHONE};
        // The values follow the order of ids. The size check returns from this helper before a
        // longer list could index past ids; the calling test goes on.
        ASSERT_EQ(values.size(), int(std::size(ids)));
        for (int i = 0; i < values.size(); ++i)
            EXPECT_EQ(card.GetItemText(ids[i]), values[i]) << "control " << ids[i];
    }
    // A shown panel with the organisation tab in front.
    DLG_UI::CDlgMain *MakePanel()
    {
        // The fixture keeps ownership and the caller gets a plain pointer, which is good until
        // m_pPanel is reset. The connection check is replaced before the panel is first shown.
        m_pPanel = std::make_unique<DLG_UI::CDlgMain>(&m_owner);
        m_pPanel->SetConnectionCheck([] { return true; });
        m_pPanel->resize(300, 700);
        m_pPanel->show();
        return m_pPanel.get();
    }
    void Command(WORD id) { platform::SendMessage(m_pPanel.get(), COM_CONTROL::WM_COMMAND, id, 0); }

    // Declared before the panel that is given its address: members are destroyed in reverse order,
    // so the owner outlives the panel.
    kctest::FakeOwnerWindow m_owner;
    std::unique_ptr<DLG_UI::CDlgMain> m_pPanel;
    std::unique_ptr<CSimpleTreeCtrl> m_pTree;
};

TEST_F(UserCardTest, FavouritesCopyShowsTheRegisteredNodesDetailsAndPhoto)
{
    // The copy came first; the organisation node, registered last, holds the
    // details and the photo.
    TreeCtrlItem *copy = FavouriteUser("u7", "F", "Eve");
    copy->m_UserInfo.m_strBaseGroup = QStringLiteral("B");
    TreeCtrlItem *eve = User("u7", "B", "Eve");
    Describe(eve);
    eve->m_pPhoto = std::make_unique<QImage>(Filled(qRgb(200, 40, 40)));
    // Two nodes share the key "u7". The test rests on the lookup by key giving the organisation
    // node, so this is made certain before the card is filled from the copy.
    ASSERT_EQ(g_MainData.FindUserItem(QStringLiteral("u7")), eve);

    CDlgUserInfo card(nullptr);
    card.show();
    card.SetUser(copy);
    ExpectDetails(card, {"Eve", "Sales", "Engineer", "annie", "ann@example.test", "010-1234", "02-555", "", "4711"});
    // The details come from the registered node, yet the card still reports the node it was
    // handed.
    EXPECT_EQ(card.GetUser(), copy);
    ASSERT_FALSE(card.GetPhoto().isNull());
    EXPECT_EQ(card.GetPhoto().pixel(5, 5), qRgb(200, 40, 40));
    // The photo fills (20, 30, 80 x 110) inside its frame.
    const QImage shot = card.grab().toImage();
    const QPoint client = card.ClientArea()->pos();
    // (60, 85) is the middle of the photo: 20 + 80 / 2 and 30 + 110 / 2. The next two points lie
    // on the frame at the photo's left edge and on the white outside it. Adding the client area's
    // position skips border and caption.
    EXPECT_EQ(shot.pixel(client + QPoint(60, 85)), qRgb(200, 40, 40));
    EXPECT_EQ(shot.pixel(client + QPoint(20, 80)), QColor::fromRgb(0xFFB7D2E6).rgb());
    EXPECT_EQ(shot.pixel(client + QPoint(10, 80)), qRgb(255, 255, 255));
    Shoot(&card, QStringLiteral("user-card"));
}

TEST_F(UserCardTest, UnknownDepartmentLeavesNothingOfTheLastUser)
{
    Describe(m_ann);
    m_ann->m_pPhoto = std::make_unique<QImage>(Filled(qRgb(0, 0, 200)));
    TreeCtrlItem *stranger = User("u9", "B", "Stranger");
    // The node sits under "B", but the card takes the department from the base group, and this key
    // matches none. Ann is shown first so that there are details and a photo to clear.
    stranger->m_UserInfo.m_strBaseGroup = QStringLiteral("nowhere");
    CDlgUserInfo card(nullptr);
    card.show();
    card.SetUser(m_ann);
    ASSERT_EQ(card.GetItemText(CDlgUserInfo::IDC_FOLDER), QStringLiteral("Sales"));
    card.SetUser(stranger);
    ExpectDetails(card, {"Stranger", "", "", "", "", "", "", "", ""});
    EXPECT_TRUE(card.GetPhoto().isNull());
    EXPECT_EQ(card.GetUser(), stranger);
}

TEST_F(UserCardTest, StandaloneAndEmbeddedFrames)
{
    CDlgUserInfo card(nullptr);
    card.show();
    EXPECT_EQ(card.m_nBorderWidth, 12);
    EXPECT_EQ(card.m_nCaptionHeight, 30);
    EXPECT_EQ(card.m_clrBorder, 0xFFDAEBF8u);
    ASSERT_EQ(card.CaptionButtons().size(), 1u);
    EXPECT_EQ(card.CaptionButtons()[0]->kind, DLG_UI::CAPTION_CLOSE);
    // The card's controls carry their decimal id as object name, which is how they are found here.
    QWidget *close = card.findChild<QWidget *>(QString::number(CDlgUserInfo::IDC_CLOSE));
    ASSERT_NE(close, nullptr);
    EXPECT_TRUE(close->isVisible());
    EXPECT_EQ(card.windowTitle(), COM_CONTROL::GetControlLangText(QStringLiteral("MAINMENU_USERINFO")));
    EXPECT_EQ(
        card.findChild<QWidget *>(QString::number(CDlgUserInfo::IDC_NAME_LABEL))->palette().color(QPalette::WindowText),
        QColor(46, 131, 195));
    // The close button hides the card.
    COM_CONTROL::NotifyParentCommand(close, CDlgUserInfo::IDC_CLOSE, 0);
    EXPECT_FALSE(card.isVisible());

    // Declared before the popup, which becomes its child: the popup is then destroyed first, and
    // the owner never tries to delete an object on the stack.
    QWidget owner;
    CPopUpUserinfo popup;
    popup.CreateWnd(&owner);
    CDlgUserInfo *embedded = popup.GetCard();
    ASSERT_NE(embedded, nullptr);
    EXPECT_TRUE(embedded->IsEmbedded());
    EXPECT_TRUE(embedded->CaptionButtons().empty());
    EXPECT_FALSE(embedded->findChild<QWidget *>(QString::number(CDlgUserInfo::IDC_CLOSE))->isVisible());
    EXPECT_EQ(popup.size(), embedded->ClientRect().size() + QSize(13, 35));
    EXPECT_EQ(embedded->pos(), QPoint(0, 0));
    EXPECT_EQ(popup.parentWidget(), &owner);
    EXPECT_TRUE(popup.testAttribute(Qt::WA_ShowWithoutActivating));
}

TEST_F(UserCardTest, CardStandsLeftOfTheOwnerAndFollowsIt)
{
    QWidget owner;
    owner.setGeometry(700, 150, 300, 600);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner, kctest::kHangMs));
    CDlgUserInfo card(&owner);
    card.show(); // placed beside the owner's top-left on first showing
    // QRect's right() is the last column inside the frame, so + 1 gives the first one outside,
    // which must be the owner's left edge.
    EXPECT_EQ(card.frameGeometry().right() + 1, owner.frameGeometry().left());
    EXPECT_EQ(card.y(), owner.frameGeometry().top() + 100);
    const QRect moved(600, 40, 150, 400);
    card.MoveNear(&moved);
    // MoveNear works from the rectangle it is given, not from the owner's real place: the top is
    // 40 + 100 = 140, and the card's right side touches x 600.
    EXPECT_EQ(card.pos(), QPoint(600 - card.width(), 140));
    // Embedded, there is nothing to follow.
    CDlgUserInfo embedded(&owner, TRUE);
    embedded.move(3, 4);
    embedded.MoveNear(&moved);
    EXPECT_EQ(embedded.pos(), QPoint(3, 4));
}

TEST_F(UserCardTest, AnOwnerAtTheScreensLeftEdgeHasTheCardOnItsRight)
{
    QWidget owner;
    const QRect area = owner.screen()->availableGeometry();
    owner.setGeometry(QRect(area.topLeft(), QSize(300, 450)));
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner, kctest::kHangMs));
    const QRect frame = owner.frameGeometry();
    // A window manager may shift the window. Unless the frame really touches the left edge there
    // could be room on the left, and the checks below would prove nothing.
    ASSERT_EQ(frame.left(), area.left());
    CDlgUserInfo card(&owner);
    card.show();
    EXPECT_EQ(card.frameGeometry().topLeft(), QPoint(frame.right() + 1, frame.top() + 100));
    EXPECT_FALSE(card.frameGeometry().intersects(frame));
    EXPECT_TRUE(area.contains(card.frameGeometry()));
    // Following the owner back towards the middle puts it on the left again.
    const QRect middle(area.left() + card.width() + 20, area.top(), 300, 450);
    // The rectangle leaves the card's width plus 20 pixels on its left. For a card 400 wide on a
    // screen starting at 0 it begins at 420, and the card lands at 20.
    card.MoveNear(&middle);
    EXPECT_EQ(card.pos(), QPoint(middle.left() - card.width(), middle.top() + 100));
}

TEST_F(UserCardTest, RestingOnAUsersIconsShowsTheHoverCard)
{
    Describe(m_ann);
    m_ann->m_pPhoto = std::make_unique<QImage>(Filled(qRgb(40, 160, 40)));
    m_pTree = std::make_unique<CSimpleTreeCtrl>();
    CSimpleTreeCtrl &tree = *m_pTree;
    tree.setGeometry(100, 100, 280, 400);
    InsertAll(tree);
    tree.ExpandNode(m_company);
    tree.ExpandNode(m_sales);
    tree.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree, kctest::kHangMs));
    const QRect annRow = tree.NodeRect(m_ann);
    const QRect bobRow = tree.NodeRect(m_bob);
    ASSERT_TRUE(annRow.isValid());
    const int textLeft = annRow.left() + COM_CONTROL::CTreeItemPainter::kTextLeft;
    // Moves the real cursor as well as sending the event, so that both tell of the same place.
    auto moveTo = [&](const QPoint &point) {
        QCursor::setPos(tree.viewport()->mapToGlobal(point));
        QTest::mouseMove(tree.viewport(), point);
    };

    // On the caption itself nothing happens.
    moveTo(QPoint(textLeft + 5, annRow.center().y()));
    EXPECT_EQ(tree.GetHoverNode(), nullptr);

    // Within the 49 pixels left of the caption: the card follows the rest.
    const QPoint icon(textLeft - 20, annRow.center().y());
    moveTo(icon);
    // The node is noted during the move itself, while the card comes up later and has to be waited
    // for.
    EXPECT_EQ(tree.GetHoverNode(), m_ann);
    ASSERT_TRUE(kctest::WaitFor([&] { return tree.GetHoverPopup() && tree.GetHoverPopup()->isVisible(); }));
    CPopUpUserinfo *popup = tree.GetHoverPopup();
    EXPECT_EQ(popup->GetCurrentUser(), m_ann);
    EXPECT_EQ(popup->GetCard()->GetItemText(CDlgUserInfo::IDC_EMAIL), QStringLiteral("ann@example.test"));
    // The card opens with its corner 10 pixels up and left of the resting point, so the pointer
    // ends up over the card.
    EXPECT_EQ(popup->pos(), tree.viewport()->mapToGlobal(icon) - QPoint(10, 10));
    EXPECT_FALSE(popup->isActiveWindow());
    Shoot(popup, QStringLiteral("hover-card"));

    // Another user's row takes the card away at once.
    moveTo(QPoint(textLeft + 5, bobRow.center().y()));
    // Hidden is not enough: a showing still pending would bring the card back. The move goes to
    // Bob's caption, not his icons, so it starts no hover of its own.
    EXPECT_FALSE(popup->isVisible());
    EXPECT_FALSE(popup->IsShowPending());
}

// The hover card of a user whose name, department and details came from
// outside at any length or make-up fills and paints in a bounded time, each
// field showing the start of its text. A name of 40 KB once held a hover
// for a minute.
TEST_F(UserCardTest, HostileFieldsFillAndPaintTheHoverCardWithoutAHang)
{
    const QVector<kctest::CHostileText> &texts = kctest::HostileTexts();
    m_ann->m_pPhoto = std::make_unique<QImage>(Filled(qRgb(40, 160, 40))); // the card reads this node's details
    CPopUpUserinfo popup;
    popup.CreateWnd(nullptr);
    popup.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popup));
    kctest::StallDetector stall;
    for (const kctest::CHostileText &hostile : texts) {
        SCOPED_TRACE(hostile.what);
        m_ann->SetName(hostile.text);
        m_sales->SetName(hostile.text);
        USERINFO &info = m_ann->m_UserInfo;
        info.m_strBaseGroup = QStringLiteral("B");
        for (QString *field : {&info.m_strPosition, &info.m_strNickname, &info.m_strEmail, &info.m_strMobilePhone,
                               &info.m_strPhone, &info.m_strLocalPhone})
            *field = hostile.text;
        // Reset after the long texts are assigned, so that the limit covers filling the card and
        // painting it.
        stall.Reset();
        popup.GetCard()->SetUser(m_ann);
        popup.grab();
        EXPECT_LT(stall.LongestMs(), kctest::kHangTurnMs) << stall.LongestTurn().toStdString();
        for (int id : {CDlgUserInfo::IDC_NAME, CDlgUserInfo::IDC_FOLDER, CDlgUserInfo::IDC_EMAIL}) {
            const QString shown = popup.GetCard()->GetItemText(id);
            // The empty string is a prefix of every text, so the next check alone would accept a
            // blank field. Together they ask for a real beginning: "abc" passes for "abcdef",
            // while "abc..." does not.
            EXPECT_FALSE(shown.isEmpty()) << id;
            EXPECT_TRUE(hostile.text.startsWith(shown)) << id;
        }
    }
}

TEST_F(UserCardTest, UserInfoCommandAndTreeClicksFillTheCard)
{
    Describe(m_ann);
    DLG_UI::CDlgMain *panel = MakePanel();
    CSimpleTreeCtrl *org = panel->GetOrgTree();
    ASSERT_TRUE(org->isVisible());

    // Nothing selected: no card.
    Command(DLG_UI::CDlgMain::ID_MENU_USERINFO);
    // The card is not made with the panel; it stays null until the command finds a selected user.
    EXPECT_EQ(panel->GetUserCard(), nullptr);

    Select(org, {m_bob});
    Command(DLG_UI::CDlgMain::ID_MENU_USERINFO);
    DLG_UI::CDlgUserInfo *card = panel->GetUserCard();
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->isVisible());
    EXPECT_EQ(card->GetUser(), m_bob);

    struct CASE
    {
        const char *what;
        std::initializer_list<TreeCtrlItem *> selected;
        bool cardOpen;
        const TreeCtrlItem *shown;
    };
    const CASE cases[] = {
        {"one node, card open: switched", {m_ann}, true, m_ann},
        {"two nodes: kept", {m_ann, m_cy}, true, m_bob},
        {"card closed: kept", {m_ann}, false, m_bob},
    };
    for (const CASE &c : cases) {
        // Every case starts from Bob, so "kept" means he is still there. Selection and visibility
        // are set before the click notice is sent by hand, since the outcome depends on both: only
        // a single node with the card open switches it.
        card->SetUser(m_bob);
        card->setVisible(c.cardOpen);
        Select(org, c.selected);
        platform::SendMessage(panel, COM_CONTROL::UWM_TREE_CLICK, reinterpret_cast<WPARAM>(org), 0);
        EXPECT_EQ(card->GetUser(), c.shown) << c.what;
    }

    // The card goes with the panel.
    QPointer<DLG_UI::CDlgUserInfo> watched(card);
    // After this the plain card pointer dangles, so only the QPointer, which turns null when its
    // widget is deleted, may be read.
    m_pPanel.reset();
    EXPECT_TRUE(watched.isNull());
}

} // namespace
