// The main road end to end: the client's ordinary windows in this process sign
// in to the peer over TLS (the certificate accepted through the prompt), show
// the demo company with presence and the demo rooms, open a one-to-one chat by
// a double click, send a message confirmed by the echo, show a message the
// colleague sends, and log out back to the login window. Once per framing, the
// second with compressed ("<ZIP>") replies.
#include "tools/demo/DemoWalk.h"
#include "core/MainData.h"
#include "core/ServerInfo.h"
#include "peer/PeerProcess.h"
#include "tests/common/StallDetector.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <cstdio>

namespace {

constexpr char kUserId[] = "alice";
constexpr char kPassword[] = "demo";
// The steps of the walk, in order.
const QStringList kStepNames = {
    QStringLiteral("start-up"),           QStringLiteral("login window"),     QStringLiteral("sign-in"),
    QStringLiteral("tree with presence"), QStringLiteral("talk list"),        QStringLiteral("chat window"),
    QStringLiteral("typed message"),      QStringLiteral("received message"), QStringLiteral("log-out"),
};

// Steps that do a window's work on the user-interface thread by their nature:
// the start-up reads the settings and texts before any window exists; the
// login window, the main panel (made at sign-in, with the certificate check
// of the TLS connection) and the chat window are built there, and the log-out
// takes the panel and its windows down. The other steps only wait for the
// peer, which must never hold up the loop.
const QStringList kBuildingSteps = {QStringLiteral("start-up"), QStringLiteral("login window"),
                                    QStringLiteral("sign-in"), QStringLiteral("chat window"),
                                    QStringLiteral("log-out")};

struct CWalkCase
{
    int framing;
    bool zip;
};

class DemoWalkTest : public ::testing::TestWithParam<CWalkCase>
{
protected:
    void TearDown() override { m_peer.Stop(); }

    kcpeer::CPeerProcess m_peer;
};

} // namespace

TEST_P(DemoWalkTest, SignsInOverTlsWalksTreeTalkListAndChatThenLogsOut)
{
    const CWalkCase c = GetParam();
    QStringList arguments{QStringLiteral("--tls"), QStringLiteral("--framing"), QString::number(c.framing)};
    if (c.zip)
        arguments << QStringLiteral("--zip");
    ASSERT_TRUE(m_peer.Start(arguments));
    const QString server = QStringLiteral("127.0.0.1:%1").arg(m_peer.Port("http"));
    QString error;
    ASSERT_TRUE(WriteAutoLoginSettings(server, QLatin1String(kUserId), QLatin1String(kPassword), error))
        << error.toStdString();

    CWalkOptions options;
    options.fnControl = [this](const QString &command) { return m_peer.Control(command); };
    options.strShotDir = qEnvironmentVariable("KC_SHOT_DIR"); // pictures for review when asked
    // The longest the event loop went without a turn in each step, for the
    // record; a waiting step that stood still for seconds hung.
    kctest::StallDetector stalls;
    QStringList stallLines;
    options.fnStepDone = [&stalls, &stallLines](const CWalkStep &step) {
        const qint64 longest = stalls.LongestMs();
        stallLines.append(QStringLiteral("%1: %2 ms").arg(step.strName).arg(longest));
        if (!kBuildingSteps.contains(step.strName)) {
            EXPECT_LT(longest, kctest::kHangTurnMs)
                << step.strName.toStdString() << ": " << stalls.LongestTurn().toStdString();
        }
        stalls.Reset();
    };
    CDemoWalk walk(options);
    const bool done = walk.Run();
    RecordProperty("longest_stalls", stallLines.join(QStringLiteral("; ")).toStdString());
    std::printf("longest stall per step: %s\n", qPrintable(stallLines.join(QStringLiteral("; "))));
    QStringList names;
    for (const CWalkStep &step : walk.Steps()) {
        names.append(step.strName);
        EXPECT_TRUE(step.bOk) << step.strName.toStdString() << ": " << step.strDetail.toStdString();
    }
    ASSERT_TRUE(done) << walk.Boxes().join(u'\n').toStdString();
    EXPECT_EQ(names, kStepNames);

    // The start-up read the document the client stores; the description
    // the peer served is the one asked for.
    EXPECT_EQ(g_MainData.m_strDomain, server);
    EXPECT_EQ(g_ServerInfo.m_bSsl, 1);
    EXPECT_EQ(g_ServerInfo.m_bZip, c.zip ? 1 : 0);
    // One question, about the peer's own certificate, answered yes.
    ASSERT_EQ(walk.Boxes().size(), 1) << walk.Boxes().join(u'\n').toStdString();
    EXPECT_TRUE(walk.Boxes().first().startsWith(g_MainData.GetLangText(QStringLiteral("SSL_CERT_CAPTION")) + u'|'));
    EXPECT_TRUE(
        walk.Boxes().first().contains(QRegularExpression(QStringLiteral("SHA-1 ([0-9A-F]{2}:){19}[0-9A-F]{2}"))));
}

INSTANTIATE_TEST_SUITE_P(Framings, DemoWalkTest, ::testing::Values(CWalkCase{1, false}, CWalkCase{0, true}),
                         [](const ::testing::TestParamInfo<CWalkCase> &info) {
                             return QStringLiteral("Framing%1%2")
                                 .arg(info.param.framing)
                                 .arg(info.param.zip ? QStringLiteral("Zip") : QString())
                                 .toStdString();
                         });
