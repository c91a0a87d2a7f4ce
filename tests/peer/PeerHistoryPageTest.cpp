// History pages of a room, read by number and by time: which rows a page
// holds for each request, among messages of one millisecond and members'
// lines in between, and how the reading is chosen on the command line.
#include "peer/PeerOptions.h"
#include "peer/PeerRooms.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Thirty messages and four members' lines (A to D):
//   A@1000  #1..#10@1010..1100  B@1105  #11..#13@1200  C@1200  #14,#15@1200
//   #16..#30@1210..1350  D@1400
CPeerRoom PagedRoom()
{
    CPeerRoom room;
    // A member's line is given no number and leaves lastNumber alone, so it takes no place in the
    // numbering of the messages.
    const auto member = [&room](CPeerRow::Kind kind, const char *user, qint64 time) {
        CPeerRow row;
        row.kind = kind;
        row.user = QLatin1String(user);
        row.time = time;
        room.rows.append(row);
    };
    const auto talk = [&room](int number, qint64 time) {
        CPeerRow row;
        row.number = number;
        row.time = time;
        row.user = QStringLiteral("u");
        room.rows.append(row);
        room.lastNumber = number;
    };
    member(CPeerRow::RoomIn, "A", 1000);
    for (int n = 1; n <= 10; ++n)
        talk(n, 1000 + 10 * n);
    member(CPeerRow::RoomOut, "B", 1105);
    for (int n = 11; n <= 13; ++n)
        talk(n, 1200);
    // Shares 1200 with #11 to #15, so a time alone cannot tell which of these rows come before it
    // and which after.
    member(CPeerRow::RoomIn, "C", 1200);
    // The max keeps #14 and #15 at 1200; from #16 on the time grows by 10, so #30 has 1200 + 10 *
    // 15 = 1350.
    for (int n = 14; n <= 30; ++n)
        talk(n, 1200 + 10 * std::max(0, n - 15));
    member(CPeerRow::RoomOut, "D", 1400);
    return room;
}

// The page as its rows in order: a message by its number, a member's line by its user.
QString PageText(const QList<const CPeerRow *> &page)
{
    QStringList labels;
    for (const CPeerRow *row : page)
        labels.append(row->kind == CPeerRow::Talk ? QString::number(row->number) : row->user);
    return labels.join(u' ');
}

} // namespace

TEST(PeerHistoryPage, EachReadingTakesItsRows)
{
    // The reading by number fills a page with count messages and adds the members' lines on top,
    // while the reading by time counts rows of both kinds. For the newest page with count 5 that
    // is 26 to 30 plus D, six rows, against 27 to 30 and D, five rows.
    const struct
    {
        const char *name;
        // The lowest message number wanted, 0 for no such bound. The reading by time takes no
        // notice of it: with 28 it still starts at 27. By number, a value above 0 that leaves no
        // message gives an empty page, even where a member's line would fit.
        int from;
        // The bound is strict and 0 sets none: 1200 leaves out #11, which has that very time.
        qint64 lastTime;
        int count;
        // Chooses the end the page is taken from, rows newer or older than lastTime; the rows come
        // oldest first either way.
        bool ascending;
        const char *byNumber;
        const char *byTime;
    } cases[] = {
        {"newest page", 0, 0, 5, false, "26 27 28 29 30 D", "27 28 29 30 D"},
        {"older than a millisecond of many rows", 0, 1210, 5, false, "11 12 13 C 14 15", "12 13 C 14 15"},
        {"from a number within that millisecond", 13, 1210, 5, false, "13 C 14 15", "12 13 C 14 15"},
        {"from a number below the page", 5, 1200, 20, false, "5 6 7 8 9 10 B", "A 1 2 3 4 5 6 7 8 9 10 B"},
        {"from a number near the newest", 28, 0, 5, false, "28 29 30 D", "27 28 29 30 D"},
        {"older than its own millisecond", 11, 1200, 3, false, "", "9 10 B"},
        {"older than every message, from 0", 0, 1010, 5, false, "A", "A"},
        {"older than every message, from 1", 1, 1010, 5, false, "", "A"},
        {"older than every row", 0, 1000, 5, false, "", ""},
        {"oldest page", 0, 0, 3, true, "A 1 2 3", "A 1 2"},
        {"newer than a gap with a member's line", 12, 1100, 3, true, "B 12 13 C 14", "B 11 12"},
        {"from just after a member's line of its millisecond", 14, 1100, 4, true, "B C 14 15 16 17", "B 11 12 13"},
        {"from a number above the time", 20, 1000, 3, true, "B C 20 21 22", "1 2 3"},
        {"newer than every message, from 0", 0, 1350, 5, true, "D", "D"},
        {"newer than every message, from 1", 1, 1350, 5, true, "", "D"},
        {"from a number above every message", 31, 0, 5, true, "", "A 1 2 3 4"},
        {"newer than every row", 0, 1400, 5, true, "", ""},
    };
    const CPeerRoom room = PagedRoom();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PageText(room.Page(c.lastTime, c.from, c.count, c.ascending, CPeerHistoryReading::Number)),
                  QLatin1String(c.byNumber));
        EXPECT_EQ(PageText(room.Page(c.lastTime, c.from, c.count, c.ascending, CPeerHistoryReading::Time)),
                  QLatin1String(c.byTime));
    }
    // The rows after a time: an ascending page of that count holds every
    // message after it either way.
    const int after = room.CountAfter(1100);
    // B, C, D and #11 to #30 make 3 + 20 = 23; #10 at exactly 1100 is not after it.
    EXPECT_EQ(after, 23);
    EXPECT_EQ(room.Page(1100, 0, after, true, CPeerHistoryReading::Time).size(), after);
    // Counting messages, 23 is more than the 20 there are, so the page runs to the last row, and
    // the three members' lines bring it to 23.
    EXPECT_EQ(room.Page(1100, 0, after, true, CPeerHistoryReading::Number).size(), after);
}

TEST(PeerHistoryPage, TheReadingIsByNumberUnlessTheCommandLineSaysTime)
{
    const auto parse = [](const QStringList &extra, CPeerOptions &options, QString &error) {
        const QStringList start = {QStringLiteral("kestrun-peer"), QStringLiteral("--data"), QStringLiteral("d")};
        return ParsePeerOptions(start + extra, options, error);
    };
    CPeerOptions options;
    QString error;
    ASSERT_TRUE(parse({}, options, error)) << qPrintable(error);
    EXPECT_EQ(options.historyReading, CPeerHistoryReading::Number);
    ASSERT_TRUE(parse({QStringLiteral("--history-reading"), QStringLiteral("time")}, options, error));
    EXPECT_EQ(options.historyReading, CPeerHistoryReading::Time);
    // options still holds Time from the parse before, so this parse has to set the reading back.
    ASSERT_TRUE(parse({QStringLiteral("--history-reading"), QStringLiteral("number")}, options, error));
    EXPECT_EQ(options.historyReading, CPeerHistoryReading::Number);
    EXPECT_FALSE(parse({QStringLiteral("--history-reading"), QStringLiteral("sideways")}, options, error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(parse({QStringLiteral("--history-reading")}, options, error));
}
