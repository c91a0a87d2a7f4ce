// The running client's user-interface thread over a stream of keep-alive
// answers for 20,000 users: the owner window signs in through the local peer
// on loopback (a generated organisation of 20,000 users) over TLS, as the demo
// and a deployment do, the peer's certificate accepted once before (as the
// certificate question's "Yes" leaves it), to an organisation at work: every
// user is signed in when the client signs in, and the sign-in's own presence
// list says so (were they all signed out, the first answer would be the one
// that brings 20,000 users online, a job no later answer of the stream does).
// Then the peer sends one LIVE answer at a time, each turning every user's
// presence, the first as every later one. Per answer,
// the CPU time of this (the user-interface) thread from the moment the peer has
// sent it until the organisation tree has repainted what it changed: the
// socket read, the frame's decipher, the parse and dispatch of the owner, the
// file log's entry, the applier's queued apply (the presence list itself is
// read on a worker), the recount of the groups and the tree's repaint. The
// organisation has 1,500 departments. Each sign-in (the presence list it asks
// for itself among its work) is followed by two streams of answers, one with
// the file log on (as the bundled server description asks) and one with it
// off: the first answer after the sign-in, the first of the process, is the
// first of the stream timed first, and the median and the worst of the steady
// ones come from both. Each figure is one sample of a sign-in, so the client
// signs in ten times, each time in a fresh process, half of them timing the
// log on first and half the log off; each figure is the median of its
// sign-ins beside the goal, 5 ms, the least and the most of them beside it;
// with the events that took the time of each stream's first, worst and median
// answer and the page faults they took, and beside a yardstick of the
// same run: an answer of the same users and size parsed from its bytes by a
// plain parser, its list split and each user found in a hash. Also the
// resident memory once signed in, before any call (the call library is not
// loaded yet), beside its goal, 85 MB.
// And the sign-in itself: the longest single turn of this thread's event loop
// from the login until the trees are shown, in CPU time of the thread (the
// turn's own work, whatever the machine's load), beside the goal, 100 ms,
// and beside the whole sign-in's CPU time on this thread, the work the
// turns share. Then the answer that brings every user online at once, the
// answer before it (not timed) having signed them all out: the most a
// presence answer moves, every group's count among it, timed once per sign-in
// as the answers above and beside the same goal. Last, the work that comes late: the client stays signed in to
// 40 s after the login, and the longest turn from 10 s on (the answers above
// among its turns), in thread CPU and in wall time, stands beside the same
// goal; a turn past 20 ms (thread CPU or wall) is listed with the events that
// took its time.
#include "contacts/DlgMain.h"
#include "controls/VEdit.h"
#include "core/AcceptedCerts.h"
#include "core/MainData.h"
#include "core/MessengerConnection.h"
#include "core/NodePool.h"
#include "core/ServerInfo.h"
#include "core/TreeCtrlItem.h"
#include "peer/PeerProcess.h"
#include "protocol/PresenceApplier.h"
#include "shell/DlgLogin.h"
#include "shell/QuillonDlg.h"
#include "transport/SocketConnection.h"

#include "BenchLoop.h"
#include "BenchOtherWork.h"
#include "BenchRatio.h"

#ifdef KC_HAVE_PUGIXML
#include <pugixml.hpp>
#endif

#include "contacts/SimpleTreeCtrl.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <unordered_map>
#include <vector>

namespace {

using benchloop::Spin;
using benchloop::ThreadCpuMs;

constexpr int kUsers = 20000;
// Departments of the generated organisation: a tree of some depth, as a company has.
constexpr int kDepartments = 1500;
// Answers per stream: the first one and enough steady ones for a median.
constexpr int kAnswers = 31;
// Fresh sign-ins, each in a process of its own, whose streams the first
// answer and the steady worst are judged over: each is one sample of a run,
// and one sample comes out differently from run to run. Every other one times
// the log off first, so that each log state has its first answer from half of them.
constexpr int kSignIns = 10;
// The argument that makes the program one of those sign-ins: it signs in,
// times both streams, the one of the log state after the argument first
// ("on" or "off"), and prints each answer's milliseconds.
constexpr char kSignInArgument[] = "--sign-in-round";
// Bound of the wait for one such sign-in's process.
constexpr int kSignInRoundLimitMs = 180000;
// Events of a timed answer that are kept for its list: those of more than
// this much of the thread's CPU time, in milliseconds.
constexpr double kAnswerEventMs = 0.1;
// The goal for one answer on the user-interface thread, in milliseconds.
constexpr double kGoalMs = 5;
// The first answer after sign-in takes at most this many times the steady median.
constexpr double kGoalFirstOverMedian = 1.5;
// The goal for the client's resident memory once signed in, before any call, in megabytes.
constexpr double kGoalResidentMb = 85;
// Bounds of the waits: the sign-in with its 20,000-user list, and one answer.
constexpr int kSignInLimitMs = 120000;
constexpr int kAnswerLimitMs = 20000;
// Longest single wait of the event loop while an answer is awaited.
using benchratio::kGoalTurnMs;
// Time left after the sign-in for its own answers (rooms, presence) to settle.
constexpr int kSettleMs = 1000;
// Presence codes the peer turns through (1 to 3), and how often a user is
// signed in on a PC and a phone, as the peer writes them.
constexpr int kTurnedStates = 3;
// Before each answer the client waits for it as a signed-in one does, with
// its event loop turning for this long, and does other work meanwhile
// (benchwork::COtherWork), so the first and the worst answers read as the
// running client's.
constexpr int kAnswerPauseMs = 150;
constexpr int kBothDevicesEvery = 4;
// The peer's round in which every user not signed in here has signed out.
constexpr char kAllAwayRound[] = "out";
// The name of the answer that brings every user online, as a sign-in's
// process hands it on.
constexpr char kOnlineStream[] = "online";
// The window after the login whose turns are watched for work that comes late
// (timers, caches written, a second pass of some kind), in milliseconds; the
// client is kept signed in to its end.
constexpr int kLateFromMs = 10000;
constexpr int kLateToMs = 40000;
// A late turn of more than this much of the thread's CPU time, or of wall
// time, is listed with what it delivered, in milliseconds.
constexpr double kListTurnMs = 20;
// The events of a listed turn that are named: the costliest this many.
constexpr size_t kNamedEvents = 4;
// Characters of an event's milliseconds as listed ("0.1234").
constexpr size_t kEventMsDigits = 6;
// The lines around a certificate in a PEM file.
constexpr char kPemBegin[] = "-----BEGIN CERTIFICATE-----";
constexpr char kPemEnd[] = "-----END CERTIFICATE-----";
// Room for a row's limit as text ("100 ms (goal)").
constexpr size_t kLimitTextSize = 64;

// Page faults of this thread so far (those served without a disk read).
long ThreadPageFaults()
{
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// Counts the paints of a widget, so that the bench can tell the repaint it
// times took place.
class CPaintCounter : public QObject
{
public:
    int m_nPaints = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++m_nPaints;
        return QObject::eventFilter(watched, event);
    }
};

struct CStream
{
    int paints = 0;         // repaints of the organisation tree seen while the answers were timed
    std::vector<double> ms; // one per answer, in order
    // Per answer, the costliest events delivered while it was timed, with
    // their thread CPU ms, so that a slow answer tells what took its time.
    std::vector<std::string> events;
    double Median() const
    {
        std::vector<double> steady(ms.begin() + 1, ms.end());
        std::sort(steady.begin(), steady.end());
        return steady.empty() ? -1 : steady[steady.size() / 2];
    }
    double Worst() const { return ms.size() < 2 ? -1 : *std::max_element(ms.begin() + 1, ms.end()); }
};

// The CPU time of this thread between two turns of its event loop: a zero
// timer ticks once per turn, and the longest gap is the longest turn's work.
class CTurnMeter
{
public:
    CTurnMeter()
    {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Tick(); });
        m_last = ThreadCpuMs();
        m_start = m_last;
        m_timer.start();
    }
    void Stop()
    {
        Tick();
        m_timer.stop();
    }
    double LongestMs() const { return m_longest; }
    double TotalMs() const { return m_last - m_start; }

private:
    void Tick()
    {
        const double now = ThreadCpuMs();
        m_longest = std::max(m_longest, now - m_last);
        m_last = now;
    }
    QTimer m_timer;
    double m_start = 0;
    double m_last = 0;
    double m_longest = 0;
};

// The turns of this thread's event loop in a window of time after the login:
// each turn's work is the events it delivered (the application's notify at the
// outermost level), in thread CPU and wall time, up to the loop's next wait,
// so that the bench's own work between two turns is not counted. The longest
// turn is kept, and each turn past kListTurnMs is listed with the events that
// took its time, named by their receiver's class, its object name (or its
// parent's class for a timer) and the event's type.
class CTurnWatch
{
public:
    struct CTurn
    {
        double atMs = 0; // since the login
        double cpuMs = 0;
        double wallMs = 0;
        std::map<std::string, double> events; // cpu ms by event name
    };

    static CTurnWatch *Current() { return s_pCurrent; }

    CTurnWatch(const QElapsedTimer &since, int fromMs, int toMs) : m_since(since), m_fromMs(fromMs), m_toMs(toMs)
    {
        s_pCurrent = this;
        m_connection = QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
                                        [this] { EndTurn(); });
    }
    ~CTurnWatch()
    {
        QObject::disconnect(m_connection);
        s_pCurrent = nullptr;
    }
    CTurnWatch(const CTurnWatch &) = delete;
    CTurnWatch &operator=(const CTurnWatch &) = delete;

    // What an event is, read before its delivery (which may delete its receiver).
    struct CWhat
    {
        const char *className = nullptr;
        QString objectName;
        const char *parentClassName = nullptr;
        int type = 0;
    };
    static CWhat What(QObject *receiver, QEvent *event)
    {
        QObject *parent = receiver->parent();
        return {receiver->metaObject()->className(), receiver->objectName(),
                parent ? parent->metaObject()->className() : nullptr, int(event->type())};
    }

    // The events delivered from now until EndSpan, for an answer's list.
    void StartSpan()
    {
        m_span.clear();
        m_bSpan = true;
    }
    // The span's costliest events by name, with their thread CPU ms.
    std::vector<std::pair<double, std::string>> EndSpan()
    {
        m_bSpan = false;
        std::map<std::string, double> byName;
        for (const auto &[what, ms] : m_span)
            byName[Name(what)] += ms;
        std::vector<std::pair<double, std::string>> costliest;
        for (const auto &[name, ms] : byName)
            costliest.emplace_back(ms, name);
        std::sort(costliest.rbegin(), costliest.rend());
        costliest.resize(std::min(costliest.size(), kNamedEvents));
        return costliest;
    }

    void Delivered(const CWhat &what, double cpuMs, double wallMs)
    {
        if (m_bSpan && cpuMs > kAnswerEventMs)
            m_span.emplace_back(what, cpuMs);
        if (m_turn.cpuMs == 0 && m_turn.wallMs == 0)
            m_turn.atMs = double(m_since.nsecsElapsed()) / 1e6 - wallMs;
        m_turn.cpuMs += cpuMs;
        m_turn.wallMs += wallMs;
        if (cpuMs > 1)
            m_turn.events[Name(what)] += cpuMs;
    }
    const CTurn &Longest() const { return m_longest; }
    double LongestWallMs() const { return m_longestWallMs; }
    const std::vector<CTurn> &Listed() const { return m_listed; }

private:
    static std::string Name(const CWhat &what)
    {
        std::string name = what.className;
        if (!what.objectName.isEmpty())
            name += " '" + what.objectName.toStdString() + "'";
        if (what.parentClassName && (what.type == QEvent::Timer || name == "QTimer"))
            name += std::string(" of ") + what.parentClassName;
        return name + " event " + std::to_string(what.type);
    }
    void EndTurn()
    {
        if (m_turn.atMs >= m_fromMs && m_turn.atMs < m_toMs) {
            if (m_turn.cpuMs > m_longest.cpuMs)
                m_longest = m_turn;
            m_longestWallMs = std::max(m_longestWallMs, m_turn.wallMs);
            if (m_turn.cpuMs > kListTurnMs || m_turn.wallMs > kListTurnMs)
                m_listed.push_back(m_turn);
        }
        m_turn = CTurn();
    }
    static inline CTurnWatch *s_pCurrent = nullptr;
    QElapsedTimer m_since;
    int m_fromMs;
    int m_toMs;
    QMetaObject::Connection m_connection;
    CTurn m_turn;
    CTurn m_longest; // by CPU
    double m_longestWallMs = 0;
    std::vector<CTurn> m_listed;
    bool m_bSpan = false;
    std::vector<std::pair<CWhat, double>> m_span;
};

// The application that times each event it delivers at the outermost level
// for the turn watch, if one is on.
class CTimedApp : public QApplication
{
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        CTurnWatch *watch = CTurnWatch::Current();
        if (!watch || m_nDepth > 0) {
            ++m_nDepth;
            const bool done = QApplication::notify(receiver, event);
            --m_nDepth;
            return done;
        }
        const CTurnWatch::CWhat what = CTurnWatch::What(receiver, event);
        QElapsedTimer wall;
        wall.start();
        const double cpu = ThreadCpuMs();
        ++m_nDepth;
        const bool done = QApplication::notify(receiver, event);
        --m_nDepth;
        watch->Delivered(what, ThreadCpuMs() - cpu, double(wall.nsecsElapsed()) / 1e6);
        return done;
    }

private:
    int m_nDepth = 0;
};

class CLiveRun
{
public:
    double m_signInTurnMs = -1;  // the longest turn of the sign-in
    double m_signInTotalMs = -1; // the sign-in's CPU time on this thread

    bool SignIn()
    {
        CQuillonDlg::SetMessageBoxFunction([](const QString &, const QString &, UINT) { return 1; });
        if (!m_peer.Start({QStringLiteral("--tls"), QStringLiteral("--generate-users"), QString::number(kUsers),
                           QStringLiteral("--departments"), QString::number(kDepartments),
                           QStringLiteral("--everyone-online")})) {
            std::fprintf(stderr, "the peer did not start\n");
            return false;
        }
        const QString server = QStringLiteral("127.0.0.1:%1").arg(m_peer.Port("http"));
        if (!TrustPeerCertificate(server)) {
            std::fprintf(stderr, "the peer's certificate could not be read\n");
            return false;
        }
        m_pOwner = std::make_unique<CQuillonDlg>();
        m_pOwner->OnInitDialog();
        m_pOwner->show();
        DLG_UI::CDlgLogin *login = m_pOwner->GetLoginDlg();
        if (!Spin([login] { return !login->IsFetching(); }, kSignInLimitMs))
            return false;
        login->ServerEdit()->setText(server);
        login->IdEdit()->setText(QStringLiteral("alice"));
        login->PasswordEdit()->setText(QStringLiteral("demo"));
        CTurnMeter turns;
        m_sinceLogin.start();
        m_pLate = std::make_unique<CTurnWatch>(m_sinceLogin, kLateFromMs, kLateToMs);
        login->OnLogin();
        const bool signedIn = Spin(
            [this] {
                return m_pOwner->GetMainPanel() && m_pOwner->GetMainPanel()->isVisible()
                       && g_MainData.m_arrUsers.GetCount() >= kUsers;
            },
            kSignInLimitMs);
        turns.Stop();
        if (!signedIn) {
            std::fprintf(stderr, "the sign-in did not complete\n");
            return false;
        }
        m_signInTurnMs = turns.LongestMs();
        m_signInTotalMs = turns.TotalMs();
        m_pSentinel = g_MainData.FindUserItem(QStringLiteral("gu000000"));
        if (COM_CONTROL::CSimpleTreeCtrl *tree = m_pOwner->GetMainPanel()->GetOrgTree())
            tree->viewport()->installEventFilter(&m_paints);
        QElapsedTimer settle;
        settle.start();
        Spin([&settle] { return settle.elapsed() > kSettleMs && CPresenceApplier::Instance().GetPending() == 0; },
             kSignInLimitMs);
        return m_pSentinel != nullptr;
    }

    // The peer's certificate as a user who accepted it once has it: its prints
    // kept for the server through the program's own store of accepted
    // certificates, which the sign-in reads. A certificate question would be
    // answered "No" by the message box function, and the sign-in would fail.
    // The prints are those of the certificate's DER bytes, read from its PEM
    // file here: Qt's certificate class would load Qt's TLS plugins into the
    // process, which the client never does, and the resident memory would
    // count them.
    bool TrustPeerCertificate(const QString &server) const
    {
        const QByteArray der = PemCertificateDer(m_peer.DataDir() + QStringLiteral("/peer-cert.pem"));
        if (der.isEmpty())
            return false;
        const QString sha1 = QString::fromLatin1(QCryptographicHash::hash(der, QCryptographicHash::Sha1).toHex());
        const QString sha256 = QString::fromLatin1(QCryptographicHash::hash(der, QCryptographicHash::Sha256).toHex());
        return CAcceptedCerts::Accept(server, sha1, sha256) != FALSE;
    }

    // The DER bytes of the first certificate of a PEM file; empty when it has none.
    static QByteArray PemCertificateDer(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QByteArray pem = file.readAll();
        const qsizetype begin = pem.indexOf(kPemBegin);
        const qsizetype end = begin < 0 ? -1 : pem.indexOf(kPemEnd, begin);
        if (end < 0)
            return {};
        const qsizetype from = begin + qsizetype(sizeof kPemBegin) - 1;
        return QByteArray::fromBase64(pem.mid(from, end - from));
    }

    // One stream of answers with the file log as saveLog says.
    bool Stream(int saveLog, CStream &out)
    {
        g_ServerInfo.m_bSaveLog = saveLog;
        for (int i = 0; i < kAnswers; ++i) {
            Pause();
            if (!TimeAnswer(QString::number(m_nRound++), out)) {
                std::fprintf(stderr, "answer %d was not applied\n", i);
                return false;
            }
        }
        return true;
    }

    // The answer that brings every other user online at once, timed as the
    // streams' answers are, after an answer (not timed) in which they all
    // signed out; with the file log on, as the bundled server description asks.
    bool ComeOnline(CStream &out)
    {
        g_ServerInfo.m_bSaveLog = 1;
        CStream away;
        Pause();
        if (!TimeAnswer(QLatin1String(kAllAwayRound), away)) {
            std::fprintf(stderr, "the answer that signs everyone out was not applied\n");
            return false;
        }
        Pause();
        if (!TimeAnswer(QString::number(m_nRound++), out)) {
            std::fprintf(stderr, "the answer that brings everyone online was not applied\n");
            return false;
        }
        return true;
    }

    // The peer sends the answer of this round; the UI thread's CPU time from
    // then until the tree has repainted it goes to out.
    bool TimeAnswer(const QString &round, CStream &out)
    {
        const int before = m_pSentinel->m_UserInfo.m_nStatus;
        const QStringList answer = m_peer.Control(QStringLiteral("liveall * ") + round);
        if (answer.isEmpty() || !answer.last().startsWith(QStringLiteral("OK")))
            return false;
        if (m_pLate)
            m_pLate->StartSpan();
        const long faultsBefore = ThreadPageFaults();
        const double start = ThreadCpuMs();
        const bool applied = Spin(
            [this, before] {
                return m_pSentinel->m_UserInfo.m_nStatus != before && CPresenceApplier::Instance().GetPending() == 0;
            },
            kAnswerLimitMs);
        if (!applied)
            return false;
        // What the apply left queued, then the repaint it asked for: the
        // window's update request paints the tree into its backing store.
        const int paintsBefore = m_paints.m_nPaints;
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        const double ms = ThreadCpuMs() - start;
        out.ms.push_back(ms);
        out.paints += m_paints.m_nPaints - paintsBefore;
        std::string events;
        if (m_pLate) {
            for (const auto &[eventMs, name] : m_pLate->EndSpan())
                events += " " + name + " " + std::to_string(eventMs).substr(0, kEventMsDigits) + " ms;";
        }
        events += " page faults " + std::to_string(ThreadPageFaults() - faultsBefore) + ";";
        out.events.push_back(events);
        return true;
    }

    // The wait for the next answer, with other work in it.
    void Pause()
    {
        Spin([] { return false; }, kAnswerPauseMs);
        m_otherWork.Do();
    }

    // An answer of the same users, in the form and the size the peer sends.
    QByteArray SameAnswer() const
    {
        QString status;
        int index = 0;
        for (const TreeCtrlItem *user : g_MainData.m_arrUsers) {
            const int at = index++;
            const int state = 1 + (at + m_nRound) % kTurnedStates;
            status += user->m_UserInfo.m_strKey + u':' + QString::number(state) + u':'
                      + (at % kBothDevicesEvery ? QStringLiteral("1") : QStringLiteral("1,4")) + u'|';
        }
        return QStringLiteral("<XML><VER>20150915</VER><ALARM><LIVE STATUS=\"%1\" COUNT=\"%2\" TIMESTAMP=\"%3\"/>"
                              "</ALARM></XML>")
            .arg(status)
            .arg(g_MainData.m_arrUsers.GetCount())
            .arg(QDateTime::currentSecsSinceEpoch())
            .toUtf8();
    }

    // The client left signed in to the end of the late window, its turns watched.
    const CTurnWatch *WaitLate()
    {
        Spin([this] { return m_sinceLogin.elapsed() >= kLateToMs; }, kLateToMs);
        return m_pLate.get();
    }

    void End()
    {
        m_pLate.reset();
        g_ServerInfo.m_bSaveLog = 0;
        m_pOwner.reset();
        m_peer.Stop();
    }

private:
    kcpeer::CPeerProcess m_peer;
    std::unique_ptr<CQuillonDlg> m_pOwner;
    const TreeCtrlItem *m_pSentinel = nullptr;
    CPaintCounter m_paints;
    // Round 0 is the presence every user rests at when the client signs in,
    // which the sign-in's own list brings: the first timed answer turns every
    // user's presence as each later one does.
    int m_nRound = 1;
    benchwork::COtherWork m_otherWork; // between two answers
    QElapsedTimer m_sinceLogin;
    std::unique_ptr<CTurnWatch> m_pLate;
};

#ifdef KC_HAVE_PUGIXML
// The yardstick: the answer's bytes parsed, its list split into entries and
// each user's presence stored through a hash lookup; the median of kAnswers.
double YardstickMs(const QByteArray &bytes)
{
    std::unordered_map<std::string_view, int> presence;
    std::vector<QByteArray> keys;
    for (const TreeCtrlItem *user : g_MainData.m_arrUsers)
        keys.push_back(user->m_UserInfo.m_strKey.toUtf8());
    for (const QByteArray &key : keys)
        presence.emplace(std::string_view(key.constData(), size_t(key.size())), 0);
    std::vector<double> ms;
    size_t found = 0;
    for (int i = 0; i < kAnswers; ++i) {
        const double start = ThreadCpuMs();
        pugi::xml_document document;
        document.load_buffer(bytes.constData(), size_t(bytes.size()));
        const std::string_view list = document.child("XML").child("ALARM").child("LIVE").attribute("STATUS").value();
        for (size_t from = 0; from < list.size();) {
            const size_t end = list.find('|', from);
            if (end == std::string_view::npos)
                break;
            const std::string_view item = list.substr(from, end - from);
            from = end + 1;
            const size_t colon = item.find(':');
            const auto user = presence.find(item.substr(0, colon));
            if (user != presence.end() && colon + 1 < item.size()) {
                user->second = item[colon + 1] - '0';
                ++found;
            }
        }
        ms.push_back(ThreadCpuMs() - start);
    }
    if (found == 0)
        return -1;
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}
#endif

// A row is printed whatever its figure: one without a figure (nothing was
// measured) says so and stands as missed, rather than leaving its goal unseen.
void PrintNotMeasured(const char *label, const char *limitText)
{
    std::printf("RESULT %s: not measured; limit %s; ratio 0.00\n", label, limitText);
}

void PrintLine(const char *label, double figure, double limit, const char *limitNote, const char *unit = "ms")
{
    if (figure <= 0 || limit <= 0) {
        char limitText[kLimitTextSize] = "not measured";
        if (limit > 0)
            std::snprintf(limitText, sizeof limitText, "%.3g %s%s", limit, unit, limitNote);
        PrintNotMeasured(label, limitText);
        return;
    }
    std::printf("RESULT %s: %.3g %s; limit %.3g %s%s; ratio %.2f\n", label, figure, unit, limit, unit, limitNote,
                benchratio::ShownRatio(limit / figure));
}

// The resident memory of this process, in megabytes (10^6 bytes); -1 when unknown.
double ResidentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) // "VmRSS:     81234 kB"
            return line.mid(6).trimmed().split(' ').value(0).toDouble() * 1024 / 1e6;
    }
    return -1;
}

// What makes up the resident memory, printed beside its figure: the kinds of
// pages, the threads, and the allocator's arenas and their free room.
void PrintResidentParts()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        std::printf("resident parts:");
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("RssAnon:") || line.startsWith("RssFile:") || line.startsWith("RssShmem:")
                || line.startsWith("Threads:"))
                std::printf(" %s", line.simplified().constData());
        }
        std::printf(" tree nodes: %zu of %zu bytes in %zu blocks\n", CNodePool::SlotsInUse(), CNodePool::SlotSize(),
                    CNodePool::BlocksHeld());
    }
    // The whole map of the process, for a closer look, where the environment names a file for it.
    if (const QString to = qEnvironmentVariable("KC_BENCH_SMAPS"); !to.isEmpty()) {
        QFile smaps(QStringLiteral("/proc/self/smaps"));
        QFile copy(to);
        if (smaps.open(QIODevice::ReadOnly) && copy.open(QIODevice::WriteOnly))
            copy.write(smaps.readAll());
    }
#ifdef __GLIBC__
    char *text = nullptr;
    size_t size = 0;
    if (FILE *out = open_memstream(&text, &size)) {
        malloc_info(0, out);
        std::fclose(out);
        const std::string info(text, size);
        std::free(text);
        int arenas = 0;
        for (size_t at = 0; (at = info.find("<heap nr=", at)) != std::string::npos; ++at)
            ++arenas;
        const struct mallinfo2 mi = mallinfo2();
        std::printf(
            "allocator: %d arenas, %.1f MB of heaps, %.1f MB of it in use, %.1f MB free, %.1f MB in mapped blocks\n",
            arenas, mi.arena / 1e6, mi.uordblks / 1e6, mi.fordblks / 1e6, mi.hblkhd / 1e6);
    }
#endif
    std::fflush(stdout);
}

void PrintEach(const char *log, const CStream &stream)
{
    std::printf("file log %s, ms per answer:", log);
    for (const double ms : stream.ms)
        std::printf(" %.2f", ms);
    std::printf("\nfile log %s, repaints of the tree within the timed answers: %d\n", log, stream.paints);
}

// What took the time of the stream's first answer, of its worst steady one
// and of its median one: an answer slow for work of its own shows an event
// the median lacks, one slowed by the machine the same events, each longer.
// The stream timed second's first answer is no first after the sign-in, and
// is named so.
void PrintBreakdown(const char *prefix, const char *log, const CStream &stream, bool bFirstOfRound)
{
    if (stream.ms.size() < 2 || stream.events.size() != stream.ms.size())
        return;
    std::vector<size_t> steady(stream.ms.size() - 1);
    std::iota(steady.begin(), steady.end(), size_t(1));
    std::sort(steady.begin(), steady.end(), [&stream](size_t a, size_t b) { return stream.ms[a] < stream.ms[b]; });
    const char *first = bFirstOfRound ? "first" : "second stream's first";
    for (const auto &[what, at] : {std::pair(first, size_t(0)), std::pair("worst", steady.back()),
                                   std::pair("median", steady[steady.size() / 2])})
        std::printf("%sbreakdown, file log %s, %s answer (%zu): %.2f ms thread CPU;%s\n", prefix, log, what, at,
                    stream.ms[at], stream.events[at].c_str());
}

// What took the time of the answer that brought every user online.
void PrintOnlineBreakdown(const char *prefix, const CStream &online)
{
    if (online.ms.empty() || online.events.size() != online.ms.size())
        return;
    std::printf("%sbreakdown, file log on, answer that brings everyone online: %.2f ms thread CPU, %d repaints;%s\n",
                prefix, online.ms.front(), online.paints, online.events.front().c_str());
}

// The figures of the sign-ins' streams of one file log state: each round's
// steady median and steady worst; and where the stream was its round's first
// timed, its first answer (the first after the sign-in) and that beside the
// median of the same stream.
struct CRounds
{
    std::vector<double> firsts;
    std::vector<double> medians;
    std::vector<double> worsts;
    std::vector<double> firstOverMedian;
    std::vector<double> firstsMedians; // the steady median of each first's stream

    void Add(const CStream &stream, bool bFirstOfRound)
    {
        if (stream.ms.size() < 2)
            return;
        medians.push_back(stream.Median());
        worsts.push_back(stream.Worst());
        if (!bFirstOfRound)
            return;
        firsts.push_back(stream.ms.front());
        firstsMedians.push_back(stream.Median());
        firstOverMedian.push_back(stream.ms.front() / stream.Median());
    }
};

// The median over the sign-ins beside the goal, the least and the most of
// them in the figure's text; "of N sign-ins" and the goal's ratio follow the label.
void PrintRoundsGoal(const std::string &label, const std::vector<double> &values, double goal, const char *unit)
{
    const std::string row = label + ", median of " + std::to_string(values.size()) + " sign-ins (ratio >= 1.00)";
    if (benchratio::SpreadOf(values).median <= 0) {
        char limitText[kLimitTextSize];
        std::snprintf(limitText, sizeof limitText, "%.3g %s (goal)", goal, unit);
        PrintNotMeasured(row.c_str(), limitText);
        return;
    }
    benchratio::PrintSpreadGoal(row.c_str(), values, goal, unit);
}

// The first answers over their streams' medians beside the goal, with the
// two figures the ratio is taken of beside each other.
void PrintFirstOverMedian(const std::string &label, const CRounds &rounds)
{
    const benchratio::CSpread ratio = benchratio::SpreadOf(rounds.firstOverMedian);
    const std::string row = label + ", median of " + std::to_string(ratio.count) + " sign-ins (ratio >= 1.00)";
    char limitText[kLimitTextSize];
    std::snprintf(limitText, sizeof limitText, "%.3g times (goal)", kGoalFirstOverMedian);
    if (ratio.median <= 0) {
        PrintNotMeasured(row.c_str(), limitText);
        return;
    }
    const benchratio::CSpread first = benchratio::SpreadOf(rounds.firsts);
    const benchratio::CSpread median = benchratio::SpreadOf(rounds.firstsMedians);
    std::printf("RESULT %s: %.3g times %s, the first answers %.3g ms %s beside their streams' steady medians %.3g ms "
                "%s; limit %s; ratio %.2f\n",
                row.c_str(), ratio.median, benchratio::SpreadText(ratio).c_str(), first.median,
                benchratio::SpreadText(first).c_str(), median.median, benchratio::SpreadText(median).c_str(), limitText,
                benchratio::ShownRatio(kGoalFirstOverMedian / ratio.median));
}

void PrintRounds(const char *log, const CRounds &rounds, double yardstick)
{
    const std::string what = std::string("GOAL LIVE answer for 20,000 users in 1,500 departments in the signed-in "
                                         "client, UI thread to the end of the repaint, file log ")
                             + log;
    PrintRoundsGoal(what + ", first answer after a fresh sign-in", rounds.firsts, kGoalMs, "ms");
    PrintRoundsGoal(what + ", steady median", rounds.medians, kGoalMs, "ms");
    PrintRoundsGoal(what + ", steady worst", rounds.worsts, kGoalMs, "ms");
    PrintFirstOverMedian(std::string("GOAL LIVE answer for 20,000 users in the signed-in client, file log ") + log
                             + ", first answer after a fresh sign-in beside the steady median of the same stream",
                         rounds);
    const std::string versus = std::string("LIVE answer for 20,000 users in the signed-in client, file log ") + log
                               + ", steady median of the sign-ins vs a plain parse of the same answer";
    PrintLine(versus.c_str(), benchratio::SpreadOf(rounds.medians).median, yardstick, "");
}

// A stream on one line, as a sign-in's process hands it to the first: the
// tree's repaints, then each answer's milliseconds: "ROUND <log>: paints ms ms ...".
void PrintRoundLine(const char *log, const CStream &stream)
{
    std::printf("ROUND %s: %d", log, stream.paints);
    for (const double ms : stream.ms)
        std::printf(" %.4f", ms);
    std::printf("\n");
}

// Whether the sign-in of this number (the first process's is 1) times the
// stream with the log on first: every other one does.
bool LogOnFirst(int signIn)
{
    return signIn % 2 == 1;
}

// One sign-in's streams printed, each with its place.
void PrintRoundStreams(int signIn, const CStream &on, const CStream &off)
{
    const bool bOnFirst = LogOnFirst(signIn);
    const auto label = [signIn](const char *log, bool bFirst) {
        return QStringLiteral("%1, sign-in %2, timed %3")
            .arg(QLatin1String(log))
            .arg(signIn)
            .arg(bFirst ? QStringLiteral("first") : QStringLiteral("second"))
            .toStdString();
    };
    PrintEach(label("on", bOnFirst).c_str(), on);
    PrintEach(label("off", !bOnFirst).c_str(), off);
}

void PrintOnline(int signIn, const CStream &online)
{
    if (!online.ms.empty())
        std::printf("sign-in %d, answer that brings everyone online: %.2f ms, %d repaints of the tree\n", signIn,
                    online.ms.front(), online.paints);
}

// The further sign-ins, each in a process of its own started one after the
// other: their streams, read from the lines they print (the rest of what
// they print is passed on).
bool RunSignIns(int count, CRounds &on, CRounds &off, std::vector<double> &onlines)
{
    for (int round = 0; round < count; ++round) {
        const int signIn = round + 2;
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(
            QCoreApplication::applicationFilePath(),
            {QString::fromLatin1(kSignInArgument), LogOnFirst(signIn) ? QStringLiteral("on") : QStringLiteral("off")});
        if (!process.waitForFinished(kSignInRoundLimitMs) || process.exitStatus() != QProcess::NormalExit
            || process.exitCode() != 0) {
            process.kill();
            process.waitForFinished();
            std::fprintf(stderr, "sign-in %d did not complete\n", signIn);
            return false;
        }
        CStream streams[3];
        for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
            const bool bOn = line.startsWith("ROUND on:");
            const bool bOnline = line.startsWith(QByteArray("ROUND ") + kOnlineStream + ':');
            if (!bOn && !bOnline && !line.startsWith("ROUND off:")) {
                if (line.startsWith("breakdown"))
                    std::printf("sign-in %d, %s\n", signIn, line.constData());
                continue;
            }
            const QList<QByteArray> fields = line.mid(line.indexOf(':') + 1).simplified().split(' ');
            CStream &stream = streams[bOn ? 0 : bOnline ? 2 : 1];
            stream.paints = fields.value(0).toInt();
            for (qsizetype i = 1; i < fields.size(); ++i)
                stream.ms.push_back(fields[i].toDouble());
        }
        PrintRoundStreams(signIn, streams[0], streams[1]);
        PrintOnline(signIn, streams[2]);
        // Before the next process writes its errors beside these lines.
        std::fflush(stdout);
        on.Add(streams[0], LogOnFirst(signIn));
        off.Add(streams[1], !LogOnFirst(signIn));
        if (!streams[2].ms.empty())
            onlines.push_back(streams[2].ms.front());
    }
    return true;
}

// The late window's turns: each listed one with what took its time, then the
// longest beside the goal.
void PrintLate(const CTurnWatch &late)
{
    for (const CTurnWatch::CTurn &turn : late.Listed()) {
        std::printf("late turn at %.1f s after the login: %.1f ms thread CPU, %.1f ms wall;", turn.atMs / 1e3,
                    turn.cpuMs, turn.wallMs);
        std::vector<std::pair<double, std::string>> costliest;
        for (const auto &[name, ms] : turn.events)
            costliest.emplace_back(ms, name);
        std::sort(costliest.rbegin(), costliest.rend());
        costliest.resize(std::min(costliest.size(), kNamedEvents));
        for (const auto &[ms, name] : costliest)
            std::printf(" %s %.1f ms;", name.c_str(), ms);
        std::printf("\n");
    }
    const std::string window = std::to_string(kLateFromMs / 1000) + "-" + std::to_string(kLateToMs / 1000);
    const std::string cpu = "GOAL longest UI-thread turn " + window
                            + " s after a 20,000-user login in 1,500 departments, thread CPU (ratio >= 1.00)";
    const std::string wall = "GOAL longest UI-thread turn " + window
                             + " s after a 20,000-user login in 1,500 departments, wall (ratio >= 1.00)";
    PrintLine(cpu.c_str(), late.Longest().cpuMs, kGoalTurnMs, " (goal)");
    PrintLine(wall.c_str(), late.LongestWallMs(), kGoalTurnMs, " (goal)");
}

// Signs in and times both streams, the one with the log on first or second,
// then the answer that brings every user online at once (whose row says "not
// measured" when it fails, the streams' rows standing).
bool SignInAndStream(CLiveRun &run, bool bLogOnFirst, CStream &logOn, CStream &logOff, CStream &online)
{
    if (!run.SignIn())
        return false;
    const bool streamed =
        bLogOnFirst ? run.Stream(1, logOn) && run.Stream(0, logOff) : run.Stream(0, logOff) && run.Stream(1, logOn);
    if (streamed && !run.ComeOnline(online))
        online = CStream();
    return streamed;
}

// One of the further sign-ins, in a process of its own: both streams, handed
// back on their lines.
int RunSignInRound(bool bLogOnFirst)
{
    CLiveRun run;
    CStream logOn;
    CStream logOff;
    CStream online;
    const bool done = SignInAndStream(run, bLogOnFirst, logOn, logOff, online);
    if (done) {
        PrintRoundLine("on", logOn);
        PrintRoundLine("off", logOff);
        PrintRoundLine(kOnlineStream, online);
        PrintBreakdown("", "on", logOn, bLogOnFirst);
        PrintBreakdown("", "off", logOff, !bLogOnFirst);
        PrintOnlineBreakdown("", online);
    }
    std::fflush(stdout);
    run.End();
    return done ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    // The client's folders, the file log among them, and the peer's data go
    // to a folder of this run.
    QTemporaryDir home;
    qputenv("KESTRUN_HOME", home.path().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    CTimedApp app(argc, argv);
    benchratio::TraceOff();
    CMainData::Create();
    InstallMessengerConnection();
    if (argc > 1 && std::string_view(argv[1]) == kSignInArgument) {
        const int status = RunSignInRound(argc < 3 || std::string_view(argv[2]) != "off");
        CMainData::Destroy();
        return status;
    }
    int status = 1;
    {
        CLiveRun run;
        CStream logOn;
        CStream logOff;
        CStream online;
        double residentMb = -1;
        double yardstick = -1;
        // The first sign-in times the log on first (LogOnFirst), its resident
        // memory read before.
        if (run.SignIn() && (residentMb = ResidentMb(), PrintResidentParts(), run.Stream(1, logOn))
            && run.Stream(0, logOff)) {
            if (!run.ComeOnline(online))
                online = CStream();
#ifdef KC_HAVE_PUGIXML
            yardstick = YardstickMs(run.SameAnswer());
#endif
            PrintRoundStreams(1, logOn, logOff);
            PrintOnline(1, online);
            PrintBreakdown("sign-in 1, ", "on", logOn, LogOnFirst(1));
            PrintBreakdown("sign-in 1, ", "off", logOff, !LogOnFirst(1));
            PrintOnlineBreakdown("sign-in 1, ", online);
            if (yardstick > 0)
                std::printf("yardstick, ms per answer (median): %.2f\n", yardstick);
            PrintLine("GOAL resident memory after a 20,000-user sign-in, no call made (ratio >= 1.00)", residentMb,
                      kGoalResidentMb, " (goal)", "MB");
            PrintLine("GOAL longest UI-thread event-loop turn of a 20,000-user sign-in in 1,500 departments, login to "
                      "the trees shown, thread CPU (ratio >= 1.00)",
                      run.m_signInTurnMs, kGoalTurnMs, " (goal)");
            PrintLine("longest UI-thread event-loop turn of a 20,000-user sign-in vs the whole sign-in's UI-thread CPU",
                      run.m_signInTurnMs, run.m_signInTotalMs, "");
            PrintLate(*run.WaitLate());
            status = 0;
        }
        run.End();
        // The answers of this sign-in and of the further ones, each a
        // fresh process.
        CRounds on;
        CRounds off;
        std::vector<double> onlines;
        on.Add(logOn, LogOnFirst(1));
        off.Add(logOff, !LogOnFirst(1));
        if (!online.ms.empty())
            onlines.push_back(online.ms.front());
        if (status == 0 && RunSignIns(kSignIns - 1, on, off, onlines)) {
            PrintRounds("on", on, yardstick);
            PrintRounds("off", off, yardstick);
            PrintRoundsGoal("GOAL LIVE answer that brings 20,000 users in 1,500 departments online at once (all "
                            "signed out in the answer before), UI thread to the end of the repaint, file log on",
                            onlines, kGoalMs, "ms");
            PrintLine("LIVE answer for 20,000 users in the signed-in client, UI thread, file log on vs off (median of "
                      "the sign-ins' medians)",
                      benchratio::SpreadOf(on.medians).median, benchratio::SpreadOf(off.medians).median, "");
        } else {
            status = 1;
        }
    }
    CMainData::Destroy();
    return status;
}
