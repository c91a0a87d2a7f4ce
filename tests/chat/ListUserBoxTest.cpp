// The participant list: presence icons, the count text, rows and lines, the
// click that goes to the window, and who deletes the entries.
#include "ChatTestUtil.h"
#include "common/TestUtil.h"

#include "chat/ListUserBox.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace kctest {

using COM_CONTROL::CListUserBox;

TEST(ListUserBox, StatusIcons)
{
    struct Case
    {
        const char *pc;
        int status;
        const char *icon;
    };
    const Case cases[] = {
        {"0", 3, "LOGOUT_S.png"},  {"", 1, "LOGOUT_S.png"}, {"1", 0, "LOGOUT_S.png"},  {"1", 1, "ONLINE_S.png"},
        {"1", 2, "ONLINE_S.png"},  {"2", 3, "BUSY_S.png"},  {"1", 4, "MEETING_S.png"}, {"1", 5, "MEAL_S.png"},
        {"1", 6, "PHONE_S.png"},   {"1", 7, "OUT_S.png"},   {"1", 8, "PCOFF_S.png"},   {"1", 9, "ONLINE_S.png"},
        {"1", -1, "ONLINE_S.png"},
    };
    for (const Case &c : cases) {
        USERINFO info;
        info.m_strPcDevice = QString::fromLatin1(c.pc);
        info.m_nStatus = c.status;
        EXPECT_EQ(CListUserBox::StatusIconName(info), QLatin1String(c.icon)) << c.pc << " " << c.status;
    }
}

TEST(ListUserBox, CountText)
{
    const QString people = QStringLiteral(" people"), person = QStringLiteral(" person");
    EXPECT_EQ(CListUserBox::CountText(7, people, person), QStringLiteral("[7 people] "));
    EXPECT_EQ(CListUserBox::CountText(1, people, person), QStringLiteral("[1 person] "));
    EXPECT_EQ(CListUserBox::CountText(2, QStringLiteral("명"), QStringLiteral("명")), QStringLiteral("[2명] "));
    EXPECT_EQ(CListUserBox::CountText(1, QStringLiteral("명"), QStringLiteral("명")), QStringLiteral("[1명] "));
}

class CListUserBoxTest : public ::testing::Test
{
protected:
    void Fill(CListUserBox &box, int count)
    {
        for (int i = 0; i < count; ++i) {
            auto *entry = new CListUserBox::USERITEM;
            entry->text = QStringLiteral("Member %1").arg(i);
            entry->userKey = QStringLiteral("k%1").arg(i);
            box.AddString(entry);
        }
    }
    CAppData m_data;
};

TEST_F(CListUserBoxTest, RowsAndLines)
{
    CListUserBox box;
    box.resize(200, 120);
    Fill(box, 3);
    box.SetCurSel(2);
    const QImage image = box.grab().toImage();
    // Between the icon and the text.
    EXPECT_EQ(image.pixelColor(25, 10).rgba(), 0xFFB8D7F0u);
    EXPECT_EQ(image.pixelColor(25, 40).rgba(), 0xFFD1E6F6u);
    EXPECT_EQ(image.pixelColor(25, 70).rgba(), 0xFFAECDE6u);
    // Row 0 has no lines; the others a top and a bottom line.
    EXPECT_EQ(image.pixelColor(25, 0).rgba(), 0xFFB8D7F0u);
    EXPECT_EQ(image.pixelColor(25, 30).rgba(), 0xFF8EBCE1u);
    EXPECT_EQ(image.pixelColor(25, 59).rgba(), 0xFFCCE3F5u);
    // Below the rows: the box's own background.
    EXPECT_EQ(image.pixelColor(25, 100).rgba(), 0xFFB8D7F0u);
    // The count at the right end of the first row only.
    EXPECT_GT(InkCount(image, QRect(150, 0, 50, 30), 120), 0);
    EXPECT_EQ(InkCount(image, QRect(150, 31, 50, 27), 120), 0);
}

TEST_F(CListUserBoxTest, OneRowStripShowsThePartnerNotTheUser)
{
    g_MainData.m_MyInfo.m_strKey = QStringLiteral("k0"); // the server lists the user first
    const struct
    {
        int height;
        int members;
        const char *firstShown;
    } cases[] = {
        {30, 2, "Member 1"}, // one-to-one, one row of room: the partner
        {30, 1, "Member 0"}, // alone in the room: the user
        {60, 2, "Member 0"}, // room for both: the rows as they are
    };
    for (const auto &c : cases) {
        CListUserBox box;
        box.resize(200, c.height);
        Fill(box, c.members);
        const QImage shown = box.grab().toImage();
        CListUserBox reference;
        reference.resize(200, c.height);
        auto *entry = new CListUserBox::USERITEM;
        entry->text = QLatin1String(c.firstShown);
        reference.AddString(entry);
        for (int i = 1; i < c.members; ++i)
            reference.AddString(new CListUserBox::USERITEM{QStringLiteral("x"), QStringLiteral("x"), nullptr});
        const QRect name(30, 0, 100, 30);
        EXPECT_EQ(shown.copy(name), reference.grab().toImage().copy(name)) << c.height << " " << c.members;
    }
    g_MainData.m_MyInfo.m_strKey.clear();
}

TEST_F(CListUserBoxTest, ClickGoesToTheWindowAndKeepsTheSelection)
{
    CMessageSink window;
    auto *box = new CListUserBox(&window);
    box->resize(200, 120);
    Fill(*box, 3);
    box->SetCurSel(1);
    window.show();
    QTest::mouseClick(box->viewport(), Qt::LeftButton, {}, QPoint(40, 70));
    EXPECT_TRUE(WaitFor([&] { return window.Count(COM_CONTROL::UWM_USERLIST_CLICK) == 1; }));
    EXPECT_EQ(window.m_posted.back().wParam, WPARAM(40));
    EXPECT_EQ(window.m_posted.back().lParam, LPARAM(70));
    EXPECT_EQ(box->GetCurSel(), 1);
}

TEST_F(CListUserBoxTest, OnlyTheOwningBoxDeletesEntries)
{
    auto owner = std::make_unique<CListUserBox>();
    Fill(*owner, 2);
    {
        CListUserBox popup;
        popup.mOwnsItems = 0;
        for (int i = 0; i < owner->GetCount(); ++i)
            popup.AddString(owner->GetItemData(i));
        popup.ResetContent();
    }
    ASSERT_EQ(owner->GetCount(), 2);
    EXPECT_EQ(owner->GetItemData(1)->text, QLatin1String("Member 1"));
    EXPECT_EQ(owner->GetItemData(0)->userKey, QLatin1String("k0"));
    CListUserBox::USERITEM *taken = owner->TakeString(0);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(owner->GetCount(), 1);
    delete taken;
    EXPECT_EQ(owner->TakeString(5), nullptr);
}

} // namespace kctest
