/*
 * Renders a small contact tree into images and compares single pixels with the skin pictures and
 * palette colours the rows should show. The tests register users under group A, turn the
 * registered nodes into rows and then find their probe points through NodeRect and the painter's
 * text offset. The last test builds its own tree for each text, so that each paint is timed apart.
 * Double clicks are checked through the message the tree sends its owner widget.
 */
#include "TreeTestUtil.h"
#include "common/HostileTexts.h"
#include "common/StallDetector.h"
#include "contacts/SimpleTreeCtrl.h"
#include "contacts/TreeItemPainter.h"
#include "controls/SkinImage.h"
#include "core/ResourcePath.h"
#include "tests/TestDirs.h"

#include <QDir>
#include <QPainter>
#include <QTest>

using COM_CONTROL::CSimpleTreeCtrl;
using COM_CONTROL::CTreeItemPainter;

namespace {

constexpr QSize kTreeSize(300, 240);

// The owner a tree notifies: keeps every message it is sent.
class COwner : public QWidget, public platform::MessageTarget
{
public:
    COwner() : platform::MessageTarget(this) {}
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        // Only double-click notices are stored, with both parameters raw; any other message just
        // gets 0.
        if (msg == COM_CONTROL::UWM_TREE_DBLCLK)
            dblclk.append({wParam, lParam});
        return 0;
    }
    QList<QPair<WPARAM, LPARAM>> dblclk;
};

class TreePaintTest : public kctest::CTreeDataTest
{
protected:
    void SetUp() override
    {
        // The base call empties the registries, so it has to run before group A is entered.
        CTreeDataTest::SetUp();
        Group("A", "0", "Company");
        m_pTree = new CSimpleTreeCtrl(&m_owner);
        m_owner.resize(kTreeSize);
        m_pTree->resize(kTreeSize);
        m_owner.show();
    }
    // Only registers the user; Insert makes the row. The key doubles as the shown name. The
    // devices are set after User, because that helper fills in a PC device of "1" itself.
    TreeCtrlItem *AddUser(const char *key, int status, const char *pc, const char *mobile = "0")
    {
        TreeCtrlItem *user = User(key, "A", key, status);
        user->m_UserInfo.m_strPcDevice = pc;
        user->m_UserInfo.m_strMobileDevice = mobile;
        return user;
    }
    // Call after the last AddUser, since it walks the registries as they stand. Groups go in first
    // because every user is put below A, and A is opened last so that the users' rows show.
    void Insert()
    {
        for (TreeCtrlItem *group : g_MainData.m_arrGroups)
            m_pTree->InsertTreeItem(group, nullptr);
        for (TreeCtrlItem *user : g_MainData.m_arrUsers)
            m_pTree->InsertTreeItem(user, g_MainData.FindGroupItem("A"));
        m_pTree->ExpandNode(g_MainData.FindGroupItem("A"));
    }
    // Top-left of the node's presence icon in viewport pixels.
    QPoint IconAt(const TreeCtrlItem *node) const
    {
        // The caption starts 10 pixels left of kTextLeft and the icon another 22 left of that. A
        // row with its top at 25 has its icon at y 29, in logical pixels.
        const QRect rect = m_pTree->NodeRect(node);
        return {rect.left() + CTreeItemPainter::kTextLeft - 10 - 22, rect.top() + 4};
    }
    COwner m_owner;
    CSimpleTreeCtrl *m_pTree = nullptr;
};

TEST_F(TreePaintTest, PresenceMobileAndMissingIconsArePainted)
{
    struct Case
    {
        const char *key;
        int status;
        const char *pc;
        const char *mobile;
        const char *picture; // what shows at the icon's probe point; null: the background
        QPoint probe;
    };
    // With a PC device the status picks the picture; without one, mobile device "4" gives the
    // mobile picture and "0" the logged-out one. Status 9 has no picture, so the bare background
    // must show.
    const Case cases[] = {
        {"on", 1, "1", "0", "ONLINE_S.png", {11, 9}},   {"busy", 3, "1", "0", "BUSY_S.png", {11, 9}},
        {"nopc", 1, "0", "0", "LOGOUT_S.png", {11, 9}}, {"mobile", 1, "0", "4", "MOBILE_S.png", {16, 13}},
        {"odd", 9, "1", "0", nullptr, {11, 9}},
    };
    for (const Case &c : cases)
        AddUser(c.key, c.status, c.pc, c.mobile);
    Insert();
    const QImage shot = m_pTree->viewport()->grab().toImage();
    const QColor base = m_pTree->palette().color(QPalette::Base);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        if (c.picture) {
            // A picture that failed to load would give an invalid colour, named #000000, and the
            // mismatch would look like a painting error.
            ASSERT_FALSE(COM_CONTROL::LoadSkinImage(kStatusCategory, c.picture, 1.0).isNull());
        }
        // The same offset indexes the screenshot, from the icon's corner, and the picture itself.
        // Reading the shot at logical coordinates assumes a device pixel ratio of 1.
        const QPoint at = IconAt(g_MainData.FindUserItem(c.key)) + c.probe;
        const QColor expected =
            c.picture ? COM_CONTROL::LoadSkinImage(kStatusCategory, c.picture, 1.0).pixelColor(c.probe) : base;
        EXPECT_EQ(shot.pixelColor(at).name(), expected.name());
    }
    // Rows are 25 pixels: the 19-pixel icons at 4 below the row's top fit whole.
    for (const Case &c : cases) {
        const QRect row = m_pTree->NodeRect(g_MainData.FindUserItem(c.key));
        EXPECT_EQ(row.height(), 25) << c.key;
        // bottom() is the row's last line, hence the + 1. In a row at 25 the icon covers 29 to 47,
        // so 48 is held against 50.
        EXPECT_LE(IconAt(g_MainData.FindUserItem(c.key)).y() + 19, row.bottom() + 1) << c.key;
    }
    EXPECT_EQ(CTreeItemPainter::UserIconName("", 5), "LOGOUT_S.png");
    EXPECT_EQ(CTreeItemPainter::UserIconName("2", 8), "PCOFF_S.png");
}

TEST_F(TreePaintTest, MultiSelectionIsGreyAcrossTheRowAndTheViewHighlightNeverShows)
{
    TreeCtrlItem *ann = AddUser("ann", 1, "1");
    TreeCtrlItem *bob = AddUser("bob", 1, "1");
    Insert();
    m_pTree->SelectNode(ann, TRUE);
    // Makes Bob the view's current item without going through SelectNode; his row must still show
    // the plain background. His m_hItem is needed here, so Insert comes first.
    m_pTree->setCurrentIndex(m_pTree->Model()->IndexOf(static_cast<COM_CONTROL::CTreeRow *>(bob->m_hItem)));
    const QImage shot = m_pTree->viewport()->grab().toImage();
    const int right = m_pTree->viewport()->width() - 1;
    for (int x : {0, 2, right}) {
        EXPECT_EQ(shot.pixelColor(x, m_pTree->NodeRect(ann).center().y()), QColor(230, 230, 230)) << x;
        EXPECT_EQ(shot.pixelColor(x, m_pTree->NodeRect(bob).center().y()), m_pTree->palette().color(QPalette::Base))
            << x;
    }
    // The palette is read after disabling, so it answers with the disabled colours. The plain row
    // changes to Button while the selected one keeps its grey.
    m_pTree->setEnabled(false);
    const QImage off = m_pTree->viewport()->grab().toImage();
    EXPECT_EQ(off.pixelColor(2, m_pTree->NodeRect(bob).center().y()), m_pTree->palette().color(QPalette::Button));
    EXPECT_EQ(off.pixelColor(2, m_pTree->NodeRect(ann).center().y()), QColor(230, 230, 230));
}

TEST_F(TreePaintTest, DoubleClickNotifiesTheOwnerForUsersOnly)
{
    TreeCtrlItem *ann = AddUser("ann", 1, "1");
    Insert();
    QTest::mouseDClick(m_pTree->viewport(), Qt::LeftButton, {}, m_pTree->NodeRect(ann).center());
    // Nothing waits between click and check, so the notice has to arrive while the click is
    // handled.
    ASSERT_EQ(m_owner.dblclk.size(), 1);
    EXPECT_EQ(m_owner.dblclk[0].first, reinterpret_cast<WPARAM>(ann));
    EXPECT_EQ(m_owner.dblclk[0].second, 1);
    QTest::mouseDClick(m_pTree->viewport(), Qt::LeftButton, {},
                       m_pTree->NodeRect(g_MainData.FindGroupItem("A")).center());
    EXPECT_EQ(m_owner.dblclk.size(), 1);
}

TEST_F(TreePaintTest, HighDensityScreensGetTheSharperTwins)
{
    AddUser("on", 1, "1");
    Insert();
    const qreal ratio = 2.0;
    QImage canvas(kTreeSize * ratio, QImage::Format_ARGB32);
    canvas.setDevicePixelRatio(ratio);
    {
        QPainter painter(&canvas);
        m_pTree->viewport()->render(&painter);
    }
    const QImage twin = COM_CONTROL::LoadSkinImage(kStatusCategory, QStringLiteral("ONLINE_S.png"), ratio);
    ASSERT_EQ(twin.devicePixelRatio(), ratio);
    // Pixel for pixel: the twin is drawn unscaled at twice the logical position.
    const QPoint at = IconAt(g_MainData.FindUserItem("on")) * ratio;
    // Only opaque pixels are compared, as the others blend with the row behind them. An icon at
    // logical (40, 29) begins at canvas pixel (80, 58). Counting gives one failure with a total
    // instead of one per pixel.
    int differing = 0;
    for (int y = 0; y < twin.height(); ++y)
        for (int x = 0; x < twin.width(); ++x)
            if (twin.pixelColor(x, y).alpha() == 255 && canvas.pixelColor(at + QPoint(x, y)) != twin.pixelColor(x, y))
                ++differing;
    EXPECT_EQ(differing, 0);
}

} // namespace

// Rows of 25 pixels hold their caption and icons whole, at any device pixel
// ratio (run with QT_SCALE_FACTOR=2 for the doubled one): the first and last
// pixel lines of every row carry no ink of the caption, and the holiday mark
// stands clear of the presence icon. The pictures are kept for review.
TEST_F(TreePaintTest, RowsOfTwentyFivePixelsHoldTheirCaptionsAndIconsWhole)
{
    TreeCtrlItem *tall = AddUser("gjpqy", 1, "1");
    tall->SetName(QStringLiteral("Ågjpqy 김민준 (Jumping)"));
    TreeCtrlItem *away = AddUser("holiday", 3, "1", "4");
    away->m_UserInfo.m_nTimecard1 = 1;
    AddUser("long", 1, "1")->SetName(QStringLiteral("A colleague with a name far too long for the tree's width"));
    Insert();
    const QImage shot = m_pTree->viewport()->grab().toImage();
    const qreal ratio = shot.devicePixelRatio();
    QDir().mkpath(kctest::BinaryPath("/screenshots"));
    shot.save(kctest::BinaryPath("/screenshots/tree-rows-%1x.png").arg(ratio));
    const QColor base = m_pTree->palette().color(QPalette::Base);
    for (TreeCtrlItem *user : g_MainData.m_arrUsers) {
        SCOPED_TRACE(user->m_UserInfo.m_strKey.toStdString());
        const QRect row = m_pTree->NodeRect(user);
        EXPECT_EQ(row.height(), 25);
        const int firstLine = qRound(row.top() * ratio);
        const int lastLine = qRound((row.bottom() + 1) * ratio) - 1;
        for (int x = qRound((row.left() + CTreeItemPainter::kTextLeft - 10) * ratio); x < shot.width(); ++x) {
            ASSERT_EQ(shot.pixelColor(x, firstLine), base) << x;
            ASSERT_EQ(shot.pixelColor(x, lastLine), base) << x;
        }
    }
    // The holiday mark (16 wide, 40 left of the caption) ends before the presence icon (22 left of it).
    const QRect row = m_pTree->NodeRect(away);
    const int caption = row.left() + CTreeItemPainter::kTextLeft - 10;
    // With the caption at 60 the mark covers 20 to 35 and the icon starts at 38, so column 37 must
    // stay bare at ratio 1.
    const int gap = qRound((caption - 23) * ratio);
    for (int y = qRound(row.top() * ratio); y < qRound((row.bottom() + 1) * ratio); ++y)
        EXPECT_EQ(shot.pixelColor(gap, y), base) << y;
}

// Names from outside of any length or make-up: a user's and a department's
// row paint in a bounded time, the user's caption still shown (elided) in
// the row. The names once held the first paint of the tree for minutes.
TEST_F(TreePaintTest, HostileNamesPaintTheirRowsWithoutAHang)
{
    const QVector<kctest::CHostileText> &texts = kctest::HostileTexts();
    kctest::StallDetector stall;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(texts[i].what);
        const QString key = QString::number(i);
        TreeCtrlItem *group = Group(QStringLiteral("G") + key, "A", texts[i].text);
        TreeCtrlItem *user = User(QStringLiteral("U") + key, "A", texts[i].text);
        // Each round's tree receives only A and the two new nodes, so earlier texts, which stay
        // registered, add nothing to the paint being timed.
        CSimpleTreeCtrl tree(&m_owner);
        tree.resize(kTreeSize);
        tree.InsertTreeItem(g_MainData.FindGroupItem("A"), nullptr);
        tree.InsertTreeItem(group, g_MainData.FindGroupItem("A"));
        tree.InsertTreeItem(user, g_MainData.FindGroupItem("A"));
        tree.ExpandNode(g_MainData.FindGroupItem("A"));
        tree.show();
        // Reset once the rows are in and the tree is shown, so the limit applies to the grab.
        stall.Reset();
        const QImage shot = tree.viewport()->grab().toImage();
        EXPECT_LT(stall.LongestMs(), kctest::kHangTurnMs) << stall.LongestTurn().toStdString();
        const QRect row = tree.NodeRect(user);
        const QColor base = tree.palette().color(QPalette::Base);
        // A row that dropped its caption would also paint quickly, so the coloured pixels right of
        // kTextLeft, past the icons, are counted too.
        int ink = 0;
        for (int y = row.top(); y <= row.bottom(); ++y)
            for (int x = row.left() + CTreeItemPainter::kTextLeft; x < shot.width(); ++x)
                ink += shot.pixelColor(x, y) != base;
        EXPECT_GT(ink, 0);
    }
}
