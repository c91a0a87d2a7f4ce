// The call window against a scripted softphone: set-up order, the ALARM
// requests it sends, the answers the owner routes to it by call key, ringing,
// answer, hang-up, the clock and the release.
#include "CallTestUtil.h"
#include "controls/DlgMessageBox.h"
#include "core/CallWindowHost.h"
#include "core/MainData.h"
#include "core/MessengerConnection.h"
#include "core/ServerInfo.h"
#include "core/TreeCtrlItem.h"
#include "media/DlgSipStart.h"
#include "platform/ChatSound.h"
#include "tests/common/FakeConnection.h"
#include "tests/common/StallDetector.h"
#include "tests/common/TestUtil.h"
#ifdef KC_HAVE_LINPHONE
#include "platform/SipRegistrar.h"
#endif

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMap>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>
#include <gtest/gtest.h>

using namespace DLG_UI;

namespace {

constexpr int kCallWindowReleaseWaitMs = kctest::kHangMs; // the window releases 1 s after closing
// Registration and each call step through the loopback registrar. Each wait
// ends on its event; the bound only ends a hang (an instrumented SIP stack on
// a busy machine took over 15 s).
constexpr int kCallWindowSipStepMs = 60000;
constexpr int kModuleLoadMs = kctest::kHangMs; // a load of the softphone module (a hang bound)
// A ring of the one-second ring file and the pause of a second and a half
// after it, less a tenth: a window timer of that length may fire 5 % early,
// and the wake-up that reports it is not exact either. A pause counted from
// the ring's start, the fault this catches, ends after 1,500 ms, well below.
constexpr qint64 kRingOnAndOffMs = (1000 + 1500) * 90 / 100;

// Records every operation, in order, as one text each.
class FakeSoftPhone : public platform::ISoftPhone
{
public:
    explicit FakeSoftPhone(QStringList *log) : m_pLog(log) {}
    void Q_Phone_Start(platform::MessageTarget *window) override
    {
        m_pWindow = window;
        *m_pLog << QStringLiteral("Start");
    }
    void SetServerInfo(const QString &a, const QString &p, const QString &n, const QString &w) override
    {
        *m_pLog << QStringLiteral("SetServerInfo(%1,%2,%3,%4)").arg(a, p, n, w);
    }
    void Q_Phone_Account() override { *m_pLog << QStringLiteral("Account"); }
    void SetDeviceInfo(const QString &s, const QString &m) override
    {
        *m_pLog << QStringLiteral("SetDeviceInfo(%1,%2)").arg(s, m);
    }
    void SetDeviceVideoInfo(const QString &c) override { *m_pLog << QStringLiteral("SetDeviceVideoInfo(%1)").arg(c); }
    void Q_Phone_Call(const QString &n, int video) override
    {
        *m_pLog << QStringLiteral("Call(%1,%2)").arg(n).arg(video);
    }
    void Q_Phone_Answer(int video) override { *m_pLog << QStringLiteral("Answer(%1)").arg(video); }
    void Q_Phone_Decline() override { *m_pLog << QStringLiteral("Decline"); }
    void Q_Phone_Close() override { *m_pLog << QStringLiteral("Close"); }
    void GetDeviceNameInfo(QString &, QString &) override {}
    void GetVideoDeviceNameInfo(QString &) override {}

    platform::MessageTarget *m_pWindow = nullptr;
    QStringList *m_pLog;
};

class SilentSound : public IChatSound
{
public:
    void PlayFile(const QString &path) override { m_played << path; }
    void Stop() override { ++m_nStops; }
    QStringList m_played;
    int m_nStops = 0;
};

class CallWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!CMainData::Exists())
            CMainData::Create();
        g_MainData.RemoveUserData();
        g_MainData.LoadLanguage(QLocale(QLocale::English));
        g_MainData.m_MyInfo.m_strKey = QStringLiteral("me");
        g_MainData.m_MyInfo.m_strSip = QStringLiteral("1001");
        g_MainData.m_MyInfo.m_strSipPassword = QStringLiteral("s3cret");
        g_ServerInfo.m_strSipIp = QStringLiteral("127.0.0.1");
        g_ServerInfo.m_strSipPort = QStringLiteral("5060");
        g_MainData.m_Setting.m_strAudioOutput = QStringLiteral("spk");
        g_MainData.m_Setting.m_strAudioInput = QStringLiteral("mic");
        g_MainData.m_Setting.m_strVideoName = QStringLiteral("cam");
        kctest::AddCallUser(QStringLiteral("peer"), QStringLiteral("Alice"), QStringLiteral("1002"));
        kctest::AddCallUser(QStringLiteral("other"), QStringLiteral("Bob"), QStringLiteral("1003"));
        platform::SetSoftPhoneMaker([this] {
            auto phone = std::make_unique<FakeSoftPhone>(&m_log);
            m_phones << phone.get();
            return phone;
        });
        kctest::InstallCallWindows(&m_connection, &m_sound);
    }
    void TearDown() override
    {
        kctest::RemoveCallWindows();
        platform::SetSoftPhoneMaker({});
        g_MainData.RemoveUserData();
    }
    CDlgSipStart *Open(int role, int video, const QString &sipKey = QString(), const QString &peer = "peer")
    {
        const bool caller = role == kCallRoleCaller;
        ICallWindow *window = GetCallWindowFactory()->OpenCallWindow(sipKey, caller ? QStringLiteral("me") : peer,
                                                                     caller ? peer : QStringLiteral("me"), role, video);
        return dynamic_cast<CDlgSipStart *>(window);
    }
    static void Post(CDlgSipStart *window, UINT msg, WPARAM w, LPARAM l = 0) { window->OnMessage(msg, w, l); }
    static bool Released(const QPointer<CDlgSipStart> &window)
    {
        return kctest::WaitFor([&] { return window.isNull(); }, kCallWindowReleaseWaitMs);
    }
    QStringList m_log;
    QList<FakeSoftPhone *> m_phones;
    kctest::CFakeConnection m_connection;
    SilentSound m_sound;
};

TEST_F(CallWindowTest, SetUpDrivesTheSoftphoneInOrderAndVideoAddsTheCamera)
{
    struct Row
    {
        int video;
        QStringList expected;
    } rows[] = {
        {1,
         {"Start", "SetServerInfo(127.0.0.1:5060,5060,1001,s3cret)", "Account", "SetDeviceInfo(spk,mic)",
          "SetDeviceVideoInfo(cam)"}},
        {0, {"Start", "SetServerInfo(127.0.0.1:5060,5060,1001,s3cret)", "Account", "SetDeviceInfo(spk,mic)"}},
    };
    for (const Row &row : rows) {
        m_log.clear();
        CDlgSipStart *window = Open(kCallRoleCaller, row.video);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(m_log, row.expected);
        EXPECT_EQ(m_phones.last()->m_pWindow, window);
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->size(), QSize(300, 300));
        EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
        delete window;
    }
}

TEST_F(CallWindowTest, WithoutASoftphoneNoWindowOpens)
{
    platform::SetSoftPhoneMaker([] { return std::unique_ptr<platform::ISoftPhone>(); });
    EXPECT_EQ(Open(kCallRoleCaller, 0), nullptr);
    EXPECT_TRUE(OpenCallWindows().isEmpty());
    EXPECT_TRUE(m_connection.m_sent.isEmpty());
}

#ifdef KC_HAVE_LINPHONE
// A module file that no load can take.
void WriteBrokenModule(const platform::CSoftPhoneModule &module)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(module.Path()).absolutePath()));
    QFile broken(module.Path());
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a library");
}

// The SIP stack's module beside the program missing, or there but not loadable:
// no call goes out and the caller reads that calls are not available.
TEST_F(CallWindowTest, WithoutALoadableSoftphoneModuleTheCallerIsToldCallsAreNotAvailable)
{
    QTemporaryDir folder, calleeFolder;
    platform::CSoftPhoneModule module(folder.path()), calleeModule(calleeFolder.path());
    platform::SetSoftPhoneMaker([&module] { return platform::CreateSoftPhone(module); });
    EXPECT_EQ(Open(kCallRoleCaller, 0), nullptr); // missing: refused at once, as without a softphone

    WriteBrokenModule(module);
    QString shown;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto *box = dynamic_cast<CDlgMessageBox *>(QApplication::activeModalWidget())) {
            shown = box->m_strText;
            box->done(1);
        }
    });
    answer.start(10);
    QPointer<CDlgSipStart> window = Open(kCallRoleCaller, 0);
    ASSERT_TRUE(window); // opened before the load could tell
    ASSERT_TRUE(kctest::WaitFor([&] { return !shown.isEmpty(); }, kModuleLoadMs));
    EXPECT_EQ(shown, g_MainData.GetLangText(QStringLiteral("SIP_NOTAVAILABLE")));
    EXPECT_TRUE(Released(window));
    EXPECT_TRUE(m_connection.m_sent.isEmpty());
    EXPECT_EQ(Open(kCallRoleCaller, 0), nullptr); // known to fail now: refused at once

    // A callee's window is never seen: its caller times out as with a client without calls.
    WriteBrokenModule(calleeModule);
    platform::SetSoftPhoneMaker([&calleeModule] { return platform::CreateSoftPhone(calleeModule); });
    shown.clear();
    QPointer<CDlgSipStart> callee = Open(kCallRoleCallee, 0, "K8");
    ASSERT_TRUE(callee);
    EXPECT_TRUE(kctest::WaitFor([&] { return calleeModule.HasFailed(); }, kModuleLoadMs));
    EXPECT_TRUE(Released(callee));
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_TRUE(m_connection.m_sent.isEmpty());
}
#endif

TEST_F(CallWindowTest, RegistrationSendsTheInvitationOrTheReadinessOnce)
{
    CDlgSipStart *caller = Open(kCallRoleCaller, 1);
    for (int i = 0; i < 2; ++i)
        Post(caller, platform::UWM_PHONE_ACCOUNT_STATE, 100, 200);
    Post(caller, platform::UWM_PHONE_ACCOUNT_STATE, 7, 200); // another kind: ignored
    ASSERT_EQ(m_connection.m_sent.size(), 1);
    const QString &sip = m_connection.m_sent[0];
    EXPECT_TRUE(sip.contains("<SIP ") && sip.contains("FROM_USERKEY=\"me\"") && sip.contains("TO_USERKEY=\"peer\"")
                && sip.contains("VIDEO=\"1\""))
        << sip.toStdString();

    CDlgSipStart *callee = Open(kCallRoleCallee, 0, "K7");
    EXPECT_FALSE(callee->isVisible()); // nothing is seen before it rings
    for (int i = 0; i < 2; ++i)
        Post(callee, platform::UWM_PHONE_ACCOUNT_STATE, 100, 200);
    ASSERT_EQ(m_connection.m_sent.size(), 2);
    const QString &result = m_connection.m_sent[1];
    EXPECT_TRUE(result.contains("<SIPRESULT ") && result.contains("SIPKEY=\"K7\"") && result.contains("RESULT=\"1\"")
                && result.contains("FROM_USERKEY=\"peer\"") && result.contains("TO_USERKEY=\"me\""))
        << result.toStdString();
}

TEST_F(CallWindowTest, RefusedAccountTellsTheUserAndReleases)
{
    for (const auto &[status, text] : {std::pair{403, "PBX FORBIDDEN"}, std::pair{401, "PBX UNAUTHORIZED"}}) {
        QPointer<CDlgSipStart> window = Open(kCallRoleCaller, 0);
        QString shown;
        QTimer::singleShot(0, [&] {
            if (auto *box = dynamic_cast<CDlgMessageBox *>(QApplication::activeModalWidget())) {
                shown = box->m_strText;
                box->done(1);
            }
        });
        Post(window, platform::UWM_PHONE_ACCOUNT_STATE, 100, status);
        EXPECT_EQ(shown, QLatin1String(text));
        EXPECT_TRUE(m_connection.m_sent.isEmpty());
        EXPECT_TRUE(Released(window));
        EXPECT_EQ(m_log.last(), "Close");
    }
}

TEST_F(CallWindowTest, OwnerAnswersReachTheWindowOfTheirCall)
{
    CDlgSipStart *first = Open(kCallRoleCaller, 1);
    CDlgSipStart *second = Open(kCallRoleCaller, 0, QString(), "other");
    // SIPRES: the caller's window of that callee takes its key.
    FindCallWaitingForKey("me", "other")->SetSipKey("K2");
    FindCallWaitingForKey("me", "peer")->SetSipKey("K1");
    EXPECT_EQ(first->GetSipKey(), "K1");
    EXPECT_EQ(second->GetSipKey(), "K2");
    m_log.clear();
    FindCallWindow("K1", "peer", "me")->StartCall();
    EXPECT_EQ(m_log, QStringList({"SetDeviceInfo(spk,mic)", "SetDeviceVideoInfo(cam)", "Call(1002,1)"}));
    // A hang-up of the second call leaves the first ringing.
    QPointer<CDlgSipStart> gone = second;
    FindCallWindow("K2", "me", "other")->CloseCall();
    EXPECT_FALSE(second->isVisible());
    EXPECT_TRUE(Released(gone));
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(FindCallWindow("K9", "me", "peer"), nullptr);
    // A hang-up sent before the key was known is matched by the two users.
    EXPECT_EQ(FindCallWindow("", "me", "peer"), first);
}

TEST_F(CallWindowTest, HangUpSendsCloseWhenConnectedAndHangupBefore)
{
    struct Row
    {
        bool connected;
        QStringList phone;
        const char *sent;
    } rows[] = {{true, {"Decline", "Close"}, "<SIPCLOSE SIPKEY=\"K1\""}, {false, {"Close"}, "<SIPHANGUP SIPKEY=\"\""}};
    for (const Row &row : rows) {
        m_connection.m_sent.clear();
        QPointer<CDlgSipStart> window = Open(kCallRoleCaller, 0, row.connected ? "K1" : "");
        if (row.connected)
            Post(window, platform::UWM_PHONE_MEDIA_STATE, 5);
        m_log.clear();
        window->OnHangUp();
        EXPECT_FALSE(window->isVisible());
        ASSERT_EQ(m_connection.m_sent.size(), 1);
        EXPECT_TRUE(m_connection.m_sent[0].contains(QLatin1String(row.sent))) << m_connection.m_sent[0].toStdString();
        EXPECT_TRUE(Released(window));
        EXPECT_EQ(m_log, row.phone);
    }
}

TEST_F(CallWindowTest, EscapeHangsUpAndReleasesTheSoftphone)
{
    QPointer<CDlgSipStart> window = Open(kCallRoleCaller, 0);
    window->reject();
    ASSERT_EQ(m_connection.m_sent.size(), 1);
    EXPECT_TRUE(m_connection.m_sent[0].contains("<SIPHANGUP "));
    EXPECT_TRUE(Released(window));
    EXPECT_EQ(m_log.last(), "Close");
}

TEST_F(CallWindowTest, MediaEndDeclinesOnlyAConnectedCall)
{
    QPointer<CDlgSipStart> window = Open(kCallRoleCallee, 1, "K3");
    Post(window, platform::UWM_PHONE_CALL_STATE, 2);
    Post(window, platform::UWM_PHONE_MEDIA_STATE, 5);
    m_log.clear();
    Post(window, platform::UWM_PHONE_MEDIA_STATE, 6);
    EXPECT_TRUE(Released(window));
    EXPECT_EQ(m_log, QStringList({"Decline", "Close"}));
    EXPECT_TRUE(m_connection.m_sent.isEmpty());
}

TEST_F(CallWindowTest, CalleeRingsOnIncomingStateAndAnswers)
{
    CDlgSipStart *window = Open(kCallRoleCallee, 1, "K4");
    Post(window, platform::UWM_PHONE_CALL_STATE, 1);
    EXPECT_FALSE(window->isVisible());
    Post(window, platform::UWM_PHONE_CALL_STATE, 2);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->size(), QSize(300, 300));
    EXPECT_TRUE(window->m_btnAnswer.isVisible());
    EXPECT_EQ(window->m_btnAnswer.pos(), QPoint(40, 230));
    EXPECT_EQ(window->m_btnHangUp.pos(), QPoint(170, 230));
    EXPECT_TRUE(kctest::WaitFor([&] { return !m_sound.m_played.isEmpty(); }));
    EXPECT_TRUE(m_sound.m_played.first().endsWith("/ringin.wav"));
    EXPECT_EQ(window->TitleText(), "Alice " + g_MainData.GetLangText("FROMFACETALK"));

    m_log.clear();
    window->OnAnswer();
    EXPECT_EQ(m_log, QStringList({"Answer(1)"}));
    ASSERT_EQ(m_connection.m_sent.size(), 1);
    EXPECT_TRUE(m_connection.m_sent[0].contains("<SIPANSWER SIPKEY=\"K4\""));
    EXPECT_FALSE(window->m_btnAnswer.isVisible());
    EXPECT_EQ(window->m_btnHangUp.pos(), QPoint(100, 230));
    EXPECT_TRUE(kctest::WaitFor([&] { return window->m_nCallSeconds >= 1; }));
}

TEST_F(CallWindowTest, RingsComeFromTheProgramFolderAndStopAtAnswerDeclineAndHangUp)
{
    struct Row
    {
        const char *name;
        int role;
        const char *file;
        std::function<void(CDlgSipStart *)> end;
    } rows[] = {
        {"caller, media connect", kCallRoleCaller, "ringout.wav",
         [](CDlgSipStart *w) { w->OnMessage(platform::UWM_PHONE_MEDIA_STATE, 5, 0); }},
        {"caller hangs up", kCallRoleCaller, "ringout.wav", [](CDlgSipStart *w) { w->OnHangUp(); }},
        {"callee answers", kCallRoleCallee, "ringin.wav", [](CDlgSipStart *w) { w->OnAnswer(); }},
        {"callee declines", kCallRoleCallee, "ringin.wav", [](CDlgSipStart *w) { w->OnHangUp(); }},
        {"peer hangs up", kCallRoleCallee, "ringin.wav", [](CDlgSipStart *w) { w->CloseCall(); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        m_sound.m_played.clear();
        m_sound.m_nStops = 0;
        QPointer<CDlgSipStart> window = Open(row.role, 0, "K8");
        const bool caller = row.role == kCallRoleCaller;
        if (!caller)
            Post(window, platform::UWM_PHONE_CALL_STATE, 2);
        const UINT_PTR timer = caller ? CDlgSipStart::TIMER_RING_OUT : CDlgSipStart::TIMER_RING_IN;
        window->OnTimer(timer); // the ring timer's turn
        ASSERT_EQ(m_sound.m_played.size(), 1);
        const QString ring = m_sound.m_played.first();
        EXPECT_EQ(QFileInfo(ring).fileName(), QLatin1String(row.file));
        // Generated into the program folder at build time: a playable PCM WAV file.
        QFile file(ring);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << ring.toStdString();
        const QByteArray head = file.read(44);
        EXPECT_TRUE(head.startsWith("RIFF") && head.mid(8, 8) == "WAVEfmt ");
        EXPECT_GT(file.size(), 44 + 8000); // some half a second of sound at least
        EXPECT_EQ(m_sound.m_nStops, 0);
        row.end(window);
        EXPECT_EQ(m_sound.m_nStops, 1);
        // No ring follows the end: its timer is gone.
        EXPECT_FALSE(window->KillTimer(timer));
        delete window.data();
    }
}

TEST_F(CallWindowTest, RingsOneSecondOnAndAPauseOfOneAndAHalfSecondsOff)
{
    QPointer<CDlgSipStart> window = Open(kCallRoleCaller, 0, "K9");
    m_sound.m_played.clear();
    window->OnTimer(CDlgSipStart::TIMER_RING_OUT); // a ring of the one-second ring file starts
    QElapsedTimer sinceRing;
    sinceRing.start();
    ASSERT_EQ(m_sound.m_played.size(), 1);
    // The next ring starts a second and a half after this one ended, never
    // sooner: a busy machine only brings it later.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_sound.m_played.size() == 2; }, kctest::kHangMs));
    EXPECT_GE(sinceRing.elapsed(), kRingOnAndOffMs);
    window->OnHangUp();
    delete window.data();
}

TEST_F(CallWindowTest, ClockAndTitleFollowTheConnection)
{
    CDlgSipStart *window = Open(kCallRoleCaller, 0);
    EXPECT_EQ(window->TitleText(), "Alice " + g_MainData.GetLangText("TOVOICETALK"));
    EXPECT_EQ(window->ClockText(), "");
    Post(window, platform::UWM_PHONE_MEDIA_STATE, 5);
    EXPECT_EQ(window->TitleText(), "Alice " + g_MainData.GetLangText("VOICETALKING"));
    window->m_nCallSeconds = 75;
    EXPECT_EQ(window->ClockText(), "( 1 : 15 )");
}

TEST_F(CallWindowTest, NoAnswerReleasesWithoutTellingThePeer)
{
    QPointer<CDlgSipStart> window = Open(kCallRoleCaller, 0, "K5");
    window->StartCall();
    m_connection.m_sent.clear();
    window->OnTimer(CDlgSipStart::TIMER_NO_ANSWER);
    EXPECT_TRUE(Released(window));
    EXPECT_TRUE(m_connection.m_sent.isEmpty());
    EXPECT_EQ(m_log.last(), "Close");
    EXPECT_TRUE(OpenCallWindows().isEmpty());
}

TEST_F(CallWindowTest, Screenshot)
{
    CDlgSipStart *window = Open(kCallRoleCallee, 0, "K6");
    Post(window, platform::UWM_PHONE_CALL_STATE, 2);
    Post(window, platform::UWM_PHONE_MEDIA_STATE, 5);
    window->m_nCallSeconds = 75;
    const QImage shot = window->grab().toImage();
    EXPECT_EQ(shot.size(), QSize(300, 300) * shot.devicePixelRatio());
    if (qEnvironmentVariableIsSet("KC_SHOTS"))
        shot.save(qEnvironmentVariable("KC_SHOTS") + "/call-window.png");
}

#ifdef KC_HAVE_LINPHONE
// The built-in phone behind a wrapper that times every call the window makes into it.
class CTimedPhone : public platform::ISoftPhone
{
public:
    explicit CTimedPhone(QMap<QString, qint64> *longest) : m_pLongest(longest)
    {
        // The program's own phone: the module's, or a stand-in while the module loads.
        Time("make", [this] { m_pPhone = platform::CreateSoftPhone(platform::CSoftPhoneModule::Program()); });
    }
    ~CTimedPhone() override
    {
        Time("release", [this] { m_pPhone.reset(); });
    }
    void Q_Phone_Start(platform::MessageTarget *w) override
    {
        Time("Start", [&] { m_pPhone->Q_Phone_Start(w); });
    }
    void SetServerInfo(const QString &a, const QString &p, const QString &n, const QString &w) override
    {
        Time("SetServerInfo", [&] { m_pPhone->SetServerInfo(a, p, n, w); });
    }
    void Q_Phone_Account() override
    {
        Time("Account", [&] { m_pPhone->Q_Phone_Account(); });
    }
    void SetDeviceInfo(const QString &s, const QString &m) override
    {
        Time("SetDeviceInfo", [&] { m_pPhone->SetDeviceInfo(s, m); });
    }
    void SetDeviceVideoInfo(const QString &c) override
    {
        Time("SetDeviceVideoInfo", [&] { m_pPhone->SetDeviceVideoInfo(c); });
    }
    void Q_Phone_Call(const QString &n, int v) override
    {
        Time("Call", [&] { m_pPhone->Q_Phone_Call(n, v); });
    }
    void Q_Phone_Answer(int v) override
    {
        Time("Answer", [&] { m_pPhone->Q_Phone_Answer(v); });
    }
    void Q_Phone_Decline() override
    {
        Time("Decline", [&] { m_pPhone->Q_Phone_Decline(); });
    }
    void Q_Phone_Close() override
    {
        Time("Close", [&] { m_pPhone->Q_Phone_Close(); });
    }
    void GetDeviceNameInfo(QString &, QString &) override {}
    void GetVideoDeviceNameInfo(QString &) override {}

private:
    // The call runs inside one turn of the event loop: the stall the
    // detector sees over it is the call's own time.
    void Time(const char *name, const std::function<void()> &call)
    {
        kctest::StallDetector stall;
        call();
        qint64 &longest = (*m_pLongest)[QLatin1String(name)];
        longest = std::max(longest, stall.LongestMs());
    }
    QMap<QString, qint64> *m_pLongest;
    std::unique_ptr<platform::ISoftPhone> m_pPhone;
};

TEST_F(CallWindowTest, CallsIntoTheSoftphoneNeverHoldTheWindowWhenTheSipServerIsSilent)
{
    // A port where no SIP server answers: registering and ending wait on time-outs.
    QUdpSocket silent;
    ASSERT_TRUE(silent.bind(QHostAddress::LocalHost, 0));
    g_ServerInfo.m_strSipPort = QString::number(silent.localPort());
    QMap<QString, qint64> longest;
    platform::SetSoftPhoneMaker([&longest] { return std::make_unique<CTimedPhone>(&longest); });
    for (const int video : {0, 1}) {
        QPointer<CDlgSipStart> window = Open(kCallRoleCaller, video, "K9");
        ASSERT_TRUE(window);
        QTest::qWait(300); // the core is made and sends its registration
        window->StartCall();
        QTest::qWait(100);
        window->OnHangUp();
        EXPECT_TRUE(Released(window));
    }
    for (const char *call : {"make", "Start", "SetServerInfo", "Account", "SetDeviceInfo", "Call", "Close", "release"})
        EXPECT_TRUE(longest.contains(QLatin1String(call))) << call;
    for (auto it = longest.cbegin(); it != longest.cend(); ++it) {
        EXPECT_LT(it.value(), kctest::kHangTurnMs) << it.key().toStdString();
        RecordProperty(it.key().toStdString(), int(it.value()));
    }
}

TEST_F(CallWindowTest, BuiltInSoftphoneCallsThroughARegistrarAndEndsWhenThePeerHangsUp)
{
    kctest::CSipRegistrar registrar;
    if (!registrar.IsInstalled())
        GTEST_SKIP() << kctest::CSipRegistrar::kMissing;
    ASSERT_TRUE(registrar.Start()) << registrar.Output().constData();
    const QString port = QString::number(registrar.Port());
    g_ServerInfo.m_strSipPort = port;
    // The other user's client, its window played by the test.
    const auto peerPhone = kctest::LinphonePhone(registrar.Files(QStringLiteral("1002")));
    ASSERT_TRUE(peerPhone);
    platform::ILinphoneSoftPhone &peer = *peerPhone;
    kctest::CPhoneReports peerWindow;
    peer.Q_Phone_Start(&peerWindow);
    peer.SetServerInfo(QStringLiteral("127.0.0.1:") + port, port, QStringLiteral("1002"), QStringLiteral("pw"));
    peer.Q_Phone_Account();
    platform::SetSoftPhoneMaker({});
    // The other client is registered before it is called: the registrar
    // answers a call to a number it does not know yet "not found".
    ASSERT_TRUE(
        kctest::WaitFor([&] { return peerWindow.Has(platform::UWM_PHONE_ACCOUNT_STATE, platform::kPhoneAccountKind); },
                        kCallWindowSipStepMs));
    ASSERT_TRUE(
        peerWindow.Has(platform::UWM_PHONE_ACCOUNT_STATE, platform::kPhoneAccountKind, platform::kPhoneRegistered));

    QPointer<CDlgSipStart> window = Open(kCallRoleCaller, 0, "K7");
    ASSERT_TRUE(window);
    // Registered: the invitation goes to the other client, once.
    ASSERT_TRUE(kctest::WaitFor([&] { return !m_connection.m_sent.isEmpty(); }, kCallWindowSipStepMs));
    EXPECT_TRUE(m_connection.m_sent[0].contains("<SIP ")) << m_connection.m_sent[0].toStdString();
    window->StartCall(); // the other client agreed
    // The call rings at the other client, which answers it.
    ASSERT_TRUE(
        kctest::WaitFor([&] { return peerWindow.Has(platform::UWM_PHONE_CALL_STATE, platform::kPhoneCallIncoming); },
                        kCallWindowSipStepMs));
    peer.Q_Phone_Answer();
    ASSERT_TRUE(kctest::WaitFor([&] { return window && window->m_bConnected != 0; }, kCallWindowSipStepMs));
    EXPECT_TRUE(kctest::WaitFor([&] { return peer.AudioPacketsReceived() > 0; }, kCallWindowSipStepMs));
    EXPECT_TRUE(kctest::WaitFor([&] { return window && !window->ClockText().isEmpty(); })); // the call clock runs

    peer.Q_Phone_Decline();
    EXPECT_TRUE(kctest::WaitFor([&] { return window.isNull() || !window->isVisible(); }, kCallWindowSipStepMs));
    EXPECT_TRUE(Released(window));
    EXPECT_EQ(m_connection.m_sent.size(), 1); // the other side ended it: nothing more to tell
}
#endif

} // namespace
