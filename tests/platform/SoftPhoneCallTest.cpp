// The liblinphone softphone against a real Kamailio registrar on loopback: registration,
// an audio call between two phones carried by sound files, and the reports the call
// window acts on.
#ifdef KC_HAVE_LINPHONE

#include "platform/Message.h"
#include "platform/SoftPhoneLinphone.h"

#include "common/TestUtil.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDataStream>
#include <QFile>
#include <QObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cmath>
#include <vector>

using namespace platform;

namespace {

// Registration and each call step over loopback; generous for a loaded machine.
constexpr int kSipStepMs = 15000;
constexpr int kRegistrarStartMs = 10000;
// The spoken side of each phone: a second of tone, looped by the player.
constexpr int kToneRate = 8000;
constexpr int kToneHz = 440;
// A number the registrar refuses, to see a refusal reach the window.
constexpr char kForbiddenNumber[] = "9403";

QString FindKamailio()
{
    const QString found = QStandardPaths::findExecutable(QStringLiteral("kamailio"));
    return found.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("kamailio"), {QStringLiteral("/usr/sbin")})
                           : found;
}

int FreeUdpPort()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address));
    socklen_t size = sizeof(address);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

// A registrar and proxy with an in-memory location table, no authentication. Without
// GRUU: the public GRUU it would hand out names the host without the port.
QByteArray RegistrarConfig(int port)
{
    return QStringLiteral(R"(#!KAMAILIO
debug=1
log_stderror=yes
children=1
disable_tcp=yes
disable_sctp=yes
auto_aliases=no
listen=udp:127.0.0.1:%1
alias="127.0.0.1:%1"
loadmodule "tm.so"
loadmodule "sl.so"
loadmodule "rr.so"
loadmodule "pv.so"
loadmodule "maxfwd.so"
loadmodule "usrloc.so"
loadmodule "registrar.so"
loadmodule "siputils.so"
loadmodule "textops.so"
modparam("usrloc", "db_mode", 0)
modparam("registrar", "gruu_enabled", 0)
request_route {
    if (!mf_process_maxfwd_header("10")) { sl_send_reply("483", "Too Many Hops"); exit; }
    if (is_method("REGISTER")) {
        if ($tU == "%2") { sl_send_reply("403", "Forbidden"); exit; }
        save("location");
        exit;
    }
    if (has_totag()) {
        if (loose_route() || is_method("ACK|BYE|INFO|UPDATE|NOTIFY|REFER|PRACK")) { t_relay(); }
        exit;
    }
    if (is_method("CANCEL")) { if (t_check_trans()) { t_relay(); } exit; }
    if (!is_method("INVITE")) { sl_send_reply("405", "Method Not Allowed"); exit; }
    record_route();
    if (!lookup("location")) { sl_send_reply("404", "Not Found"); exit; }
    t_relay();
}
)")
        .arg(port)
        .arg(QLatin1String(kForbiddenNumber))
        .toUtf8();
}

// A second of 16-bit mono tone as a WAV file.
void WriteTone(const QString &path)
{
    QByteArray samples;
    QDataStream pcm(&samples, QIODevice::WriteOnly);
    pcm.setByteOrder(QDataStream::LittleEndian);
    for (int i = 0; i < kToneRate; ++i)
        pcm << qint16(8000 * std::sin(2 * M_PI * kToneHz * i / kToneRate));
    QByteArray wav;
    QDataStream out(&wav, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    out << quint32(36 + samples.size());
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(1) << quint32(kToneRate) << quint32(kToneRate * 2) << quint16(2)
        << quint16(16);
    out.writeRawData("data", 4);
    out << quint32(samples.size());
    wav += samples;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(wav);
}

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
        const QString kamailio = FindKamailio();
        if (kamailio.isEmpty())
            GTEST_SKIP() << "kamailio is not installed (Debian package kamailio): no SIP registrar for the call tests";
        ASSERT_TRUE(m_dir.isValid());
        m_port = FreeUdpPort();
        QFile config(m_dir.filePath(QStringLiteral("registrar.cfg")));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write(RegistrarConfig(m_port));
        config.close();
        m_registrar.setProcessChannelMode(QProcess::MergedChannels);
        m_registrar.start(kamailio, {QStringLiteral("-DD"), QStringLiteral("-E"), QStringLiteral("-f"), config.fileName(),
                                     QStringLiteral("-Y"), m_dir.path(), QStringLiteral("-w"), m_dir.path()});
        ASSERT_TRUE(m_registrar.waitForStarted(kRegistrarStartMs)) << "kamailio did not start";
        WriteTone(m_dir.filePath(QStringLiteral("tone.wav")));
    }

    void TearDown() override
    {
        m_phones.clear();
        if (m_registrar.state() != QProcess::NotRunning) {
            m_registrar.terminate();
            if (!m_registrar.waitForFinished(kRegistrarStartMs))
                m_registrar.kill();
        }
        if (HasFailure())
            std::fprintf(stderr, "registrar output:\n%s\n", m_registrar.readAll().constData());
    }

    // A phone that registers `number` and reports to `window`.
    CLinphoneSoftPhone &Phone(const QString &number, CReportWindow &window)
    {
        SoftPhoneFiles files{m_dir.filePath(QStringLiteral("tone.wav")),
                             m_dir.filePath(QStringLiteral("heard-%1.wav").arg(number))};
        auto &phone = *m_phones.emplace_back(std::make_unique<CLinphoneSoftPhone>(files));
        const QString port = QString::number(m_port);
        phone.Q_Phone_Start(&window);
        phone.SetServerInfo(QStringLiteral("127.0.0.1:") + port, port, number, QStringLiteral("secret"));
        phone.Q_Phone_Account();
        phone.SetDeviceInfo(QString(), QString());
        return phone;
    }

    QTemporaryDir m_dir;
    int m_port = 0;
    QProcess m_registrar;
    std::vector<std::unique_ptr<CLinphoneSoftPhone>> m_phones;
};

TEST_F(SoftPhoneCall, RegistrationIsReportedAsTheWindowExpects)
{
    CReportWindow ok, refused;
    Phone(QStringLiteral("1001"), ok);
    Phone(QLatin1String(kForbiddenNumber), refused);
    EXPECT_TRUE(kctest::WaitFor([&] { return ok.Has(kRegistered); }, kSipStepMs));
    EXPECT_TRUE(kctest::WaitFor(
        [&] { return refused.Has({UWM_PHONE_ACCOUNT_STATE, kPhoneAccountKind, kPhoneForbidden}); }, kSipStepMs));
    EXPECT_FALSE(refused.Has(kRegistered));
}

TEST(SoftPhone, TheBuiltInPhoneIsLinphoneAndListsDevicesForTheSettingsPage)
{
    ASSERT_TRUE(IsSoftPhoneAvailable());
    const auto phone = CreateSoftPhone();
    ASSERT_TRUE(dynamic_cast<CLinphoneSoftPhone *>(phone.get()));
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
    CLinphoneSoftPhone &caller = Phone(QStringLiteral("1001"), callerWindow);
    CLinphoneSoftPhone &callee = Phone(QStringLiteral("1002"), calleeWindow);
    ASSERT_TRUE(kctest::WaitFor([&] { return callerWindow.Has(kRegistered) && calleeWindow.Has(kRegistered); },
                                kSipStepMs));

    caller.Q_Phone_Call(QStringLiteral("1002"));
    ASSERT_TRUE(kctest::WaitFor([&] { return calleeWindow.Has(kIncoming); }, kSipStepMs));
    EXPECT_FALSE(callerWindow.Has(kMediaUp));

    if (GetParam() == Ending::CalleeDeclines) {
        callee.Q_Phone_Decline();
    } else {
        callee.Q_Phone_Answer();
        ASSERT_TRUE(kctest::WaitFor([&] { return callerWindow.Has(kMediaUp) && calleeWindow.Has(kMediaUp); },
                                    kSipStepMs));
        // Sound flows both ways once answered.
        EXPECT_TRUE(kctest::WaitFor(
            [&] { return caller.AudioPacketsReceived() > 0 && callee.AudioPacketsReceived() > 0; }, kSipStepMs))
            << "caller received " << caller.AudioPacketsReceived() << ", callee received "
            << callee.AudioPacketsReceived();
        (GetParam() == Ending::CallerHangsUp ? caller : callee).Q_Phone_Decline();
    }
    EXPECT_TRUE(kctest::WaitFor([&] { return callerWindow.Has(kMediaDown) && calleeWindow.Has(kMediaDown); },
                                kSipStepMs));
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
