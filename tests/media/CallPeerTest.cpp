// A call through kestrun-peer's signalling and the loopback Kamailio registrar:
// alice's call window runs in this process with a wire client signed in to the
// peer as its messenger connection, and the test hands every document that
// comes back to the protocol's parser and on to the call window, as the owner
// window does. carol's client is a second wire client played by the test,
// with a bare liblinphone phone registered with the SIP number and password of
// her sign-in answer. The registrar asks for the password, so both phones
// prove the one their sign-in answer gave.
#ifdef KC_HAVE_LINPHONE

#include "CallTestUtil.h"
#include "core/CallWindowHost.h"
#include "core/MainData.h"
#include "core/MessengerConnection.h"
#include "core/ServerInfo.h"
#include "core/TreeCtrlItem.h"
#include "media/DlgSipStart.h"
#include "peer/PeerProcess.h"
#include "peer/WireClient.h"
#include "peer/WireConnection.h"
#include "platform/ChatSound.h"
#include "platform/Message.h"
#include "platform/SipRegistrar.h"
#include "platform/SoftPhoneModule.h"
#include "protocol/AlarmRecords.h"
#include "protocol/ArrivalFakes.h"
#include "protocol/Arrivals.h"
#include "protocol/ResultCodes.h"
#include "protocol/XmlWork.h"
#include "tests/common/TestUtil.h"

#include <QLocale>
#include <QPointer>
#include <gtest/gtest.h>

#include <utility>

using namespace DLG_UI;

namespace {

// Registration and each call step through the registrar, and the window's
// release 1 s after closing: hang bounds.
constexpr int kSipStepMs = kctest::kHangMs;
constexpr int kReleaseWaitMs = kctest::kHangMs;
constexpr char kAliceKey[] = "u101";
constexpr char kCarolKey[] = "u201";

class CSilentSound : public IChatSound
{
public:
    void PlayFile(const QString &) override {}
};

QString Attribute(const QString &doc, const char *element, const char *name)
{
    return kcpeer::ReplyAttribute(doc, QLatin1String(element), QLatin1String(name));
}

class CallPeerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!m_registrar.IsInstalled())
            GTEST_SKIP() << kctest::CSipRegistrar::kMissing;
        m_registrar.RequirePassword(QStringLiteral("demo")); // the demo users' SIP password
        ASSERT_TRUE(m_registrar.Start()) << m_registrar.Output().constData();
        ASSERT_TRUE(m_peer.Start({QStringLiteral("--sip-port"), QString::number(m_registrar.Port())}));

        if (!CMainData::Exists())
            CMainData::Create();
        g_MainData.RemoveUserData();
        g_MainData.LoadLanguage(QLocale(QLocale::English));
        // The server description names the registrar.
        g_MainData.m_strDomain = QStringLiteral("127.0.0.1:%1").arg(m_peer.Port("http"));
        ASSERT_TRUE(g_ServerInfo.GetServerInfo());
        EXPECT_EQ(g_ServerInfo.m_strSipIp, QStringLiteral("127.0.0.1"));
        EXPECT_EQ(g_ServerInfo.m_strSipPort, QString::number(m_registrar.Port()));

        // alice's sign-in answer brings her SIP number and password.
        ASSERT_TRUE(m_alice.Connect(m_peer.Port("messenger")));
        m_alice.Send(kcpeer::Login(QStringLiteral("alice"), QStringLiteral("demo")));
        const QString login = m_alice.WaitFor(QStringLiteral("<LOGIN "));
        ASSERT_FALSE(login.isEmpty());
        const CLoginAnswer answer = ReadLogin(login);
        ASSERT_EQ(answer.userKey, QLatin1String(kAliceKey));
        EXPECT_FALSE(answer.sip.isEmpty());
        EXPECT_FALSE(answer.sipPassword.isEmpty());
        EXPECT_EQ(g_ServerInfo.m_bSip, 1);
        // Her own record, as the program's receiver of the answer makes it.
        g_MainData.m_MyInfo.m_strKey = answer.userKey;
        g_MainData.m_MyInfo.m_strSip = answer.sip;
        g_MainData.m_MyInfo.m_strSipPassword = answer.sipPassword;

        // carol signs in and her phone registers with her account.
        ASSERT_TRUE(m_carol.Connect(m_peer.Port("messenger")));
        m_carol.Send(kcpeer::Login(QStringLiteral("carol"), QStringLiteral("demo")));
        const QString carolLogin = m_carol.WaitFor(QStringLiteral("<LOGIN "));
        ASSERT_FALSE(carolLogin.isEmpty());
        m_carolNumber = Attribute(carolLogin, "LOGIN", "MYSIP");
        ASSERT_FALSE(m_carolNumber.isEmpty());
        kctest::AddCallUser(QLatin1String(kCarolKey), QStringLiteral("Carol Jung"), m_carolNumber);
        const QString port = QString::number(m_registrar.Port());
        m_pCarolPhone = kctest::LinphonePhone(m_registrar.Files(m_carolNumber));
        ASSERT_TRUE(m_pCarolPhone) << platform::CSoftPhoneModule::Program().Error().toStdString();
        m_pCarolPhone->Q_Phone_Start(&m_carolWindow);
        m_pCarolPhone->SetServerInfo(QStringLiteral("127.0.0.1:") + port, port, m_carolNumber,
                                     Attribute(carolLogin, "LOGIN", "MYSIPPASS"));
        m_pCarolPhone->Q_Phone_Account();
        ASSERT_TRUE(kctest::WaitFor(
            [&] { return m_carolWindow.Has(platform::UWM_PHONE_ACCOUNT_STATE, platform::kPhoneAccountKind); },
            kSipStepMs));

        platform::SetSoftPhoneMaker({}); // the built-in liblinphone phone
        kctest::InstallCallWindows(&m_wire, &m_sound);
    }

    void TearDown() override
    {
        kctest::RemoveCallWindows();
        m_pCarolPhone.reset();
        if (CMainData::Exists()) {
            g_MainData.RemoveUserData();
            g_MainData.m_strDomain.clear();
            g_ServerInfo.ReadServerPage(CServerPage());
        }
    }

    // What the owner window does with the call's answers: they go to the open
    // window of the call they concern.
    class CCallAnswers : public IAlarmArrivals
    {
    public:
        void OnLiveAnswer(const CLiveAnswer &) override {}
        void OnNotices(const CAlarmNotices &) override {}
        void OnTimecards(const CTimecards &) override {}
        void OnMemo(const CMemo &) override {}
        void OnMemoSendResult(const CMemoSendResult &) override {}
        void OnSipCall(const CSipCall &) override {}
        void OnRunResource(const CRunResource &) override {}
        void OnCompanyGroup(const CCompanyGroup &) override {}
        void OnCompanyUser(const CCompanyUser &) override {}
        void OnSipAnswer(const CSipAnswer &answer) override
        {
            if (answer.code == kCodeSipRes) {
                if (ICallWindow *window = FindCallWaitingForKey(answer.fromKey, answer.toKey))
                    window->SetSipKey(answer.sipKey);
                return;
            }
            ICallWindow *window = FindCallWindow(answer.sipKey, answer.fromKey, answer.toKey);
            if (!window || (answer.code == kCodeSipResult && window->GetRole() != kCallRoleCaller))
                return;
            if (answer.code == kCodeSipResult && answer.result == 1)
                window->StartCall();
            else
                window->CloseCall();
        }
    };

    // The record of a sign-in answer, read by the protocol's parser.
    static CLoginAnswer ReadLogin(const QString &doc)
    {
        kctest::FakeUserArrivals records;
        IUserArrivals *previous = std::exchange(Arrivals().pUser, &records);
        CXmlWork().ParseReceived(doc);
        Arrivals().pUser = previous;
        return records.m_logins.value(0);
    }

    static void Dispatch(const QString &doc)
    {
        CCallAnswers answers;
        IAlarmArrivals *previous = std::exchange(Arrivals().pAlarm, &answers);
        CXmlWork().ParseReceived(doc);
        Arrivals().pAlarm = previous;
    }

    // Takes what came for each client so far; the event loop keeps the phones going.
    void Pump()
    {
        for (const QString &doc : m_alice.Poll()) {
            m_aliceDocs << doc;
            Dispatch(doc);
        }
        m_carolDocs << m_carol.Poll();
    }
    bool Until(const std::function<bool()> &done, int limitMs = kSipStepMs)
    {
        return kctest::WaitFor(
            [&] {
                Pump();
                return done();
            },
            limitMs);
    }
    static QString Find(const QStringList &docs, const QString &needle)
    {
        for (const QString &doc : docs) {
            if (doc.contains(needle))
                return doc;
        }
        return {};
    }

    kctest::CSipRegistrar m_registrar;
    kcpeer::CPeerProcess m_peer;
    kcpeer::CWireClient m_alice{1, false};
    kcpeer::CWireClient m_carol{1, false};
    kctest::CFakeConnection m_wire = kcpeer::WireConnection(m_alice);
    CSilentSound m_sound;
    kctest::CPhoneReports m_carolWindow; // carol's call window, played by the test
    std::unique_ptr<platform::ILinphoneSoftPhone> m_pCarolPhone;
    QString m_carolNumber;
    QStringList m_aliceDocs;
    QStringList m_carolDocs;
};

TEST_F(CallPeerTest, CallIsAgreedThroughThePeerAnsweredAndHungUpFromEitherSide)
{
    struct Row
    {
        const char *name;
        bool aliceHangsUp;
    } rows[] = {{"alice hangs up", true}, {"carol hangs up", false}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        m_aliceDocs.clear();
        m_carolDocs.clear();
        m_carolWindow.reports.clear();
        QPointer<CDlgSipStart> window = dynamic_cast<CDlgSipStart *>(GetCallWindowFactory()->OpenCallWindow(
            QString(), QLatin1String(kAliceKey), QLatin1String(kCarolKey), kCallRoleCaller, 0));
        ASSERT_TRUE(window);

        // Registered: the invitation reaches carol through the peer, and its key comes back to alice's window.
        ASSERT_TRUE(Until([&] { return !Find(m_carolDocs, QStringLiteral("<SIP ")).isEmpty(); }));
        const QString sipKey = Attribute(Find(m_carolDocs, QStringLiteral("<SIP ")), "SIP", "SIPKEY");
        ASSERT_FALSE(sipKey.isEmpty());
        EXPECT_EQ(Attribute(Find(m_carolDocs, QStringLiteral("<SIP ")), "SIP", "FROM_USERKEY"), kAliceKey);
        ASSERT_TRUE(Until([&] { return window->GetSipKey() == sipKey; }));

        // carol is ready: the call is placed and rings at her phone; she answers.
        m_carol.Send(CXmlWork().BuildAlarmSipResult(sipKey, QStringLiteral("1"), QLatin1String(kAliceKey),
                                                    QLatin1String(kCarolKey)));
        ASSERT_TRUE(
            Until([&] { return m_carolWindow.Has(platform::UWM_PHONE_CALL_STATE, platform::kPhoneCallIncoming); }));
        m_carol.Send(CXmlWork().BuildAlarmSipAnswer(sipKey, QLatin1String(kAliceKey), QLatin1String(kCarolKey)));
        m_pCarolPhone->Q_Phone_Answer();
        ASSERT_TRUE(Until([&] { return window->m_bConnected != 0; }));
        // Relayed to alice through the server, which may come after the phones have met.
        EXPECT_TRUE(Until([&] { return !Find(m_aliceDocs, QStringLiteral("<SIPANSWER ")).isEmpty(); }));

        // Both sides hear the other, and alice's call clock runs.
        auto *alicePhone = dynamic_cast<platform::ILinphoneSoftPhone *>(window->m_pPhone.get());
        ASSERT_NE(alicePhone, nullptr);
        EXPECT_TRUE(Until([&] { return alicePhone->AudioPacketsReceived() > 0; }));
        EXPECT_TRUE(Until([&] { return m_pCarolPhone->AudioPacketsReceived() > 0; }));
        EXPECT_TRUE(Until([&] { return window->m_nCallSeconds >= 1; }));
        EXPECT_EQ(window->ClockText(),
                  QStringLiteral("( 0 : %1 )").arg(window->m_nCallSeconds, 2, 10, QLatin1Char('0')));

        if (row.aliceHangsUp) {
            window->OnHangUp();
            // The close reaches carol through the peer with the call's key, and her phone's call ends.
            EXPECT_TRUE(Until([&] { return !Find(m_carolDocs, QStringLiteral("<SIPCLOSE ")).isEmpty(); }));
            EXPECT_EQ(Attribute(Find(m_carolDocs, QStringLiteral("<SIPCLOSE ")), "SIPCLOSE", "SIPKEY"), sipKey);
            EXPECT_TRUE(
                Until([&] { return m_carolWindow.Has(platform::UWM_PHONE_MEDIA_STATE, platform::kPhoneMediaEnded); }));
        } else {
            m_pCarolPhone->Q_Phone_Decline();
            m_carol.Send(CXmlWork().BuildAlarmSipClose(sipKey, QLatin1String(kAliceKey), QLatin1String(kCarolKey)));
            EXPECT_TRUE(Until([&] { return !Find(m_aliceDocs, QStringLiteral("<SIPCLOSE ")).isEmpty(); }));
            EXPECT_EQ(Attribute(Find(m_aliceDocs, QStringLiteral("<SIPCLOSE ")), "SIPCLOSE", "SIPKEY"), sipKey);
        }
        EXPECT_TRUE(Until([&] { return window.isNull(); }, kReleaseWaitMs));
        EXPECT_TRUE(OpenCallWindows().isEmpty());
    }
}

} // namespace

#endif // KC_HAVE_LINPHONE
