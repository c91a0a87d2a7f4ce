/*
 * Exercises a check box that keeps its state in an integer and draws its own 13 by 13 picture
 * beside a label. Clicks go through a fixture whose owner window records commands, while the
 * state, colour and enabled flag are set directly on the box. The expected picture is built from
 * the path the box itself reports, so the path test and the paint test together tie a state to its
 * pixels.
 */
#include "controls/ControlTestUtil.h"
#include "tests/common/TestUtil.h"

#include "controls/CheckBoxEx.h"

#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

using COM_CONTROL::CCheckBoxEx;

namespace {

class CheckBoxExTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_owner.resize(300, 100);
        m_box.setParent(&m_owner);
        m_box.setGeometry(10, 10, 200, 30);
        m_box.setText("Start with the system");
        m_owner.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_owner, kctest::kHangMs));
    }

    // The point 6, 6 is the middle of the 13 by 13 picture.
    void Click() { QTest::mouseClick(&m_box, Qt::LeftButton, {}, QPoint(6, 6)); }

    kctest::CCommandSink m_owner;
    // Declared after m_owner so that it is destroyed first and the owner never deletes it as a
    // child.
    CCheckBoxEx m_box{nullptr, 33155};
};

} // namespace

TEST_F(CheckBoxExTest, EachClickTogglesOneToZeroAndAnythingElseToOne)
{
    // Only exactly 1 turns into 0. Values such as 5 or -1 become 1, so this is not a plain logical
    // negation.
    const struct
    {
        int before;
        int after;
    } rows[] = {{0, 1}, {1, 0}, {5, 1}, {2, 1}, {-1, 1}};
    for (const auto &row : rows) {
        m_box.m_nCheck = row.before;
        Click();
        EXPECT_EQ(m_box.m_nCheck, row.after) << row.before;
    }
    m_box.m_nCheck = 0;
    Click();
    Click();
    EXPECT_EQ(m_box.m_nCheck, 0);
}

TEST_F(CheckBoxExTest, OwnerHearsTheClickAfterTheToggle)
{
    std::vector<int> seen;
    // Reads the state at the moment the command arrives. Seeing 1 and then 0 proves that the
    // toggle comes before the notification.
    m_owner.m_onCommand = [&] { seen.push_back(m_box.m_nCheck); };
    m_box.m_nCheck = 0;
    Click();
    Click();
    EXPECT_EQ(seen, (std::vector<int>{1, 0}));
    ASSERT_EQ(m_owner.m_commands.size(), 2u);
    EXPECT_EQ(m_owner.m_commands[0].id, 33155);
    EXPECT_EQ(m_owner.m_commands[0].code, COM_CONTROL::BN_CLICKED);
}

TEST_F(CheckBoxExTest, PictureByStateAndDisabled)
{
    // A value of 5 shows the same picture as 0, in line with the click rule that treats only 1 as
    // checked.
    const struct
    {
        int check;
        BOOL disabled;
        const char *name;
    } rows[] = {
        {0, FALSE, "checkbox-1.png"},    {1, FALSE, "checkbox-2.png"},    {5, FALSE, "checkbox-1.png"},
        {0, TRUE, "checkbox_dis-1.png"}, {1, TRUE, "checkbox_dis-2.png"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(m_box.GetImagePathFor(row.check, row.disabled), kctest::SkinPath(12, row.name)) << row.name;
}

TEST_F(CheckBoxExTest, PaintsPictureAtTheCornerAndLabelFrom13)
{
    m_box.m_clrBackground = 0xFFFFF0E0;
    for (const BOOL disabled : {FALSE, TRUE}) {
        for (const int check : {0, 1}) {
            m_box.m_nCheck = check;
            m_box.setEnabled(!disabled);
            const QImage shot = m_box.grab().toImage();
            // Drawing the file over the background colour reproduces what see-through parts of the
            // picture should look like, and using the grab's format lets the two images compare
            // equal.
            QImage expected(13, 13, shot.format());
            expected.fill(QColor::fromRgba(m_box.m_clrBackground));
            QPainter(&expected).drawImage(QRect(0, 0, 13, 13), QImage(m_box.GetImagePathFor(check, disabled)));
            EXPECT_EQ(shot.copy(0, 0, 13, 13), expected) << check << disabled;
            EXPECT_EQ(kctest::PixelAt(shot, 6, 20), m_box.m_clrBackground); // below the picture
            const QRect label = kctest::DarkBox(shot);
            ASSERT_FALSE(label.isEmpty());
            EXPECT_GE(label.left(), 13);
            EXPECT_LE(label.top(), 12);
        }
    }
}
