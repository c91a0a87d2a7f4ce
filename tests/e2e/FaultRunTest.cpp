// The signed-in client against a server that fails under it: its connection
// reset, its replies stalled and then the connection reset, the server killed
// and started again over the same data. Between the faults the user types into
// a chat window, and colleagues write to that room and to one without a window,
// live and while the client is away. In the end every own text the window
// shows is held against the room's log on the server: a stored text is shown
// once and confirmed, a text the server never got is shown once and failed,
// and none is stored or shown twice; every colleague's text is shown once in
// the open window or counted once in the talk list's unread mark.
// KESTRUN_FAULTS sets how many faults a run makes.
#include "shell/ShellTestUtil.h"

#include "chat/ChatDlg.h"
#include "chat/QChatView.h"
#include "contacts/ListTalkBox.h"
#include "shell/ProgramWiring.h"
#include "tests/common/StallDetector.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <cstdio>

namespace {

constexpr char kFaultRunUserId[] = "alice";
constexpr char kFaultRunPassword[] = "demo";
constexpr char kOwnKey[] = "u101";        // alice's key in the demo data
constexpr char kFaultRunRoomKey[] = "r1"; // alice's one-to-one room with minjun
constexpr char kPartnerKey[] = "u102";    // minjun, who writes to the open room
constexpr char kGroupKey[] = "r2";        // alice's group room, never opened in a window
constexpr char kMemberKey[] = "u201";     // a member of it, who writes there
constexpr int kDefaultFaults = 24;        // a run within a minute; KESTRUN_FAULTS asks for another count
constexpr quint32 kDefaultSeed = 7;       // KESTRUN_FAULT_SEED varies the run
constexpr int kStallMs = 150;             // replies held back before the connection is reset
constexpr int kDownMs = 300;              // a killed server stays away this long
constexpr int kFaultRunReconnectLimitMs = kctest::kHangMs; // a server back within the retries' longest wait
constexpr int kSettleLimitMs = kctest::kHangMs;            // echoes and the catch-up after the last fault
constexpr int kPeerLogTail = 2000;                         // bytes of the peer's log shown when it fails to start again
constexpr int kLogFields = 8;                              // TALK, number, time, user, font, format, size, text
// The faults come less than a second apart, so every session counts as
// failed and the reconnection's waits double up to their limit: shortened,
// they keep the run within a minute with the back-off still in the path.
constexpr UINT kFaultRunFirstRetryMs = 50;
constexpr UINT kFaultRunRetryLimitMs = 400;

enum class FaultKind { Reset, StallThenReset, KillAndRestart };
constexpr int kFaultKinds = 3;

// An own text as the window shows it.
struct CShownText
{
    int count = 0;
    int state = -1;
    QString number;
};

// An own text as the room's log holds it.
struct CStoredText
{
    int count = 0;
    QString number;
    QString time;
};

int FaultCount()
{
    bool ok = false;
    const int count = qEnvironmentVariableIntValue("KESTRUN_FAULTS", &ok);
    return ok && count > 0 ? count : kDefaultFaults;
}

quint32 FaultSeed()
{
    bool ok = false;
    const int seed = qEnvironmentVariableIntValue("KESTRUN_FAULT_SEED", &ok);
    return ok ? quint32(seed) : kDefaultSeed;
}

class FaultRunTest : public kcshell::CShellFixture
{
protected:
    void SetUp() override
    {
        CShellFixture::SetUp();
        WireProgram(); // the program's own factories and connection
        CQuillonDlg::SetReconnectTimes(
            CReconnectTimes{kFaultRunFirstRetryMs, kFaultRunRetryLimitMs, CReconnectTimes::kHealthySessionMs});
    }

    void TearDown() override
    {
        if (m_pOwner)
            m_pOwner->Logout(0); // the chat windows go with the session
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        g_MainData.m_pChatDlgFactory = nullptr;
        CQuillonDlg::SetReconnectTimes(CReconnectTimes{});
        CShellFixture::TearDown();
    }

    // Signs in and opens the room from the talk list, as the user does;
    // returns once the window has its first history page. Over TLS the
    // peer's certificate is accepted when asked.
    DLG_UI::CChatDlg *SignInAndOpenRoom(const QStringList &peerArguments = {})
    {
        if (!StartPeer(peerArguments))
            return nullptr;
        MakeOwner();
        TypeAndLogin(QLatin1String(kFaultRunUserId), QLatin1String(kFaultRunPassword));
        if (!WaitSignedIn())
            return nullptr;
        COM_CONTROL::CListTalkBox *list = m_pOwner->GetTalkList();
        if (!kctest::WaitFor([list] { return list->FindItem(QLatin1String(kFaultRunRoomKey)) != nullptr; },
                             kcshell::kSignInLimitMs))
            return nullptr;
        for (int line = 0; line < list->GetCount(); ++line) {
            if (list->GetItemDataPtr(line) == list->FindItem(QLatin1String(kFaultRunRoomKey)))
                list->SetCurSel(line);
        }
        list->OpenSelectedRoom();
        DLG_UI::CChatDlg *chat = nullptr;
        kctest::WaitFor(
            [&chat] {
                chat = dynamic_cast<DLG_UI::CChatDlg *>(g_MainData.GetChatDlg(QLatin1String(kFaultRunRoomKey),
                                                                              kChatShowAsSetting, kChatFindOnly,
                                                                              kChatDefaultSkin, kChatPlaceDefault));
                return chat && chat->isVisible() && chat->GetReady() == 1 && chat->Editor()->isEnabled();
            },
            kcshell::kSignInLimitMs);
        return chat && chat->GetReady() == 1 ? chat : nullptr;
    }

    // Types the text into the editor and sends it with Enter, without waiting
    // for the server.
    void Type(DLG_UI::CChatDlg *chat, const QString &text)
    {
        QWidget *editor = chat->Editor();
        editor->setFocus();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        m_typed.append(text);
    }

    // The peer's helper holds the event loop while it waits for an answer;
    // the stall detector leaves that wait out.
    bool Control(const QString &command)
    {
        const QStringList answer = m_peer.Control(command);
        return !answer.isEmpty() && answer.last().startsWith(QStringLiteral("OK"));
    }

    // A colleague writes, through the server, whether alice is connected or not.
    bool Say(const char *userKey, const char *roomKey, const QString &text)
    {
        const bool ok =
            Control(QStringLiteral("say %1 %2 %3").arg(QLatin1String(userKey), QLatin1String(roomKey), text));
        if (ok)
            (qstrcmp(roomKey, kFaultRunRoomKey) == 0 ? m_saidInWindow : m_saidInList).append(text);
        return ok;
    }

    // The colleague's texts in the open window, by text.
    static QHash<QString, int> Received(DLG_UI::CChatDlg *chat)
    {
        QHash<QString, int> received;
        const COM_CONTROL::CChatViewModel &model = chat->ChatView()->Model();
        for (int i = 0; i < model.GetItemCount(); ++i) {
            const COM_CONTROL::CHATITEM *item = model.GetItem(i);
            if (item->mKind == COM_CONTROL::CHATKIND_RECEIVE_TEXT)
                ++received[FullText(item)];
        }
        return received;
    }

    CListTalkBoxItem *GroupItem() const
    {
        COM_CONTROL::CListTalkBox *list = m_pOwner->GetTalkList();
        return list ? list->FindItem(QLatin1String(kGroupKey)) : nullptr;
    }

    // Every colleague's text reached alice once: in the window, or in the
    // talk list's unread count and last message of the room without one.
    bool ColleaguesReachedOnce(DLG_UI::CChatDlg *chat, int unreadBefore) const
    {
        const QHash<QString, int> received = Received(chat);
        for (const QString &text : m_saidInWindow) {
            if (received.value(text) != 1)
                return false;
        }
        const CListTalkBoxItem *item = GroupItem();
        if (m_saidInList.isEmpty())
            return true;
        return item && item->m_nUnread == unreadBefore + int(m_saidInList.size()) && item->m_bRead == 0
               && item->m_strMsg == m_saidInList.last()
               && !g_MainData.GetChatDlg(QLatin1String(kGroupKey), kChatShowAsSetting, kChatFindOnly, kChatDefaultSkin,
                                         kChatPlaceDefault);
    }

    void ExpectColleaguesReachedOnce(DLG_UI::CChatDlg *chat, int unreadBefore) const
    {
        const QHash<QString, int> received = Received(chat);
        for (const QString &text : m_saidInWindow)
            EXPECT_EQ(received.value(text), 1) << text.toStdString();
        const CListTalkBoxItem *item = GroupItem();
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->m_nUnread, unreadBefore + int(m_saidInList.size()));
        EXPECT_EQ(item->m_bRead, 0);
        if (!m_saidInList.isEmpty()) {
            EXPECT_EQ(item->m_strMsg, m_saidInList.last());
        }
    }

    // The owner signed in again since the attempt count stood at `attempts`.
    bool WaitSignedInAgain(int attempts, int limitMs)
    {
        return kctest::WaitFor(
            [&] { return m_pOwner->GetConnectAttempts() > attempts && m_pOwner->IsSessionUp() == 1; }, limitMs);
    }

    static QString FullText(const COM_CONTROL::CHATITEM *item)
    {
        return item->mCut == 1 ? item->mFullText : item->mText;
    }

    // The own texts of the window, by text.
    static QHash<QString, CShownText> Shown(DLG_UI::CChatDlg *chat)
    {
        QHash<QString, CShownText> shown;
        const COM_CONTROL::CChatViewModel &model = chat->ChatView()->Model();
        for (int i = 0; i < model.GetItemCount(); ++i) {
            const COM_CONTROL::CHATITEM *item = model.GetItem(i);
            if (item->mKind != COM_CONTROL::CHATKIND_SEND_TEXT)
                continue;
            CShownText &entry = shown[FullText(item)];
            ++entry.count;
            entry.state = item->mSendState;
            entry.number = ChatNumberText(item->mNumber);
        }
        return shown;
    }

    static int Waiting(DLG_UI::CChatDlg *chat)
    {
        int waiting = 0;
        for (const CShownText &entry : Shown(chat))
            waiting += entry.state == 0 ? 1 : 0;
        return waiting;
    }

    // The own texts the room's log on the server holds, by text.
    QHash<QString, CStoredText> Stored() const
    {
        QHash<QString, CStoredText> stored;
        QFile log(m_peer.DataDir() + QStringLiteral("/talk/") + QLatin1String(kFaultRunRoomKey)
                  + QStringLiteral(".log"));
        if (!log.open(QIODevice::ReadOnly))
            return stored;
        while (!log.atEnd()) {
            const QStringList fields = QString::fromUtf8(log.readLine()).chopped(1).split(u'\t');
            if (fields.size() != kLogFields || fields[0] != u"TALK" || fields[3] != QLatin1String(kOwnKey))
                continue;
            CStoredText &entry = stored[QString::fromUtf8(QByteArray::fromBase64(fields[7].toLatin1()))];
            ++entry.count;
            entry.number = fields[1];
            entry.time = fields[2];
        }
        return stored;
    }

    // Every text typed is shown once; stored once and confirmed with the
    // stored number, or not stored and failed.
    void ExpectWindowMatchesTheLog(DLG_UI::CChatDlg *chat, int &storedCount, int &failedCount)
    {
        const QHash<QString, CShownText> shown = Shown(chat);
        const QHash<QString, CStoredText> stored = Stored();
        storedCount = failedCount = 0;
        for (const QString &text : std::as_const(m_typed)) {
            const CShownText row = shown.value(text);
            const CStoredText copy = stored.value(text);
            EXPECT_EQ(row.count, 1) << text.toStdString();
            EXPECT_LE(copy.count, 1) << text.toStdString();
            if (copy.count > 0) {
                ++storedCount;
                EXPECT_EQ(row.state, 1) << text.toStdString() << " is stored as " << copy.number.toStdString() << " at "
                                        << copy.time.toStdString();
                EXPECT_EQ(row.number, copy.number) << text.toStdString();
            } else {
                ++failedCount;
                EXPECT_EQ(row.state, 2) << text.toStdString() << " was never stored";
            }
        }
        for (auto it = shown.cbegin(); it != shown.cend(); ++it) {
            if (!m_typed.contains(it.key()) && it.value().state != 1)
                ADD_FAILURE() << "an own text never typed here shows state " << it.value().state << ": "
                              << it.key().toStdString();
        }
    }

    QStringList m_typed;
    QStringList m_saidInWindow; // by minjun to the open room
    QStringList m_saidInList;   // by a group member to the room without a window
};

// A case of the tests below: its name and the one switch it turns on or off.
struct CSwitchCase
{
    const char *name;
    bool on;
};

void PrintTo(const CSwitchCase &c, std::ostream *out)
{
    *out << c.name;
}

std::string CaseName(const ::testing::TestParamInfo<CSwitchCase> &info)
{
    return info.param.name;
}

class FaultSwitchTest : public FaultRunTest, public ::testing::WithParamInterface<CSwitchCase>
{};

using FaultLostEchoTest = FaultSwitchTest;
using FaultRunWireTest = FaultSwitchTest;

} // namespace

// The echo of a message the server stored is held back, then the connection
// is reset: after the reconnection the window holds the message once,
// confirmed with the number the server gave it. Also when the server stored it
// in the same millisecond as the message confirmed before it.
TEST_P(FaultLostEchoTest, AStoredMessageWhoseEchoWentWithTheConnectionIsConfirmedOnce)
{
    const bool sameMillisecond = GetParam().on;
    DLG_UI::CChatDlg *chat = SignInAndOpenRoom();
    ASSERT_NE(chat, nullptr) << m_boxes.join(u'\n').toStdString();
    if (sameMillisecond) {
        ASSERT_TRUE(Control(QStringLiteral("freeze on")));
        Type(chat, QStringLiteral("Confirmed before the fault"));
        ASSERT_TRUE(kctest::WaitFor([&] { return Shown(chat).value(m_typed.last()).state == 1; }));
    }
    ASSERT_TRUE(Control(QStringLiteral("stall %1 on").arg(QLatin1String(kOwnKey))));
    Type(chat, QStringLiteral("Stored while the echo is held back"));
    ASSERT_TRUE(kctest::WaitFor([this] { return Stored().contains(m_typed.last()); }));
    EXPECT_EQ(Shown(chat).value(m_typed.last()).state, 0);
    const int attempts = m_pOwner->GetConnectAttempts();
    ASSERT_TRUE(Control(QStringLiteral("drop %1").arg(QLatin1String(kOwnKey))));
    ASSERT_TRUE(WaitSignedInAgain(attempts, kcshell::kSignInLimitMs));
    ASSERT_TRUE(kctest::WaitFor([chat] { return Waiting(chat) == 0; }, kSettleLimitMs));
    int stored = 0;
    int failed = 0;
    ExpectWindowMatchesTheLog(chat, stored, failed);
    EXPECT_EQ(stored, int(m_typed.size()));
    EXPECT_EQ(failed, 0);
}

INSTANTIATE_TEST_SUITE_P(Clocks, FaultLostEchoTest,
                         ::testing::Values(CSwitchCase{"RunningClock", false}, CSwitchCase{"SameMillisecond", true}),
                         CaseName);

// The run over a plain connection and over TLS (each reconnection a new handshake).
TEST_P(FaultRunWireTest, EveryOwnTextMatchesTheServersLogAfterResetsStallsAndRestarts)
{
    const bool tls = GetParam().on;
    DLG_UI::CChatDlg *chat = SignInAndOpenRoom(tls ? QStringList{QStringLiteral("--tls")} : QStringList{});
    ASSERT_NE(chat, nullptr) << m_boxes.join(u'\n').toStdString();
    kctest::StallDetector stalls;
    const int faults = FaultCount();
    QRandomGenerator random(FaultSeed());
    QList<qint64> reconnectMs[kFaultKinds];
    const QString own = QLatin1String(kOwnKey);
    ASSERT_NE(GroupItem(), nullptr);
    const int unreadBefore = GroupItem()->m_nUnread;
    for (int fault = 0; fault < faults; ++fault) {
        const FaultKind kind = FaultKind(fault % kFaultKinds);
        const QString prefix = QStringLiteral("Fault %1 ").arg(fault);
        // Typed on a live connection: each echo may or may not come before the fault.
        const int before = 1 + int(random.bounded(2));
        for (int i = 0; i < before; ++i)
            Type(chat, prefix + QStringLiteral("before %1").arg(i));
        // minjun writes on the live connection too (a live text to the group
        // room would open its window: that room hears only while alice is away).
        ASSERT_TRUE(Say(kPartnerKey, kFaultRunRoomKey, prefix + QStringLiteral("minjun live")));
        const int attempts = m_pOwner->GetConnectAttempts();
        QElapsedTimer down;
        switch (kind) {
        case FaultKind::Reset:
            down.start();
            ASSERT_TRUE(Control(QStringLiteral("drop ") + own)) << prefix.toStdString();
            break;
        case FaultKind::StallThenReset:
            ASSERT_TRUE(Control(QStringLiteral("stall %1 on").arg(own))) << prefix.toStdString();
            Type(chat, prefix + QStringLiteral("stalled")); // stored, its echo held back
            QTest::qWait(kStallMs);
            down.start();
            ASSERT_TRUE(Control(QStringLiteral("drop ") + own)) << prefix.toStdString();
            break;
        case FaultKind::KillAndRestart:
            down.start();
            m_peer.Kill();
            break;
        }
        // Typed at once (on a connection that may be gone already), or once
        // the client saw the connection go (then it waits for the sign-in).
        Type(chat, prefix + QStringLiteral("at once"));
        // Colleagues write while alice is away: her next connection comes a
        // retry interval after the reset at the earliest.
        if (kind != FaultKind::KillAndRestart) {
            ASSERT_TRUE(Say(kPartnerKey, kFaultRunRoomKey, prefix + QStringLiteral("minjun away")));
            ASSERT_TRUE(Say(kMemberKey, kGroupKey, prefix + QStringLiteral("group away")));
        }
        if (random.bounded(2) == 1) {
            ASSERT_TRUE(
                kctest::WaitFor([&] { return m_pOwner->GetConnectAttempts() > attempts; }, kFaultRunReconnectLimitMs))
                << prefix.toStdString();
            Type(chat, prefix + QStringLiteral("while away"));
        }
        if (kind == FaultKind::KillAndRestart) {
            QTest::qWait(kDownMs);
            const bool restarted = m_peer.Restart();
            ASSERT_TRUE(restarted) << prefix.toStdString() << "\n"
                                   << m_peer.Process().readAllStandardError().right(kPeerLogTail).toStdString();
            // alice may be back already: the text comes live or with the window's catch-up.
            ASSERT_TRUE(Say(kPartnerKey, kFaultRunRoomKey, prefix + QStringLiteral("minjun after restart")));
        }
        ASSERT_TRUE(WaitSignedInAgain(attempts, kFaultRunReconnectLimitMs)) << prefix.toStdString();
        reconnectMs[int(kind)].append(down.elapsed());
    }
    // Echoes and catch-ups still under way settle every text.
    EXPECT_TRUE(kctest::WaitFor([chat] { return Waiting(chat) == 0; }, kSettleLimitMs))
        << Waiting(chat) << " own texts still wait";
    int stored = 0;
    int failed = 0;
    ExpectWindowMatchesTheLog(chat, stored, failed);
    EXPECT_TRUE(kctest::WaitFor([&] { return ColleaguesReachedOnce(chat, unreadBefore); }, kSettleLimitMs));
    ExpectColleaguesReachedOnce(chat, unreadBefore);

    // The user sends every failed text again: then each is stored once and shown once, confirmed.
    QList<COM_CONTROL::CHATITEM *> failedItems;
    const COM_CONTROL::CChatViewModel &model = chat->ChatView()->Model();
    for (int i = 0; i < model.GetItemCount(); ++i) {
        if (model.GetItem(i)->mKind == COM_CONTROL::CHATKIND_SEND_TEXT && model.GetItem(i)->mSendState == 2)
            failedItems.append(model.GetItem(i));
    }
    for (COM_CONTROL::CHATITEM *item : std::as_const(failedItems)) {
        COM_CONTROL::LINK resend;
        resend.code = COM_CONTROL::LINKCODE_SEND_RETRY;
        resend.itemId = item->Id();
        chat->OnMessage(COM_CONTROL::UWM_CHATITEM_CLICK, reinterpret_cast<WPARAM>(&resend), 0);
    }
    EXPECT_TRUE(kctest::WaitFor([chat] { return Waiting(chat) == 0; }, kSettleLimitMs))
        << Waiting(chat) << " resent texts still wait";
    int storedAfterResend = 0;
    int failedAfterResend = 0;
    ExpectWindowMatchesTheLog(chat, storedAfterResend, failedAfterResend);
    EXPECT_EQ(storedAfterResend, int(m_typed.size()));

    // The figures: how long the client took to sign in again, from the fault
    // on, and the longest the user-interface thread went without a turn.
    const qint64 longestStall = stalls.LongestMs();
    const char *const kindNames[kFaultKinds] = {"reset", "stall then reset", "kill and restart"};
    QList<qint64> all;
    QString byKind;
    for (int kind = 0; kind < kFaultKinds; ++kind) {
        QList<qint64> &times = reconnectMs[kind];
        std::sort(times.begin(), times.end());
        all += times;
        if (!times.isEmpty())
            byKind += QStringLiteral("; %1 x%2: median %3 ms, at most %4 ms")
                          .arg(QLatin1String(kindNames[kind]))
                          .arg(times.size())
                          .arg(times.at(times.size() / 2))
                          .arg(times.last());
    }
    std::sort(all.begin(), all.end());
    const qint64 median = all.isEmpty() ? 0 : all.at(all.size() / 2);
    const qint64 longest = all.isEmpty() ? 0 : all.last();
    std::printf("faults %d, texts %lld: stored and confirmed %d, never stored and failed %d; colleagues' texts %lld "
                "in the window, %lld in the talk list; signed in again after median %lld ms, at most %lld ms%s; "
                "longest stall of the event loop (the test's own waits on the peer left out) %lld ms\n",
                faults, qlonglong(m_typed.size()), stored, failed, qlonglong(m_saidInWindow.size()),
                qlonglong(m_saidInList.size()), qlonglong(median), qlonglong(longest), qPrintable(byKind),
                qlonglong(longestStall));
    RecordProperty("reconnect_median_ms", int(median));
    RecordProperty("reconnect_max_ms", int(longest));
    RecordProperty("longest_stall_ms", int(longestStall));
    // Through every fault and reconnection the windows kept answering.
    EXPECT_LT(longestStall, kctest::kHangTurnMs) << stalls.LongestTurn().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Wires, FaultRunWireTest,
                         ::testing::Values(CSwitchCase{"Plain", false}, CSwitchCase{"Tls", true}), CaseName);
