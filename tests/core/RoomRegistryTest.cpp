// The owner of the room records: which record a room key finds, and when a
// record leaves, as lists show and drop rows and windows refer to rooms and
// let go, through a log-out. Each case is a script of steps:
//   add K T    a new record titled T under key K ("_" for an empty key)
//   key T K    record T's key becomes K (filled after it was added)
//   row T      a list shows record T; unrow T: it no longer does
//   win K      a new window refers to room K; close N: window N lets go
//   turn       the event loop turns; settle: the registry settles at once
//   logout     every record goes
// and the expectation is a list of K=T (the record key K finds, "-" for
// none), wN=T (what window N reads) and #n (records held).
#include "core/RoomRegistry.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHash>
#include <QStringList>

#include <memory>
#include <vector>

namespace {

struct CRegistryCase
{
    const char *what;
    const char *steps;
    const char *expect;
};

const CRegistryCase kCases[] = {
    {"an added record nobody takes leaves at the next turn", "add a 1; turn", "a=- #0"},
    {"an added record is found until then", "add a 1", "a=1 #1"},
    {"a row keeps the record and finds it", "add a 1; row 1; turn", "a=1 #1"},
    {"a row dropped with no window: the record goes", "add a 1; row 1; unrow 1; turn", "a=- #0"},
    {"taken out and put back in one turn, the record stays", "add a 1; row 1; unrow 1; row 1; settle", "a=1 #1"},
    {"removed from the list while a window refers to the room, it stays", "add a 1; row 1; win a; unrow 1; settle",
     "a=1 w0=1 #1"},
    {"and goes once the window lets go", "add a 1; row 1; win a; unrow 1; settle; close 0; settle", "a=- w0=- #0"},
    {"two windows of the room: kept until both let go", "add a 1; row 1; win a; win a; unrow 1; close 0; settle",
     "a=1 w1=1 #1"},
    {"a window of another room keeps nothing", "add a 1; row 1; win b; unrow 1; settle", "a=- w0=- #0"},
    {"a newer record shown for the room rebinds its window; the old one goes",
     "add a 1; row 1; win a; unrow 1; add a 2; row 2; settle", "a=2 w0=2 #1"},
    {"a newer record nobody shows leaves the window the one it has", "add a 1; win a; add a 2; settle", "a=1 w0=1 #1"},
    {"a newer record shown beside the old row: the newest shown is the room's",
     "add a 1; row 1; add a 2; row 2; win a; settle", "a=2 w0=2 #2"},
    {"a record filled after it was added is filed under its key once shown", "add _ 1; key 1 b; row 1; settle",
     "b=1 _=- #1"},
    {"log-out: every record goes at once, shown or referred to", "add a 1; row 1; win a; add b 2; row 2; logout",
     "a=- b=- w0=- #0"},
    {"a window from before a log-out lets go without touching the next session",
     "win a; logout; add a 1; row 1; win a; unrow 1; close 0; settle", "a=1 w0=- w1=1 #1"},
};

class RoomRegistryTest : public ::testing::TestWithParam<CRegistryCase>
{
protected:
    void SetUp() override { CRoomRegistry::Instance().Clear(); }
    void TearDown() override
    {
        m_windows.clear();
        CRoomRegistry::Instance().Clear();
    }

    static QString Key(const QString &word) { return word == u"_" ? QString() : word; }
    static QString Title(const CListTalkBoxItem *item) { return item ? item->m_strTitle : QStringLiteral("-"); }

    void Run(const QStringList &step)
    {
        CRoomRegistry &rooms = CRoomRegistry::Instance();
        const QString &op = step.at(0);
        if (op == u"add") {
            CListTalkBoxItem *item = rooms.Create(Key(step.at(1)));
            item->m_strTitle = step.at(2);
            m_records.insert(step.at(2), item);
        } else if (op == u"key") {
            m_records.value(step.at(1))->m_strRoomKey = Key(step.at(2));
        } else if (op == u"row") {
            rooms.HoldRow(m_records.value(step.at(1)));
        } else if (op == u"unrow") {
            rooms.ReleaseRow(m_records.value(step.at(1)));
        } else if (op == u"win") {
            m_windows.push_back(std::make_unique<CRoomRef>());
            m_windows.back()->Bind(Key(step.at(1)));
        } else if (op == u"close") {
            m_windows.at(step.at(1).toUInt())->Unbind();
        } else if (op == u"turn") {
            QCoreApplication::sendPostedEvents();
        } else if (op == u"settle") {
            rooms.Settle();
        } else if (op == u"logout") {
            rooms.Clear();
        } else {
            ADD_FAILURE() << "unknown step " << op.toStdString();
        }
    }

    void Check(const QString &expect) const
    {
        const CRoomRegistry &rooms = CRoomRegistry::Instance();
        const qsizetype eq = expect.indexOf(u'=');
        if (expect.startsWith(u'#')) {
            EXPECT_EQ(rooms.GetCount(), expect.mid(1).toInt());
        } else if (expect.startsWith(u'w')) {
            const uint window = expect.mid(1, eq - 1).toUInt();
            EXPECT_EQ(Title(m_windows.at(window)->Get()), expect.mid(eq + 1)) << expect.toStdString();
        } else {
            EXPECT_EQ(Title(rooms.Find(Key(expect.left(eq)))), expect.mid(eq + 1)) << expect.toStdString();
        }
    }

    // Only read while registered: a title names a record safely.
    QHash<QString, CListTalkBoxItem *> m_records;
    std::vector<std::unique_ptr<CRoomRef>> m_windows;
};

TEST_P(RoomRegistryTest, RecordsLeaveWhenNothingRefersToThem)
{
    const CRegistryCase &c = GetParam();
    for (const QString &step : QString::fromLatin1(c.steps).split(u';'))
        Run(step.trimmed().split(u' '));
    for (const QString &expect : QString::fromLatin1(c.expect).split(u' '))
        Check(expect);
}

INSTANTIATE_TEST_SUITE_P(Cases, RoomRegistryTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CRegistryCase> &info) {
                             return "Case" + std::to_string(info.index);
                         });

} // namespace
