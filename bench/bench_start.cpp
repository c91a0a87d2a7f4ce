// The program's start as the user waits for it: from the exec of kestrunchat
// to the end of the login window's first paint, read from the monotonic clock
// on both sides (the program marks its first paint when the environment asks).
// Beside it, the same from a bare Qt Widgets window (this program, which
// loads Qt and what Qt needs and little else): the exec, the loading of Qt and
// Qt's own start, which no change of the program can take away.
// Each program is started once untimed (its files read into memory, the
// program's settings made), then they take turns, so that all meet the
// same moments of a shared machine; each figure is the median of its starts,
// the fastest and slowest beside it. The program's very first start, in an
// empty home folder where it makes its settings, is timed apart the same way.
#include "platform/KnownFolders.h"
#include "shell/FirstPaintMark.h"

#include "BenchRatio.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QTemporaryDir>
#include <QWidget>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

extern char **environ;

namespace {

// Timed starts of each program, after one start that warms the file cache.
constexpr int kStartRuns = 15;
// The most the median start may differ between two runs of the bench.
constexpr double kRepeatGoal = 1.5;
// The goal: first paint of the login window within this many milliseconds.
constexpr double kStartGoalMs = 200;
// Longest wait for one start's mark before the run counts as failed.
constexpr int kStartLimitMs = 20000;
// Longest wait for a started program to end after it was told to.
constexpr int kEndLimitMs = 5000;
// Poll step while a program ends.
constexpr int kEndPollMs = 10;
// The argument that makes this program the bare window of the yardstick.
constexpr char kBareWindowArgument[] = "--bare-window";
// Size of the bare window, about the owner window's.
constexpr int kBareWidth = 360;
constexpr int kBareHeight = 650;

// Pins this process, and so the programs it starts, to one core of those it
// may use; gives back the set it had, to restore.
bool PinToOneCore(cpu_set_t &before)
{
    if (::sched_getaffinity(0, sizeof(before), &before) != 0)
        return false;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &before))
            continue;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        return ::sched_setaffinity(0, sizeof(one), &one) == 0;
    }
    return false;
}

long long MonotonicNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

void PrintMark()
{
    std::printf("first paint %lld\n", MonotonicNs());
    std::fflush(stdout);
}

// The yardstick's window: one paint, marked as the program marks its own, then the end.
class CBareWindow : public QWidget
{
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("Kestrun"));
        if (m_bMarked)
            return;
        m_bMarked = true;
        QMetaObject::invokeMethod(
            this,
            [] {
                PrintMark();
                QCoreApplication::quit();
            },
            Qt::QueuedConnection);
    }

private:
    bool m_bMarked = false;
};

int RunBareWindow(int argc, char **argv)
{
    QApplication app(argc, argv);
    CBareWindow window;
    window.resize(kBareWidth, kBareHeight);
    window.show();
    return QApplication::exec();
}

std::string OwnFolder()
{
    char path[4096];
    const ssize_t size = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (size <= 0)
        return ".";
    path[size] = '\0';
    std::string folder(path);
    return folder.substr(0, folder.rfind('/'));
}

// Reads the child's output until its mark; -1 when it ends or the limit passes first.
long long ReadMark(int fd)
{
    std::string text;
    const long long deadline = MonotonicNs() + static_cast<long long>(kStartLimitMs) * 1000000LL;
    for (;;) {
        const size_t at = text.find("first paint ");
        if (at != std::string::npos && text.find('\n', at) != std::string::npos)
            return std::atoll(text.c_str() + at + std::strlen("first paint "));
        const long long left = (deadline - MonotonicNs()) / 1000000LL;
        if (left <= 0)
            return -1;
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, int(left)) <= 0)
            return -1;
        char buffer[512];
        const ssize_t got = ::read(fd, buffer, sizeof(buffer));
        if (got <= 0)
            return -1;
        text.append(buffer, size_t(got));
    }
}

void EndChild(pid_t pid)
{
    ::kill(pid, SIGTERM);
    for (int waited = 0; waited < kEndLimitMs; waited += kEndPollMs) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        ::usleep(kEndPollMs * 1000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// Milliseconds from the exec of argv to its mark; -1 when it gave none.
double TimeOneStart(const std::vector<std::string> &args)
{
    int out[2];
    if (::pipe(out) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char *> argv;
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const long long start = MonotonicNs();
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return -1;
    }
    const long long mark = ReadMark(out[0]);
    ::close(out[0]);
    EndChild(pid);
    return mark < 0 ? -1 : double(mark - start) / 1e6;
}

// A program to start: its arguments, and whether each start gets an empty
// home folder of its own (a first start) or the one of this run (a returning user's).
struct CProgram
{
    std::vector<std::string> args;
    bool freshHome = false;
};

double TimeProgramStart(const CProgram &program)
{
    if (!program.freshHome)
        return TimeOneStart(program.args);
    QTemporaryDir fresh;
    const QByteArray kept = qgetenv(platform::kKestrunHomeVariable);
    if (!fresh.isValid())
        return -1;
    ::setenv(platform::kKestrunHomeVariable, fresh.path().toLocal8Bit().constData(), 1);
    const double ms = TimeOneStart(program.args);
    ::setenv(platform::kKestrunHomeVariable, kept.constData(), 1);
    return ms;
}

// One warming start of each program, then kStartRuns rounds in which each
// starts once in turn: the milliseconds of each program's starts, or nothing
// when a start failed.
std::vector<std::vector<double>> TimeStartsInTurn(const std::vector<CProgram> &programs)
{
    for (const CProgram &program : programs) {
        if (TimeOneStart(program.args) < 0)
            return {};
    }
    std::vector<std::vector<double>> ms(programs.size());
    for (int round = 0; round < kStartRuns; ++round) {
        for (size_t i = 0; i < programs.size(); ++i) {
            const double one = TimeProgramStart(programs[i]);
            if (one < 0)
                return {};
            ms[i].push_back(one);
        }
    }
    return ms;
}

void PrintRuns(const char *what, const std::vector<double> &ms)
{
    std::printf("%s, ms from exec to the first paint:", what);
    for (const double one : ms)
        std::printf(" %.1f", one);
    std::printf("\n");
}

std::string Label(const char *text)
{
    std::string label(text);
    const size_t at = label.find("%d");
    if (at != std::string::npos)
        label.replace(at, 2, std::to_string(kStartRuns));
    return label;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], kBareWindowArgument) == 0)
        return RunBareWindow(argc, argv);
    // The program's settings, logs and locks go to a folder of this run, kept
    // between its starts as a returning user's are.
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    ::setenv("KESTRUN_HOME", home.path().toLocal8Bit().constData(), 1);
    ::setenv(DLG_UI::kFirstPaintMarkVariable, "1", 1);
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const std::string folder = OwnFolder();
    const std::string program = folder + "/kestrunchat";
    if (::access(program.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "%s is missing\n", program.c_str());
        return 1;
    }
    const CProgram client{{program}, false};
    const CProgram bare{{folder + "/bench_start", kBareWindowArgument}, false};
    const CProgram firstClient{{program}, true};
    const std::vector<std::vector<double>> all = TimeStartsInTurn({client, bare, firstClient});
    // The same on one core, where the program's own workers compete with its first paint.
    cpu_set_t allCores;
    if (!PinToOneCore(allCores)) {
        std::fprintf(stderr, "could not pin to one core\n");
        return 1;
    }
    const std::vector<std::vector<double>> one = TimeStartsInTurn({client, bare});
    // Once more, after them: whether the figure comes back when the bench is run again.
    const std::vector<std::vector<double>> oneAgain = TimeStartsInTurn({client});
    ::sched_setaffinity(0, sizeof(allCores), &allCores);
    if (all.empty() || one.empty() || oneAgain.empty()) {
        std::fprintf(stderr, "a start gave no first paint\n");
        return 1;
    }
    std::printf("platform: %s\n", std::getenv("QT_QPA_PLATFORM"));
    PrintRuns("kestrunchat", all[0]);
    PrintRuns("bare window", all[1]);
    PrintRuns("kestrunchat, first start in an empty home folder", all[2]);
    PrintRuns("kestrunchat on one core", one[0]);
    PrintRuns("bare window on one core", one[1]);
    benchratio::PrintSpreadGoal(
        Label("GOAL start to the login window's first paint, median of %d (ratio >= 1.00)").c_str(), all[0],
        kStartGoalMs, "ms");
    benchratio::PrintSpreadResult("start to the login window's first paint vs a bare Qt Widgets window", all[0], all[1],
                                  1, "ms");
    benchratio::PrintSpreadGoal(
        Label("GOAL first start in an empty home folder to the login window's first paint, median of %d (ratio >= "
              "1.00)")
            .c_str(),
        all[2], kStartGoalMs, "ms");
    benchratio::PrintSpreadResult(
        "start to the login window's first paint on one core vs a bare Qt Widgets window on one core", one[0], one[1],
        1, "ms");
    benchratio::PrintSpreadGoal(
        Label("GOAL start to the login window's first paint on one core, median of %d (ratio >= 1.00)").c_str(), one[0],
        kStartGoalMs, "ms");
    benchratio::PrintRepeatGoal(Label("GOAL start to the login window's first paint on one core, median of %d timed "
                                      "twice, the slower beside the faster (ratio >= 1.00)")
                                    .c_str(),
                                one[0], oneAgain[0], kRepeatGoal, "ms");
    return 0;
}
