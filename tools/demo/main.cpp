// kestrun-demo: writes the auto-login settings document of a demo home, and
// walks the client's main road against a running local peer (offscreen),
// saving a picture of each window.
//   kestrun-demo settings SERVER ID [HTTPS_PORT]   the password comes on standard input;
//                                        the installation's HTTPS web port, when given
//   kestrun-demo walk CONTROL_PORT SHOT_DIR [--no-typing]
#include "core/MainData.h"
#include "peer/PeerControlClient.h"
#include "platform/Registry.h"
#include "tools/demo/DemoWalk.h"

#include <QApplication>
#include <QTextStream>

#include <cstdio>

namespace {

constexpr int kExitUsage = 2;
constexpr int kMaxPasswordChars = 256; // one line of standard input
// Where an installation keeps its HTTPS web port.
constexpr char kWebPortKey[] = "Software\\Kestrun";
constexpr char kSslWebPortValue[] = "sslWebPort";

int Usage()
{
    std::fputs("usage: kestrun-demo settings SERVER ID [HTTPS_PORT]   (password on standard input)\n"
               "       kestrun-demo walk CONTROL_PORT SHOT_DIR [--no-typing]\n",
               stderr);
    return kExitUsage;
}

int WriteSettings(const QStringList &args)
{
    if (args.size() != 4 && args.size() != 5)
        return Usage();
    QTextStream in(stdin);
    const QString password = in.readLine(kMaxPasswordChars);
    QString error;
    if (!WriteAutoLoginSettings(args.at(2), args.at(3), password, error)) {
        std::fprintf(stderr, "kestrun-demo: the settings document could not be written: %s\n", qPrintable(error));
        return 1;
    }
    // The peer serves its HTTPS pages (the server's history) on a port of
    // their own, kept where an installation keeps its HTTPS web port.
    platform::CRegKey key;
    if (args.size() == 5
        && !(key.Create(platform::RegRoot::CurrentUser, QLatin1String(kWebPortKey))
             && key.SetString(QLatin1String(kSslWebPortValue), args.at(4)))) {
        std::fprintf(stderr, "kestrun-demo: the HTTPS web port could not be kept\n");
        return 1;
    }
    return 0;
}

int Walk(const QStringList &args)
{
    bool portOk = false;
    const quint16 port = quint16(args.value(2).toUInt(&portOk));
    if (args.size() < 4 || !portOk || port == 0)
        return Usage();
    CPeerControlClient control(port);
    CWalkOptions options;
    options.fnControl = [&control](const QString &command) { return control.Command(command); };
    options.strShotDir = args.at(3);
    options.bTypeMessage = !args.contains(QStringLiteral("--no-typing"));
    CDemoWalk walk(options);
    const bool done = walk.Run();
    for (const CWalkStep &step : walk.Steps()) {
        std::printf("%s %s%s%s\n", step.bOk ? "ok  " : "FAIL", qPrintable(step.strName),
                    step.strDetail.isEmpty() ? "" : ": ", qPrintable(step.strDetail.simplified()));
    }
    for (const QString &shot : walk.Shots())
        std::printf("SHOT %s\n", qPrintable(shot));
    std::fflush(stdout);
    return done ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KestrunChat"));
    CMainData::Create();
    const QStringList args = QApplication::arguments();
    if (args.value(1) == QLatin1String("settings"))
        return WriteSettings(args);
    if (args.value(1) == QLatin1String("walk"))
        return Walk(args);
    return Usage();
}
