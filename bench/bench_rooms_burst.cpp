// The running client's user-interface thread under many colleagues writing at
// once: the owner window signs in through the local peer on loopback (a
// generated organisation of 20,000 users), fifty rooms with one colleague each
// are open in their chat windows, and every colleague writes ten messages a
// second into their room in bursts of 20 seconds: 10,000 messages a burst, 500
// a second. Bursts with the message sound on and off take turns, three of
// each, in the same run. For each burst: every message shown once in its
// window, the session kept (no sign-in again), the longest single turn of this
// thread's event loop in CPU time of the thread (its own work, whatever the
// machine's load), and the thread's share of the wall time (its CPU time over
// the burst's wall time). A longest turn is a single sample: the goal rows give
// the median of the three bursts of a setting beside the goal, 100 ms, with
// the least and the most. The bursts with the sound off are the yardstick of
// those with it on: the same messages, without the sound.
//
// With --hold SECONDS the run is one long burst instead, sound on: the same
// fifty colleagues write for that long (300: five minutes, 150,000
// messages), while the windows hold no more than their bound. Every second
// the run notes every message each window holds, by its item, number and
// place; at the end it sets that beside what the peer stored of each room:
// each stored message shown in its room's window by exactly one item, with
// its number, every window in number order at every look and ending on the
// room's newest rows; and the process's resident memory after the burst.
#include "chat/ChatDlg.h"
#include "contacts/DlgMain.h"
#include "contacts/ListTalkBox.h"
#include "controls/VEdit.h"
#include "core/ChatWindowHost.h"
#include "core/MainData.h"
#include "core/MessengerConnection.h"
#include "peer/PeerProcess.h"
#include "shell/DlgLogin.h"
#include "shell/ProgramWiring.h"
#include "shell/QuillonDlg.h"

#include "BenchLoop.h"
#include "BenchRatio.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using benchloop::Spin;
using benchloop::ThreadCpuMs;

constexpr int kUsers = 20000;
constexpr int kDepartments = 1500;
// Rooms, each with alice and one colleague who writes into it.
constexpr int kRooms = 50;
// Messages a second of each colleague, and for how long in one burst.
constexpr int kPerSecond = 10;
constexpr int kSeconds = 20;
// Bursts of each sound setting: a longest turn is judged over several.
constexpr int kBursts = 3;
constexpr int kPerRoom = kPerSecond * kSeconds;
// A window's bound lets older rows leave memory; it still holds the whole of
// a burst after a trim, so that each burst is checked in its window.
static_assert(kPerRoom <= COM_CONTROL::CChatViewModel::MAX_ITEMS - COM_CONTROL::CChatViewModel::TRIM_STEP);
using benchratio::kGoalTurnMs;
// Bounds of the waits: the sign-in with its 20,000-user list, the windows
// made ready, and the messages written and shown after the writing ends.
constexpr int kSignInLimitMs = 180000;
constexpr int kReadyLimitMs = 120000;
constexpr int kShownAfterMs = 120000;
// How often the run looks whether every window has its messages: the look
// is the bench's work, not the client's, and is kept rare.
constexpr int kLookEveryMs = 1000;
// Time left after the windows opened for their own answers to settle.
constexpr int kSettleMs = 2000;
// The signed-in user of the peer's demo data.
constexpr char kOwnKey[] = "u101";
constexpr char kSoundFile[] = "message.wav";
constexpr BYTE kSoundOn = 1;
constexpr BYTE kSoundOff = 0;
// The long burst: its option, and the messages of a room it writes at most
// (the peer's bound of one paced writer's run).
constexpr char kHoldOption[] = "--hold";
constexpr int kMostHoldSeconds = 3600;
constexpr char kHoldPrefix[] = "hold";
// The peer's row of a room's history: W KIND NUMBER TIME USERKEY BASE64TEXT.
constexpr int kRowFields = 6;

// The CPU time of this thread in each turn of its event loop: the loop says
// when it is about to wait for more events once a turn, and the CPU time
// between two such moments is one turn's work (a wait costs none). Also the
// thread's CPU time in all, to set beside the wall time, and the turns whose
// own work passed the goal.
class CTurnMeter
{
public:
    CTurnMeter()
    {
        m_last = ThreadCpuMs();
        m_start = m_last;
        m_wall.start();
        m_connection = QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
                                        [this] { Tick(); });
    }
    void Stop()
    {
        Tick();
        QObject::disconnect(m_connection);
        m_wallMs = double(m_wall.nsecsElapsed()) / 1e6;
    }
    double LongestMs() const { return m_longest; }
    double TotalMs() const { return m_last - m_start; }
    double WallMs() const { return m_wallMs; }
    int Over(double ms) const
    {
        return int(std::count_if(m_turns.begin(), m_turns.end(), [ms](double turn) { return turn > ms; }));
    }

private:
    void Tick()
    {
        const double now = ThreadCpuMs();
        const double turn = now - m_last;
        m_longest = std::max(m_longest, turn);
        if (turn > 1)
            m_turns.push_back(turn);
        m_last = now;
    }
    QMetaObject::Connection m_connection;
    QElapsedTimer m_wall;
    std::vector<double> m_turns; // the turns of more than a millisecond
    double m_start = 0;
    double m_last = 0;
    double m_longest = 0;
    double m_wallMs = 0;
};

struct CPhase
{
    bool done = false;
    double longestMs = -1;
    double cpuMs = -1;
    double wallMs = -1;
    int overGoal = 0;
    int shownOnce = 0;
    int missing = 0;
    int doubled = 0;
    bool sessionKept = false;
    double Share() const { return wallMs > 0 ? cpuMs / wallMs : -1; }
};

// What one room's window showed of the long burst, look by look: the items
// each message was shown by, with the number each carried, and the looks
// that found the window out of number order.
struct CRoomLog
{
    QHash<QString, QSet<COM_CONTROL::ChatItemId>> items;
    QHash<QString, QString> numbers;
    int outOfOrder = 0;
    int mostHeld = 0;
};

struct CHoldFigures
{
    int stored = 0;
    int shownOnce = 0;
    int missing = 0;
    int doubled = 0;
    int wrongNumber = 0;
    int outOfOrder = 0;
    int endNotNewest = 0; // windows whose held rows are not the room's newest, in order
    int mostHeld = 0;
    qint64 residentKb = 0;
    bool sessionKept = false;
    double longestMs = -1;
    double cpuMs = -1;
    double wallMs = -1;
    bool Whole() const
    {
        return stored > 0 && missing + doubled + wrongNumber + outOfOrder + endNotNewest == 0 && sessionKept;
    }
};

// A field of /proc/self/status ("VmRSS:"), in kB; 0 where unread.
qint64 StatusKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

class CBurstRun
{
public:
    bool SignIn()
    {
        CQuillonDlg::SetMessageBoxFunction([](const QString &, const QString &, UINT) { return 1; });
        if (!m_peer.Start({QStringLiteral("--generate-users"), QString::number(kUsers), QStringLiteral("--departments"),
                           QString::number(kDepartments)})) {
            std::fprintf(stderr, "the peer did not start\n");
            return false;
        }
        // The rooms exist before the sign-in: its room list brings them.
        for (int i = 0; i < kRooms; ++i) {
            const QString colleague = QStringLiteral("gu%1").arg(i, 6, 10, QLatin1Char('0'));
            const QStringList made =
                m_peer.Control(QStringLiteral("emptyroom %1 %2").arg(QLatin1String(kOwnKey), colleague));
            if (made.isEmpty() || !made.last().startsWith(QStringLiteral("OK "))) {
                std::fprintf(stderr, "room %d was not made\n", i);
                return false;
            }
            m_rooms.append(made.last().mid(3));
            m_colleagues.append(colleague);
        }
        m_pOwner = std::make_unique<CQuillonDlg>();
        m_pOwner->OnInitDialog();
        m_pOwner->show();
        DLG_UI::CDlgLogin *login = m_pOwner->GetLoginDlg();
        if (!Spin([login] { return !login->IsFetching(); }, kSignInLimitMs))
            return false;
        login->ServerEdit()->setText(QStringLiteral("127.0.0.1:%1").arg(m_peer.Port("http")));
        login->IdEdit()->setText(QStringLiteral("alice"));
        login->PasswordEdit()->setText(QStringLiteral("demo"));
        login->OnLogin();
        const bool signedIn = Spin(
            [this] {
                return m_pOwner->GetMainPanel() && m_pOwner->GetMainPanel()->isVisible()
                       && g_MainData.m_arrUsers.GetCount() >= kUsers && m_pOwner->GetTalkList()
                       && std::all_of(m_rooms.begin(), m_rooms.end(), [this](const QString &room) {
                              return m_pOwner->GetTalkList()->FindItem(room) != nullptr;
                          });
            },
            kSignInLimitMs);
        if (!signedIn || g_MainData.m_MyInfo.m_strKey != QLatin1String(kOwnKey)) {
            std::fprintf(stderr, "the sign-in did not complete with its rooms\n");
            return false;
        }
        for (const QString &room : m_rooms) {
            auto *chat = dynamic_cast<DLG_UI::CChatDlg *>(g_MainData.GetChatDlg(
                room, kChatShowInFront, kChatCreateIfMissing, kChatDefaultSkin, kChatPlaceDefault));
            if (!chat)
                return false;
            m_windows.push_back(chat);
        }
        if (!Spin(
                [this] {
                    return std::all_of(m_windows.begin(), m_windows.end(), [](auto *w) { return w->GetReady() == 1; });
                },
                kReadyLimitMs)) {
            std::fprintf(stderr, "the chat windows did not become ready\n");
            return false;
        }
        QElapsedTimer settle;
        settle.start();
        Spin([&settle] { return settle.elapsed() > kSettleMs; }, kSettleMs * 2);
        return true;
    }

    // The colleagues write for a minute with the sound as given; the phase's
    // messages carry its own prefix.
    CPhase Run(BYTE sound, const QString &prefix)
    {
        CPhase phase;
        g_MainData.m_Setting.m_bSound = sound;
        g_MainData.m_Setting.m_strAlarmSound2 = m_home + u'/' + QLatin1String(kSoundFile);
        const QStringList before = OwnSessions();
        CTurnMeter turns;
        if (!StartWriting(kSeconds, prefix))
            return phase;
        // Every window holds all of its room's messages of the burst once
        // they are all in (how often each is shown is counted after the
        // meter stopped).
        QElapsedTimer look;
        look.start();
        const bool allIn = Spin(
            [&] {
                if (look.elapsed() < kLookEveryMs)
                    return false;
                look.restart();
                for (int i = 0; i < kRooms; ++i) {
                    if (!HoldsBurst(i, prefix))
                        return false;
                }
                return true;
            },
            kSeconds * 1000 + kShownAfterMs);
        turns.Stop();
        phase.longestMs = turns.LongestMs();
        phase.cpuMs = turns.TotalMs();
        phase.wallMs = turns.WallMs();
        phase.overGoal = turns.Over(kGoalTurnMs);
        if (!allIn)
            std::fprintf(stderr, "not every message came within the time\n");
        CountShown(prefix, phase);
        phase.sessionKept = m_pOwner->IsSessionUp() == 1 && OwnSessions() == before && before.size() == 1;
        phase.done = true;
        return phase;
    }

    // Each room's colleague starts writing kPerSecond messages a second for
    // the seconds, each text starting with the prefix.
    bool StartWriting(int seconds, const QString &prefix)
    {
        QString command = QStringLiteral("sayrate %1 %2 %3").arg(kPerSecond).arg(seconds).arg(prefix);
        for (int i = 0; i < kRooms; ++i)
            command += u' ' + m_rooms[i] + u':' + m_colleagues[i];
        const QStringList started = m_peer.Control(command);
        if (started.isEmpty() || !started.last().startsWith(QStringLiteral("OK"))) {
            std::fprintf(stderr, "the colleagues did not start writing\n");
            return false;
        }
        return true;
    }

    // The colleagues write for seconds with the sound on; every look notes
    // what each window holds, and the end sets it beside the peer's rows.
    CHoldFigures Hold(int seconds)
    {
        CHoldFigures figures;
        g_MainData.m_Setting.m_bSound = kSoundOn;
        g_MainData.m_Setting.m_strAlarmSound2 = m_home + u'/' + QLatin1String(kSoundFile);
        const QStringList before = OwnSessions();
        const int perRoom = kPerSecond * seconds;
        const QString prefix = QLatin1String(kHoldPrefix);
        std::vector<CRoomLog> logs(static_cast<size_t>(kRooms));
        CTurnMeter turns;
        if (!StartWriting(seconds, prefix))
            return figures;
        QElapsedTimer look;
        look.start();
        const bool allIn = Spin(
            [&] {
                if (look.elapsed() < kLookEveryMs)
                    return false;
                look.restart();
                bool all = true;
                for (int i = 0; i < kRooms; ++i) {
                    Look(i, prefix, logs[size_t(i)]);
                    const QString last = prefix + u'-' + QString::number(i) + u'-' + QString::number(perRoom);
                    all = all && logs[size_t(i)].items.contains(last);
                }
                return all;
            },
            seconds * 1000 + kShownAfterMs);
        turns.Stop();
        for (int i = 0; i < kRooms; ++i)
            Look(i, prefix, logs[size_t(i)]);
        if (!allIn)
            std::fprintf(stderr, "not every message came within the time\n");
        figures.longestMs = turns.LongestMs();
        figures.cpuMs = turns.TotalMs();
        figures.wallMs = turns.WallMs();
        figures.residentKb = StatusKb("VmRSS:");
        for (int i = 0; i < kRooms; ++i)
            Compare(i, prefix, logs[size_t(i)], figures);
        figures.sessionKept = m_pOwner->IsSessionUp() == 1 && OwnSessions() == before && before.size() == 1;
        return figures;
    }

    void End()
    {
        g_MainData.DeleteAllChatDlgs();
        m_pOwner.reset();
        m_peer.Stop();
    }

    QString m_home;

private:
    QStringList OwnSessions()
    {
        QStringList sessions;
        for (const QString &line : m_peer.Control(QStringLiteral("sessions"))) {
            if (line.contains(QStringLiteral("user=") + QLatin1String(kOwnKey)))
                sessions.append(line.section(u' ', 1, 1));
        }
        return sessions;
    }

    // One look at a window: the burst's messages it holds, and whether their
    // numbers rise from item to item.
    void Look(int room, const QString &prefix, CRoomLog &log) const
    {
        const COM_CONTROL::CChatViewModel &model = m_windows[size_t(room)]->ChatView()->Model();
        log.mostHeld = std::max(log.mostHeld, model.GetItemCount());
        int previous = 0;
        bool ordered = true;
        for (int at = 0; at < model.GetItemCount(); ++at) {
            const COM_CONTROL::CHATITEM *item = model.GetItem(at);
            const int number = item->mNumber.value_or(0);
            if (number > 0) {
                ordered = ordered && number > previous;
                previous = number;
            }
            if (!item->mText.startsWith(prefix))
                continue;
            log.items[item->mText].insert(item->Id());
            QString &seen = log.numbers[item->mText];
            const QString itemNumber = ChatNumberText(item->mNumber);
            if (seen.isEmpty())
                seen = itemNumber;
            else if (seen != itemNumber)
                seen = QStringLiteral("changed");
        }
        log.outOfOrder += ordered ? 0 : 1;
    }

    // The room's stored messages of the burst beside what its window showed.
    void Compare(int room, const QString &prefix, const CRoomLog &log, CHoldFigures &figures)
    {
        QStringList storedTexts;
        for (const QString &line : m_peer.Control(QStringLiteral("rows ") + m_rooms[room])) {
            const QStringList fields = line.split(u' ');
            if (fields.size() != kRowFields || fields[0] != u"W" || fields[1] != u"TALK")
                continue;
            const QString text = QString::fromUtf8(QByteArray::fromBase64(fields[5].toLatin1()));
            if (!text.startsWith(prefix))
                continue;
            storedTexts.append(text);
            figures.stored += 1;
            const qsizetype items = log.items.value(text).size();
            figures.shownOnce += items == 1 ? 1 : 0;
            figures.missing += items == 0 ? 1 : 0;
            figures.doubled += items > 1 ? 1 : 0;
            figures.wrongNumber += items > 0 && log.numbers.value(text) != fields[2] ? 1 : 0;
        }
        figures.outOfOrder += log.outOfOrder;
        figures.mostHeld = std::max(figures.mostHeld, log.mostHeld);
        // The window ends on the room's newest rows, in the stored order.
        QStringList held;
        const COM_CONTROL::CChatViewModel &model = m_windows[size_t(room)]->ChatView()->Model();
        for (int at = 0; at < model.GetItemCount(); ++at) {
            if (model.GetItem(at)->mText.startsWith(prefix))
                held.append(model.GetItem(at)->mText);
        }
        figures.endNotNewest += held.isEmpty() || storedTexts.mid(storedTexts.size() - held.size()) != held ? 1 : 0;
    }

    // Whether a room's window holds every message of the burst: its newest
    // item is the burst's last message (looked at first, as it costs
    // nothing), and none of the burst's numbers is missing from its items.
    bool HoldsBurst(int room, const QString &prefix) const
    {
        const COM_CONTROL::CChatViewModel &model = m_windows[size_t(room)]->ChatView()->Model();
        const QString own = prefix + u'-' + QString::number(room) + u'-';
        const int count = model.GetItemCount();
        if (count == 0 || model.GetItem(count - 1)->mText != own + QString::number(kPerRoom))
            return false;
        std::vector<bool> held(size_t(kPerRoom) + 1, false);
        int distinct = 0;
        for (int at = 0; at < count; ++at) {
            const QString &text = model.GetItem(at)->mText;
            if (!text.startsWith(own))
                continue;
            const int number = QStringView(text).mid(own.size()).toInt();
            if (number >= 1 && number <= kPerRoom && !held[size_t(number)]) {
                held[size_t(number)] = true;
                ++distinct;
            }
        }
        return distinct == kPerRoom;
    }

    void CountShown(const QString &prefix, CPhase &phase) const
    {
        for (int i = 0; i < kRooms; ++i) {
            QHash<QString, int> shown;
            const COM_CONTROL::CChatViewModel &model = m_windows[size_t(i)]->ChatView()->Model();
            for (int at = 0; at < model.GetItemCount(); ++at)
                shown[model.GetItem(at)->mText] += 1;
            for (int n = 1; n <= kPerRoom; ++n) {
                const int times = shown.value(prefix + u'-' + QString::number(i) + u'-' + QString::number(n));
                phase.shownOnce += times == 1 ? 1 : 0;
                phase.missing += times == 0 ? 1 : 0;
                phase.doubled += times > 1 ? 1 : 0;
            }
        }
    }

    kcpeer::CPeerProcess m_peer;
    std::unique_ptr<CQuillonDlg> m_pOwner;
    QStringList m_rooms;
    QStringList m_colleagues;
    std::vector<DLG_UI::CChatDlg *> m_windows;
};

void PrintPhase(const char *sound, int burst, const CPhase &phase)
{
    std::printf("sound %s, burst %d: %d of %d messages shown once, %d missing, %d shown more than once; session %s\n",
                sound, burst, phase.shownOnce, kRooms * kPerRoom, phase.missing, phase.doubled,
                phase.sessionKept ? "kept" : "DROPPED");
    std::printf("sound %s, burst %d: UI thread %.0f ms of CPU in %.0f ms (%.1f%%), longest turn %.1f ms, %d turns over "
                "%.0f ms\n",
                sound, burst, phase.cpuMs, phase.wallMs, phase.Share() * 100, phase.longestMs, phase.overGoal,
                kGoalTurnMs);
}

bool Whole(const CPhase &phase)
{
    return phase.done && phase.missing + phase.doubled == 0 && phase.sessionKept;
}

void PrintHold(int seconds, const CHoldFigures &f)
{
    std::printf("hold %d s, sound on: %d messages stored, %d shown once, %d missing, %d shown more than once, %d "
                "with another number, %d looks out of number order, %d windows not ending on their newest rows; "
                "session %s\n",
                seconds, f.stored, f.shownOnce, f.missing, f.doubled, f.wrongNumber, f.outOfOrder, f.endNotNewest,
                f.sessionKept ? "kept" : "DROPPED");
    std::printf("hold %d s: most items one window held %d (bound %d); resident memory after the burst %lld kB\n",
                seconds, f.mostHeld, COM_CONTROL::CChatViewModel::MAX_ITEMS, static_cast<long long>(f.residentKb));
    std::printf("hold %d s: UI thread %.0f ms of CPU in %.0f ms, longest turn %.1f ms\n", seconds, f.cpuMs, f.wallMs,
                f.longestMs);
}

// The seconds of --hold SECONDS, 0 without it, -1 when it is wrong.
int HoldSeconds(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], kHoldOption) != 0)
            continue;
        const int seconds = i + 1 < argc ? std::atoi(argv[i + 1]) : 0;
        return seconds > 0 && seconds <= kMostHoldSeconds ? seconds : -1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("KESTRUN_HOME", home.path().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const int holdSeconds = HoldSeconds(argc, argv);
    if (holdSeconds < 0) {
        std::fprintf(stderr, "usage: bench_rooms_burst [--hold SECONDS (1 to %d)]\n", kMostHoldSeconds);
        return 2;
    }
    QApplication app(argc, argv);
    benchratio::TraceOff();
    // The client as the program puts it together, sound player included.
    WireProgram();
    int status = 1;
    {
        CBurstRun run;
        run.m_home = home.path();
        // A short sound file: whatever the machine's player does with it.
        QFile sound(home.path() + u'/' + QLatin1String(kSoundFile));
        if (sound.open(QIODevice::WriteOnly))
            sound.write(QByteArray(44, '\0'));
        sound.close();
        if (holdSeconds > 0 && run.SignIn()) {
            const CHoldFigures figures = run.Hold(holdSeconds);
            PrintHold(holdSeconds, figures);
            status = figures.Whole() ? 0 : 1;
        } else if (holdSeconds == 0 && run.SignIn()) {
            std::vector<CPhase> on;
            std::vector<CPhase> off;
            // The settings take turns, so that neither has all the early or
            // all the late bursts (the transcripts grow through the run).
            for (int burst = 1; burst <= kBursts; ++burst) {
                on.push_back(run.Run(kSoundOn, QStringLiteral("on%1").arg(burst)));
                off.push_back(run.Run(kSoundOff, QStringLiteral("off%1").arg(burst)));
            }
            std::vector<double> onLongest;
            std::vector<double> offLongest;
            std::vector<double> onShare;
            std::vector<double> offShare;
            bool whole = true;
            for (int burst = 1; burst <= kBursts; ++burst) {
                const CPhase &a = on[size_t(burst - 1)];
                const CPhase &b = off[size_t(burst - 1)];
                PrintPhase("on", burst, a);
                PrintPhase("off", burst, b);
                onLongest.push_back(a.longestMs);
                offLongest.push_back(b.longestMs);
                onShare.push_back(a.Share() * 100);
                offShare.push_back(b.Share() * 100);
                whole = whole && Whole(a) && Whole(b);
            }
            const std::string load =
                "50 rooms at 10 messages a second each, 3 bursts of 20 s per setting, in open windows";
            benchratio::PrintSpreadGoal(
                ("GOAL longest UI-thread event-loop turn, " + load + ", sound on, thread CPU (ratio >= 1.00)").c_str(),
                onLongest, kGoalTurnMs, "ms");
            benchratio::PrintSpreadGoal(
                ("GOAL longest UI-thread event-loop turn, " + load + ", sound off, thread CPU (ratio >= 1.00)").c_str(),
                offLongest, kGoalTurnMs, "ms");
            benchratio::PrintSpreadResult(("longest UI-thread turn, " + load + ", sound on vs sound off").c_str(),
                                          onLongest, offLongest, 1, "ms");
            benchratio::PrintSpreadResult(
                ("UI-thread share of the wall time, " + load + ", sound on vs sound off").c_str(), onShare, offShare, 1,
                "%");
            status = whole ? 0 : 1;
        }
        run.End();
    }
    CMainData::Destroy();
    return status;
}
