// The liblinphone softphone against a real Kamailio registrar on loopback: registration,
// an audio call between two phones carried by sound files, and the reports the call
// window acts on.
#ifdef KC_HAVE_LINPHONE

#include "platform/Message.h"
#include "platform/SoftPhoneModule.h"

#include "common/TestUtil.h"
#include "platform/SipRegistrar.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>

#include <vector>

using namespace platform;

namespace {

// Registration and each call step over loopback (a hang bound).
constexpr int kSipStepMs = kctest::kHangMs;

struct Report
{
    UINT msg;
    int wParam;
    int lParam;
    bool operator==(const Report &) const = default;
};

// Stands for the call window: keeps every report in order.
class CReportWindow : public QObject, public MessageTarget
{
public:
    CReportWindow() : MessageTarget(this) {}
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        reports.push_back({msg, int(wParam), int(lParam)});
        return 0;
    }
    bool Has(const Report &report) const { return std::find(reports.begin(), reports.end(), report) != reports.end(); }
    std::vector<Report> reports;
};

const Report kRegistered{UWM_PHONE_ACCOUNT_STATE, kPhoneAccountKind, kPhoneRegistered};
const Report kIncoming{UWM_PHONE_CALL_STATE, kPhoneCallIncoming, 0};
const Report kMediaUp{UWM_PHONE_MEDIA_STATE, kPhoneMediaConnected, 0};
const Report kMediaDown{UWM_PHONE_MEDIA_STATE, kPhoneMediaEnded, 0};

class SoftPhoneCall : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!m_registrar.IsInstalled())
            GTEST_SKIP() << kctest::CSipRegistrar::kMissing;
        ASSERT_TRUE(m_registrar.Start()) << m_registrar.Output().constData();
    }

    void TearDown() override
    {
        m_phones.clear();
        if (HasFailure())
            std::fprintf(stderr, "registrar output:\n%s\n", m_registrar.Output().constData());
    }

    // A phone that registers `number` and reports to `window`.
    ILinphoneSoftPhone &Phone(const QString &number, CReportWindow &window)
    {
        auto &made = m_phones.emplace_back(kctest::LinphonePhone(m_registrar.Files(number)));
        EXPECT_TRUE(made) << CSoftPhoneModule::Program().Error().toStdString();
        ILinphoneSoftPhone &phone = *made;
        const QString port = QString::number(m_registrar.Port());
        phone.Q_Phone_Start(&window);
        phone.SetServerInfo(QStringLiteral("127.0.0.1:") + port, port, number, QStringLiteral("secret"));
        phone.Q_Phone_Account();
        phone.SetDeviceInfo(QString(), QString());
        return phone;
    }

    kctest::CSipRegistrar m_registrar;
    std::vector<std::unique_ptr<ILinphoneSoftPhone>> m_phones;
};

TEST_F(SoftPhoneCall, RegistrationIsReportedAsTheWindowExpects)
{
    CReportWindow ok, refused;
    Phone(QStringLiteral("1001"), ok);
    Phone(QLatin1String(kctest::CSipRegistrar::kForbiddenNumber), refused);
    EXPECT_TRUE(kctest::WaitFor([&] { return ok.Has(kRegistered); }, kSipStepMs));
    EXPECT_TRUE(kctest::WaitFor(
        [&] {
            return refused.Has({UWM_PHONE_ACCOUNT_STATE, kPhoneAccountKind, kPhoneForbidden});
        },
        kSipStepMs));
    EXPECT_FALSE(refused.Has(kRegistered));
}

// A registrar that asks for the password: the right one registers, a wrong one
// is reported unauthorized.
TEST(SoftPhoneAuth, RegistrationAnswersTheDigestChallengeWithTheAccountsPassword)
{
    kctest::CSipRegistrar registrar;
    if (!registrar.IsInstalled())
        GTEST_SKIP() << kctest::CSipRegistrar::kMissing;
    registrar.RequirePassword(QStringLiteral("s3cret"));
    ASSERT_TRUE(registrar.Start()) << registrar.Output().constData();
    const QString port = QString::number(registrar.Port());
    struct Row
    {
        const char *number;
        const char *password;
        Report expected;
    } rows[] = {{"1001", "s3cret", kRegistered},
                {"1002", "wrong", {UWM_PHONE_ACCOUNT_STATE, kPhoneAccountKind, kPhoneUnauthorized}}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.number);
        CReportWindow window;
        const auto phone = kctest::LinphonePhone(registrar.Files(QLatin1String(row.number)));
        ASSERT_TRUE(phone);
        phone->Q_Phone_Start(&window);
        phone->SetServerInfo(QStringLiteral("127.0.0.1:") + port, port, QLatin1String(row.number),
                             QLatin1String(row.password));
        phone->Q_Phone_Account();
        EXPECT_TRUE(kctest::WaitFor([&] { return window.Has(row.expected); }, kSipStepMs))
            << registrar.Output().constData();
        EXPECT_EQ(window.Has(kRegistered), row.expected == kRegistered);
    }
}

// A window's phone asked for before the module is loaded: it keeps the window's
// requests and carries them out once a worker has loaded the module.
TEST_F(SoftPhoneCall, APhoneMadeBeforeTheModuleIsLoadedRegistersOnceItIs)
{
    static CSoftPhoneModule *const module = new CSoftPhoneModule(QCoreApplication::applicationDirPath());
    ASSERT_FALSE(module->IsLoaded());
    CReportWindow window;
    const auto phone = CreateSoftPhone(*module);
    ASSERT_NE(phone, nullptr);
    EXPECT_EQ(dynamic_cast<ILinphoneSoftPhone *>(phone.get()), nullptr); // the stand-in until the load ends
    const QString port = QString::number(m_registrar.Port());
    phone->Q_Phone_Start(&window);
    phone->SetServerInfo(QStringLiteral("127.0.0.1:") + port, port, QStringLiteral("1001"), QStringLiteral("secret"));
    phone->Q_Phone_Account();
    EXPECT_TRUE(kctest::WaitFor([&] { return window.Has(kRegistered); }, kSipStepMs))
        << m_registrar.Output().constData();
    EXPECT_TRUE(module->IsLoaded());
    // Phones made from now on are the module's own.
    EXPECT_NE(dynamic_cast<ILinphoneSoftPhone *>(CreateSoftPhone(*module).get()), nullptr);
}

TEST(SoftPhone, TheBuiltInPhoneIsLinphoneAndListsDevicesForTheSettingsPage)
{
    ASSERT_TRUE(IsSoftPhoneAvailable());
    // As the settings page asks, on a worker: the module is loaded first.
    const auto phone = CreateSoftPhoneLoaded();
    ASSERT_TRUE(dynamic_cast<ILinphoneSoftPhone *>(phone.get()));
    QString speakers, microphones, cameras;
    phone->GetDeviceNameInfo(speakers, microphones);
    phone->GetVideoDeviceNameInfo(cameras);
    // No sound card here; the still-picture source stands in for a camera everywhere.
    EXPECT_FALSE(cameras.isEmpty());
    for (const QString &list : {speakers, microphones, cameras})
        EXPECT_TRUE(list.isEmpty() || !list.split(u'|').contains(QString())) << list.toStdString();
}

enum class Ending { CallerHangsUp, CalleeHangsUp, CalleeDeclines };

class SoftPhoneCallEnding : public SoftPhoneCall, public ::testing::WithParamInterface<Ending>
{};

TEST_P(SoftPhoneCallEnding, AudioCallRingsConnectsCarriesSoundAndEnds)
{
    CReportWindow callerWindow, calleeWindow;
    ILinphoneSoftPhone &caller = Phone(QStringLiteral("1001"), callerWindow);
    ILinphoneSoftPhone &callee = Phone(QStringLiteral("1002"), calleeWindow);
    ASSERT_TRUE(
        kctest::WaitFor([&] { return callerWindow.Has(kRegistered) && calleeWindow.Has(kRegistered); }, kSipStepMs));

    caller.Q_Phone_Call(QStringLiteral("1002"));
    ASSERT_TRUE(kctest::WaitFor([&] { return calleeWindow.Has(kIncoming); }, kSipStepMs));
    EXPECT_FALSE(callerWindow.Has(kMediaUp));

    if (GetParam() == Ending::CalleeDeclines) {
        callee.Q_Phone_Decline();
    } else {
        callee.Q_Phone_Answer();
        ASSERT_TRUE(
            kctest::WaitFor([&] { return callerWindow.Has(kMediaUp) && calleeWindow.Has(kMediaUp); }, kSipStepMs));
        // Sound flows both ways once answered.
        EXPECT_TRUE(kctest::WaitFor(
            [&] { return caller.AudioPacketsReceived() > 0 && callee.AudioPacketsReceived() > 0; }, kSipStepMs))
            << "caller received " << caller.AudioPacketsReceived() << ", callee received "
            << callee.AudioPacketsReceived();
        (GetParam() == Ending::CallerHangsUp ? caller : callee).Q_Phone_Decline();
    }
    EXPECT_TRUE(
        kctest::WaitFor([&] { return callerWindow.Has(kMediaDown) && calleeWindow.Has(kMediaDown); }, kSipStepMs));
    // Each side hears of the end once, and a closed phone reports nothing more.
    for (const CReportWindow *window : {&callerWindow, &calleeWindow})
        EXPECT_EQ(std::count(window->reports.begin(), window->reports.end(), kMediaDown), 1);
    caller.Q_Phone_Close();
    const size_t seen = callerWindow.reports.size();
    QTest::qWait(200);
    EXPECT_EQ(callerWindow.reports.size(), seen);
}

std::string EndingName(const ::testing::TestParamInfo<Ending> &info)
{
    constexpr const char *kNames[] = {"CallerHangsUp", "CalleeHangsUp", "CalleeDeclines"};
    return kNames[int(info.param)];
}

INSTANTIATE_TEST_SUITE_P(, SoftPhoneCallEnding,
                         ::testing::Values(Ending::CallerHangsUp, Ending::CalleeHangsUp, Ending::CalleeDeclines),
                         EndingName);

} // namespace

#endif // KC_HAVE_LINPHONE
