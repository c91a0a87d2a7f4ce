// A room far longer than a window holds, read with the wheel as the user reads
// it, from a server that pages by the page's lowest number and from one that
// pages by time alone: through the program as it is wired, against the real
// peer. Alice's client runs here; minjun writes through the peer. Rows leave
// memory at either end and are read back; the view shows every message once
// each way, answers written below the view leave it where it is, and a
// message typed far up comes after every row between.
#include "e2e/HistoryPagesHelpers.h"

namespace kchistory {

namespace {

// A room of long messages that scrolls through many screens, and a room of
// short ones that is still longer than a window holds.
constexpr int kLongRows = 1500;
constexpr int kLongChars = 400;
constexpr int kShortRows = 900;
// Wheel turns that read a room of long messages through, a row at most 40
// turns high, with room to spare; older pages a room of short messages needs.
constexpr int kMostTurns = 40 * kLongRows;
constexpr int kMostJumps = kShortRows;
// Rows above the view measured meanwhile (their heights were estimates) may
// round the view's place by a pixel; an answer that moved it moves it by rows.
constexpr int kMeasureDriftPx = 2;

struct CReadingCase
{
    const char *name;
    const char *reading; // the peer's historyreading
};

void PrintTo(const CReadingCase &c, std::ostream *out)
{
    *out << c.name;
}

// Each test runs against a server of either reading.
constexpr CReadingCase kReadings[] = {{"by_number", "number"}, {"by_time", "time"}};

std::string ReadingName(const ::testing::TestParamInfo<CReadingCase> &info)
{
    return info.param.name;
}

// A message row of the view: its index in the room's rows and its top in the view.
struct CViewRow
{
    int row = -1;
    int top = 0;
};

bool IsText(const COM_CONTROL::CHATITEM *item)
{
    return item->mKind == COM_CONTROL::CHATKIND_RECEIVE_TEXT || item->mKind == COM_CONTROL::CHATKIND_SEND_TEXT;
}

// The messages the view shows now, top down; a text the room does not hold has row -1.
QList<CViewRow> ViewRows(DLG_UI::CChatDlg *chat, const QHash<QString, int> &rowOf)
{
    const COM_CONTROL::CChatViewModel &model = chat->ChatView()->Model();
    const int top = model.GetPaintPos();
    const int bottom = top + model.ClientHeight();
    const int count = model.GetItemCount();
    QList<CViewRow> rows;
    for (int i = std::max(model.FirstVisibleItem(top, nullptr) - 1, 0); i < count && model.GetmItemHight(i) < bottom;
         ++i) {
        const int next = i + 1 < count ? model.GetmItemHight(i + 1) : model.GetTotalHeight();
        const COM_CONTROL::CHATITEM *item = model.GetItem(i);
        if (next > top && IsText(item))
            rows.append({rowOf.value(Full(item), -1), model.GetmItemHight(i) - top});
    }
    return rows;
}

// The first and last room row the view shows, which are to be one stretch of
// the room's rows in their order; else what is wrong.
QString ViewSpan(DLG_UI::CChatDlg *chat, const QHash<QString, int> &rowOf, int &low, int &high)
{
    const QList<CViewRow> rows = ViewRows(chat, rowOf);
    if (rows.isEmpty())
        return QStringLiteral("the view shows no message");
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows[i].row < 0 || (i > 0 && rows[i].row != rows[i - 1].row + 1))
            return QStringLiteral("the view shows rows %1 after %2").arg(rows[i].row).arg(i > 0 ? rows[i - 1].row : -1);
    }
    low = rows.first().row;
    high = rows.last().row;
    return {};
}

// The window's messages are to be one stretch of the room's rows, each once
// (the texts in except aside).
QString HeldFault(DLG_UI::CChatDlg *chat, const QHash<QString, int> &rowOf, const QStringList &except = {})
{
    int previous = -1;
    for (const QString &text : HeldTexts(chat)) {
        if (except.contains(text))
            continue;
        const int row = rowOf.value(text, -1);
        if (row < 0 || (previous >= 0 && row != previous + 1))
            return QStringLiteral("the window holds row %1 after row %2").arg(row).arg(previous);
        previous = row;
    }
    return {};
}

::testing::AssertionResult NoFault(const QString &fault)
{
    if (fault.isEmpty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << fault.toStdString();
}

} // namespace

class HistoryReadingsFixture : public HistoryPagesFixture, public ::testing::WithParamInterface<CReadingCase>
{
protected:
    // The peer up, paging the case's way, and minjun's messages in the room
    // before alice signs in.
    bool BuildRoom(int count, const QString &prefix, int chars = 0)
    {
        if (!StartPeer())
            return false;
        m_bPeerUp = true;
        return Ok(QStringLiteral("historyreading %1").arg(QLatin1String(GetParam().reading)))
               && MinjunSays(count, prefix, chars);
    }

    // The room's messages as the server stored them, oldest first.
    QStringList RoomTexts()
    {
        QStringList texts;
        for (const QString &line : m_peer.Control(QStringLiteral("rows %1").arg(QLatin1String(kPagesRoomKey)))) {
            const QStringList words = line.split(u' ');
            if (words.size() == 6 && words[0] == u"W" && words[1] == u"TALK")
                texts.append(QString::fromUtf8(QByteArray::fromBase64(words[5].toLatin1())));
        }
        return texts;
    }

    static QHash<QString, int> RowsByText(const QStringList &texts)
    {
        QHash<QString, int> rowOf;
        for (int i = 0; i < texts.size(); ++i)
            rowOf.insert(texts[i], i);
        return rowOf;
    }

    // Older pages at the top, a wheel turn over the top at a time, until
    // the newest rows left memory.
    bool ReadUpUntilNewestLeft(DLG_UI::CChatDlg *chat)
    {
        const QString older = QStringLiteral("SORT=\"DESC\"");
        for (int jump = 0; jump < kMostJumps && !chat->ChatView()->Model().NewerLeft(); ++jump) {
            const int asked = CountReceived(QLatin1String(kPagesAliceKey), older);
            WheelToTop(chat);
            QCoreApplication::sendPostedEvents(); // the window hears the top was reached
            if (!kctest::WaitFor([&] { return CountReceived(QLatin1String(kPagesAliceKey), older) > asked; },
                                 kPagesLimitMs)
                || !kctest::WaitFor([&] { return chat->HistoryQuiet(); }, kPagesLimitMs) || chat->mHistoryEnd == 1)
                return false;
        }
        return chat->ChatView()->Model().NewerLeft();
    }

    // The wheel turned a step at a time, up to the room's first message or
    // down to its last, each answer waited for where a turn asked for one:
    // the view moves on without a gap and shows each message once on the
    // way, and the window holds one stretch of the room's rows. What went
    // wrong, or nothing.
    QString WheelThrough(DLG_UI::CChatDlg *chat, const QHash<QString, int> &rowOf, bool up)
    {
        const COM_CONTROL::CChatViewModel &model = chat->ChatView()->Model();
        const int last = int(rowOf.size()) - 1;
        int low = 0;
        int high = 0;
        QString fault = ViewSpan(chat, rowOf, low, high);
        for (int turn = 0; turn < kMostTurns && fault.isEmpty(); ++turn) {
            if ((up ? low == 0 : high == last) && chat->HistoryQuiet())
                return {};
            TurnWheel(chat, up ? kWheelUp : -kWheelUp);
            // The window hears the top or the end was reached (its messages
            // alone: the view is painted while an answer is waited for).
            QCoreApplication::sendPostedEvents(chat->MessagePort());
            if (!chat->HistoryQuiet()) {
                if (!kctest::WaitFor([&] { return chat->HistoryQuiet(); }, kPagesLimitMs))
                    return QStringLiteral("a page did not come");
                m_nMostItems = std::max(m_nMostItems, model.GetItemCount());
                m_bNewestLeft = m_bNewestLeft || model.NewerLeft();
                fault = HeldFault(chat, rowOf);
            }
            int nowLow = 0;
            int nowHigh = 0;
            if (fault.isEmpty())
                fault = ViewSpan(chat, rowOf, nowLow, nowHigh);
            // The view goes one way, and the rows it brings in join those it showed.
            if (fault.isEmpty() && up && (nowLow > low || nowHigh > high || nowHigh < low - 1))
                fault = QStringLiteral("going up, the view went from rows %1-%2 to %3-%4")
                            .arg(low)
                            .arg(high)
                            .arg(nowLow)
                            .arg(nowHigh);
            if (fault.isEmpty() && !up && (nowLow < low || nowHigh < high || nowLow > high + 1))
                fault = QStringLiteral("going down, the view went from rows %1-%2 to %3-%4")
                            .arg(low)
                            .arg(high)
                            .arg(nowLow)
                            .arg(nowHigh);
            low = nowLow;
            high = nowHigh;
        }
        return fault.isEmpty() ? QStringLiteral("the wheel did not get there") : fault;
    }

    int m_nMostItems = 0;
    bool m_bNewestLeft = false;
};

// A suite each, so that each runs within a suite's time on a slow machine.
class WheelThroughTest : public HistoryReadingsFixture
{};

class ReadingDownTest : public HistoryReadingsFixture
{};

// A room of 1,500 long messages, more than twice what a window holds: the
// user turns the wheel a step at a time up to the room's first message and
// back down to its last. Every message comes into view once each way, in
// order; rows leave memory at the end away from the view and are read back.
TEST_P(WheelThroughTest, UpToTheFirstMessageAndBackShowsEachMessageOnceEachWay)
{
    ASSERT_TRUE(BuildRoom(kLongRows, QStringLiteral("long"), kLongChars));
    ASSERT_TRUE(SignIn()) << m_boxes.join(u'\n').toStdString();
    DLG_UI::CChatDlg *chat = ShowRoom();
    ASSERT_NE(chat, nullptr);
    const QStringList all = RoomTexts();
    ASSERT_TRUE(all.mid(all.size() - kLongRows) == Said(QStringLiteral("long"), kLongRows, kLongChars));
    const QHash<QString, int> rowOf = RowsByText(all);
    ASSERT_EQ(rowOf.size(), all.size());
    ASSERT_TRUE(kctest::WaitFor([&] { return chat->HistoryQuiet(); }, kPagesLimitMs));
    chat->ChatView()->viewport()->repaint(); // the first paint shows the end
    int low = 0;
    int high = 0;
    ASSERT_TRUE(NoFault(ViewSpan(chat, rowOf, low, high)));
    ASSERT_EQ(high, all.size() - 1);

    const QString up = WheelThrough(chat, rowOf, true);
    EXPECT_TRUE(up.isEmpty()) << "going up: " << up.toStdString();
    EXPECT_EQ(chat->mHistoryEnd, 1);
    EXPECT_TRUE(m_bNewestLeft);
    const QString down = WheelThrough(chat, rowOf, false);
    EXPECT_TRUE(down.isEmpty()) << "going down: " << down.toStdString();
    EXPECT_GT(rowOf.value(HeldTexts(chat).first()), 0); // the oldest rows left on the way down
    EXPECT_LE(m_nMostItems, COM_CONTROL::CChatViewModel::MAX_ITEMS);
    m_pOwner->Logout(1);
}

// Reading down after the newest rows left memory: the rows each answer
// writes below the view leave the view where it is while the user does not
// scroll (the first message it shows, at the same height).
TEST_P(ReadingDownTest, RowsReadBackBelowTheViewLeaveItWhereItIs)
{
    ASSERT_TRUE(BuildRoom(kShortRows, QStringLiteral("below")));
    ASSERT_TRUE(SignIn()) << m_boxes.join(u'\n').toStdString();
    DLG_UI::CChatDlg *chat = ShowRoom();
    ASSERT_NE(chat, nullptr);
    const QStringList all = RoomTexts();
    const QHash<QString, int> rowOf = RowsByText(all);
    ASSERT_TRUE(ReadUpUntilNewestLeft(chat));
    const COM_CONTROL::CChatViewModel &model = chat->ChatView()->Model();
    int answers = 0;
    for (int jump = 0; jump < kMostJumps && (model.NewerLeft() || !HeldTexts(chat).contains(all.last())); ++jump) {
        WheelToEnd(chat);
        const QList<CViewRow> before = ViewRows(chat, rowOf);
        ASSERT_FALSE(before.isEmpty());
        const QString newest = HeldTexts(chat).last();
        QString moved;
        QCoreApplication::sendPostedEvents(); // the window hears the end was reached
        ASSERT_TRUE(kctest::WaitFor(
            [&] {
                const QList<CViewRow> now = ViewRows(chat, rowOf);
                if (moved.isEmpty()
                    && (now.isEmpty() || now.first().row != before.first().row
                        || std::abs(now.first().top - before.first().top) > kMeasureDriftPx))
                    moved = QStringLiteral("row %1 at %2 became row %3 at %4")
                                .arg(before.first().row)
                                .arg(before.first().top)
                                .arg(now.isEmpty() ? -1 : now.first().row)
                                .arg(now.isEmpty() ? 0 : now.first().top);
                return chat->HistoryQuiet();
            },
            kPagesLimitMs));
        ASSERT_TRUE(moved.isEmpty()) << "reading down, jump " << jump << ": " << moved.toStdString();
        const QString fault = HeldFault(chat, rowOf);
        ASSERT_TRUE(fault.isEmpty()) << "reading down, jump " << jump << ": " << fault.toStdString();
        answers += HeldTexts(chat).last() != newest ? 1 : 0;
    }
    EXPECT_GE(answers, 1);
    EXPECT_FALSE(model.NewerLeft());
    EXPECT_TRUE(HeldTexts(chat).contains(all.last()));
    m_pOwner->Logout(1);
}

// The user writes while reading far up, the newest rows gone from memory:
// the own message shows at the end at once, and the rows between what the
// window held and it come before it, in order and once, as the user reads
// down.
TEST_P(ReadingDownTest, AMessageTypedFarUpComesAfterEveryRowBetween)
{
    ASSERT_TRUE(BuildRoom(kShortRows, QStringLiteral("farup")));
    ASSERT_TRUE(SignIn()) << m_boxes.join(u'\n').toStdString();
    DLG_UI::CChatDlg *chat = ShowRoom();
    ASSERT_NE(chat, nullptr);
    ASSERT_TRUE(ReadUpUntilNewestLeft(chat));
    const COM_CONTROL::CChatViewModel &model = chat->ChatView()->Model();
    const QString lastHeld = HeldTexts(chat).last();

    QWidget *editor = chat->Editor();
    ASSERT_TRUE(kctest::WaitFor([editor] { return editor->isEnabled(); }, kcshell::kSignInLimitMs));
    const QString mine = QStringLiteral("typed-far-up");
    editor->setFocus();
    QTest::keyClicks(editor, mine);
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(kctest::WaitFor([&] { return IndexOfText(chat, mine) >= 0; }, kPagesLimitMs));
    EXPECT_EQ(IndexOfText(chat, mine), model.GetItemCount() - 1) << Dump(chat).toStdString();
    // Stored, and the window told so.
    ASSERT_TRUE(kctest::WaitFor([&] { return RoomTexts().endsWith(mine); }, kPagesLimitMs));
    ASSERT_TRUE(kctest::WaitFor(
        [&] {
            const int at = IndexOfText(chat, mine);
            return at >= 0 && model.GetItem(at)->mNumber.has_value() && chat->HistoryQuiet();
        },
        kPagesLimitMs));
    const QStringList all = RoomTexts();
    const QHash<QString, int> rowOf = RowsByText(all);
    ASSERT_TRUE(NoFault(HeldFault(chat, rowOf, {mine})));
    ASSERT_TRUE(HeldTexts(chat).last() == mine);

    // Read down: the rows between come before the own message, one stretch.
    for (int jump = 0; jump < kMostJumps && HeldFault(chat, rowOf) != QString(); ++jump) {
        WheelToEnd(chat);
        QCoreApplication::sendPostedEvents(); // the window hears the end was reached
        ASSERT_TRUE(kctest::WaitFor([&] { return chat->HistoryQuiet(); }, kPagesLimitMs));
        ASSERT_TRUE(NoFault(HeldFault(chat, rowOf, {mine}))) << "reading down, jump " << jump;
        ASSERT_TRUE(HeldTexts(chat).last() == mine) << "reading down, jump " << jump;
    }
    EXPECT_TRUE(NoFault(HeldFault(chat, rowOf))) << Dump(chat).toStdString();
    const QStringList between = all.mid(all.indexOf(lastHeld));
    const QStringList faults = Faults(chat, between);
    EXPECT_TRUE(faults.isEmpty()) << faults.size() << " faults, first: " << faults.mid(0, 10).join(u'\n').toStdString();
    EXPECT_TRUE(HeldTexts(chat).last() == mine);
    EXPECT_FALSE(model.NewerLeft());
    m_pOwner->Logout(1);
}

INSTANTIATE_TEST_SUITE_P(Readings, WheelThroughTest, ::testing::ValuesIn(kReadings), ReadingName);
INSTANTIATE_TEST_SUITE_P(Readings, ReadingDownTest, ::testing::ValuesIn(kReadings), ReadingName);

} // namespace kchistory
