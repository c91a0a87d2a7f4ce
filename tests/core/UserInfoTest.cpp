// The shared records: a copy carries every word, a new record starts empty and
// zeroed, the fixed domain rows and the monitor rectangle.
#include "core/UserInfo.h"

#include <gtest/gtest.h>

namespace {

// The 24 texts and the 9 ints of USERINFO, in word order.
constexpr QString USERINFO::*kTexts[] = {
    &USERINFO::m_strKey,          &USERINFO::m_strParentKey,  &USERINFO::m_strLongName,
    &USERINFO::m_strShortName,    &USERINFO::m_strName,       &USERINFO::m_strKanaName,
    &USERINFO::m_strNickname,     &USERINFO::m_strDutyName,   &USERINFO::m_strBaseGroup,
    &USERINFO::m_strLongPosition, &USERINFO::m_strPosition,   &USERINFO::m_strPcDevice,
    &USERINFO::m_strMobileDevice, &USERINFO::m_strHeader,     &USERINFO::m_strId,
    &USERINFO::m_strDomain,       &USERINFO::m_strLocalPhone, &USERINFO::m_strPhone,
    &USERINFO::m_strMobilePhone,  &USERINFO::m_strEmail,      &USERINFO::m_strPhotoTime,
    &USERINFO::m_strUserType,     &USERINFO::m_strSip,        &USERINFO::m_strSipPassword,
};
// A failure in ExpectEveryWord prints the index into this table or into kTexts, so the order here
// decides which field a message such as "int 3" means (m_nNodeKind).
constexpr int USERINFO::*kInts[] = {
    &USERINFO::m_nKind,      &USERINFO::m_nSex,       &USERINFO::m_nStatus,
    &USERINFO::m_nNodeKind,  &USERINFO::m_nFolder,    &USERINFO::m_nFavourite,
    &USERINFO::m_nTimecard1, &USERINFO::m_nTimecard2, &USERINFO::m_nReserved,
};

// One counter runs through both loops, so no two fields share a value: the texts take 0 to 23 and
// the ints 1024 to 1032. A copy that drops a field or swaps two of them therefore shows up.
USERINFO Filled()
{
    USERINFO info;
    int n = 0;
    for (auto field : kTexts)
        info.*field = QStringLiteral("word-%1-텍스트").arg(n++);
    for (auto field : kInts)
        info.*field = 1000 + n++;
    return info;
}

// Compares field by field instead of through operator==, so a failure names the field and the
// remaining fields are still checked.
void ExpectEveryWord(const USERINFO &expected, const USERINFO &actual)
{
    for (std::size_t i = 0; i < std::size(kTexts); ++i)
        EXPECT_EQ(expected.*kTexts[i], actual.*kTexts[i]) << "text " << i;
    for (std::size_t i = 0; i < std::size(kInts); ++i)
        EXPECT_EQ(expected.*kInts[i], actual.*kInts[i]) << "int " << i;
}

} // namespace

// Counts the two tables, 24 + 9, not the record itself. A field added to USERINFO has to be
// entered in a table as well, or the copy and zero tests pass it by.
TEST(UserInfo, RecordHasThirtyThreeWords)
{
    EXPECT_EQ(std::size(kTexts) + std::size(kInts), 33u);
}

TEST(UserInfo, CopyEqualsSourceInEveryWord)
{
    const USERINFO source = Filled();
    const USERINFO constructed(source);
    ExpectEveryWord(source, constructed);
    // Starts as a new, empty record, so every filled value found in it later must have come
    // through the assignment.
    USERINFO assigned;
    assigned = source;
    ExpectEveryWord(source, assigned);
    EXPECT_EQ(assigned, source);
    // The SIP password of the own user travels with every copy.
    EXPECT_EQ(assigned.m_strSipPassword, source.m_strSipPassword);
}

TEST(UserInfo, NewRecordIsEmptyAndZeroed)
{
    // Declared without an initializer, so the ints are zero only because the type sets them
    // itself.
    const USERINFO info;
    for (auto field : kTexts)
        EXPECT_TRUE((info.*field).isEmpty());
    for (auto field : kInts)
        EXPECT_EQ(info.*field, 0);
    const AlarmmDoc notice;
    EXPECT_EQ(notice.m_nKind, 0);
    EXPECT_TRUE(notice.m_strText.isEmpty());
}

// Pins the numbers themselves, including the jump from 2 to 7; renumbering the enumerators fails
// here.
TEST(UserInfo, NodeKindValues)
{
    EXPECT_EQ(USERINFO::NODE_DEPARTMENT, 0);
    EXPECT_EQ(USERINFO::NODE_DIRFAV, 1);
    EXPECT_EQ(USERINFO::NODE_FAV, 2);
    EXPECT_EQ(USERINFO::NODE_FAVROOT, 7);
}

TEST(DomainInfo, FixedRowsAreAllUsersThenFavourites)
{
    const QList<COM_STRUCT::DOMAININFO> rows = COM_STRUCT::DOMAININFO::FixedRows();
    ASSERT_EQ(rows.size(), 2);
    // Qt compares a null and an empty QString as equal, so this accepts either.
    EXPECT_EQ(rows[0].m_strKey, QString());
    EXPECT_EQ(rows[0].m_strText.toUtf8(), QByteArray("\xEC\xA0\x84\xEC\xB2\xB4,total"));
    EXPECT_EQ(rows[1].m_strKey, QStringLiteral("FAVORITE"));
    EXPECT_EQ(rows[1].m_strText.toUtf8(), QByteArray("\xEC\xA6\x90\xEA\xB2\xA8,total"));
    EXPECT_TRUE(rows[0].m_strDomainKey.isEmpty() && rows[1].m_strDomainKey.isEmpty());
}

// QRect::right() would give -1 here (left + width - 1), while the record holds -1920 + 1920 = 0;
// likewise its bottom is 1080, not 1079. ToRect has to undo this without losing a pixel of width
// or height.
TEST(MonitorInfo, RectangleRightAndBottomAreExclusive)
{
    const MONITORINFOEx monitor = MONITORINFOEx::FromRect(1, QRect(-1920, 0, 1920, 1080));
    EXPECT_EQ(monitor.m_hMonitor, 1);
    EXPECT_EQ(monitor.m_nLeft, -1920);
    EXPECT_EQ(monitor.m_nRight, 0);
    EXPECT_EQ(monitor.m_nBottom, 1080);
    EXPECT_EQ(monitor.ToRect(), QRect(-1920, 0, 1920, 1080));
}
