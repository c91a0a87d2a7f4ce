// A file through the local peer's relay on loopback, as the two transfer
// engines move it (one block per "<MDS>"), beside yardsticks of the same run: a
// plain TCP copy of the same file into another file; the same bytes as
// stop-and-wait blocks over one direct connection (each block answered by a
// 24-byte acknowledgement before the next goes); and the unavoidable work of a
// relayed transfer, the goal's limit: the same file read block by block,
// carried stop-and-wait through a thread that only forwards (two connections,
// as through any relay) and written into another file. Each prints MB_per_s;
// the closing lines set the relayed rate beside them at 16 MiB, the goal row
// from rounds that time the relay and its limit in turn.
#include "core/MessengerConnection.h"
#include "media/FileTransferEngine.h"
#include "media/FileTransferPacket.h"
#include "peer/PeerProcess.h"

#include "BenchRatio.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using COM_CONTROL::CFileTransferEngine;

// The longest one relayed transfer may take before the run is given up.
constexpr qint64 kTransferLimitMs = 300000;
// How often the waiting loop looks at that limit.
constexpr int kTickMs = 100;
constexpr int kCopyChunk = 65536;
constexpr double kMegabyte = 1e6;
constexpr double kMsPerSecond = 1000.0;
// The stop-and-wait yardsticks: blocks as the relay carries them, and the
// acknowledgement's size (an "<MDS>" with a key and a short offset).
constexpr int kAckBytes = 24;
// The size the closing lines compare, and the share of its limit's rate (the
// same file stop-and-wait through a forwarding thread) the relay must reach:
// half, as the receive path's share of its own unavoidable work.
constexpr qint64 kResultSize = 16 * 1024 * 1024;
constexpr double kRelayGoalShare = 0.50;
// Room for the goal row's label with its figures.
constexpr size_t kLabelSize = 192;
// The untimed transfer before the benchmarks: a few blocks.
constexpr qint64 kWarmUpSize = 4 * COM_CONTROL::FILE_BLOCK_SIZE;

// MB/s at kResultSize by benchmark, for the closing lines.
std::map<std::string, double> g_rates;
// File keys are never reused, across repetitions too.
int g_nNextKey = 0;

kcpeer::CPeerProcess *g_pPeer = nullptr;
QTemporaryDir *g_pDir = nullptr;

// MB/s over every iteration, as the counter and (at kResultSize) for the closing lines.
void SetRate(benchmark::State &state, const char *name, qint64 size, double totalSeconds)
{
    state.SetBytesProcessed(state.iterations() * size);
    if (totalSeconds <= 0 || state.error_occurred())
        return;
    const double rate = double(state.iterations()) * double(size) / kMegabyte / totalSeconds;
    state.counters["MB_per_s"] = rate;
    if (size == kResultSize)
        g_rates[name] = rate;
}

QString MakeFile(qint64 size)
{
    const QString path = g_pDir->filePath(QStringLiteral("source-%1.bin").arg(size));
    if (QFileInfo(path).size() == size)
        return path;
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    QByteArray chunk(kCopyChunk, Qt::Uninitialized);
    for (int i = 0; i < chunk.size(); ++i)
        chunk[i] = char(i * 31 + 7);
    for (qint64 left = size; left > 0; left -= chunk.size())
        file.write(chunk.constData(), std::min<qint64>(left, chunk.size()));
    return path;
}

// One file of size through the relay, the two engines in this process; its
// seconds, or a negative figure when it did not complete.
double RelayOnce(const QString &source, qint64 size)
{
    const int run = ++g_nNextKey;
    const QString key = QStringLiteral("B%1").arg(run, 15, 10, QLatin1Char('0'));
    g_pPeer->Control(QStringLiteral("relayfile %1 %2").arg(key).arg(size));
    COM_CONTROL::TRANSFERBOX box;
    box.fileKey = key;
    box.size = QString::number(size);
    box.path = source;
    const quint16 port = g_pPeer->Port("relay");
    CFileTransferEngine sender(QStringLiteral("127.0.0.1"), port, 1, 0, nullptr, nullptr);
    CFileTransferEngine receiver(QStringLiteral("127.0.0.1"), port, 1, 0, nullptr, nullptr);
    sender.SetBox(box);
    box.path = g_pDir->filePath(QStringLiteral("target-%1-%2.bin").arg(size).arg(run));
    receiver.SetBox(box);
    QElapsedTimer timer;
    timer.start();
    receiver.StartReceive();
    sender.StartSend();
    // The loop sleeps until an event comes, as the program's does; the
    // ticker only bounds the wait for the time limit.
    QTimer ticker;
    ticker.start(kTickMs);
    while (!(sender.IsCompleted() && receiver.IsCompleted()) && timer.elapsed() < kTransferLimitMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    QFile::remove(box.path);
    return receiver.IsCompleted() ? seconds : -1;
}

void BM_RelayTransfer(benchmark::State &state)
{
    const qint64 size = state.range(0);
    double totalSeconds = 0;
    const QString source = MakeFile(size);
    for (auto _ : state) {
        double seconds = RelayOnce(source, size);
        if (seconds < 0) {
            state.SkipWithError("the transfer did not complete");
            seconds = 0;
        }
        state.SetIterationTime(seconds);
        const double blocks =
            std::max(1.0, double((size + COM_CONTROL::FILE_BLOCK_SIZE - 1) / COM_CONTROL::FILE_BLOCK_SIZE));
        state.counters["ms_per_block"] = seconds * kMsPerSecond / blocks;
        totalSeconds += seconds;
    }
    SetRate(state, "relay", size, totalSeconds);
}

// A listening loopback socket; its address in address.
int Listen(sockaddr_in &address)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof(address));
    ::listen(listener, 1);
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
    return listener;
}

int ConnectTo(const sockaddr_in &address)
{
    const int out = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(out, reinterpret_cast<const sockaddr *>(&address), sizeof(address));
    return out;
}

// Exactly count bytes, or false.
bool ReadAll(int fd, char *data, qint64 count)
{
    while (count > 0) {
        const ssize_t n = ::read(fd, data, size_t(count));
        if (n <= 0)
            return false;
        data += n;
        count -= n;
    }
    return true;
}

bool WriteAll(int fd, const char *data, qint64 count)
{
    while (count > 0) {
        const ssize_t n = ::write(fd, data, size_t(count));
        if (n <= 0)
            return false;
        data += n;
        count -= n;
    }
    return true;
}

// The same file over one loopback TCP connection into another file, a thread reading and writing.
void BM_PlainTcpCopy(benchmark::State &state)
{
    const qint64 size = state.range(0);
    double totalSeconds = 0;
    const QString source = MakeFile(size);
    const QString target = g_pDir->filePath(QStringLiteral("copy-%1.bin").arg(size));
    for (auto _ : state) {
        sockaddr_in address{};
        const int listener = Listen(address);
        QElapsedTimer timer;
        timer.start();
        std::thread writer([&] {
            const int out = ConnectTo(address);
            QFile file(source);
            if (file.open(QIODevice::ReadOnly)) {
                QByteArray chunk(kCopyChunk, Qt::Uninitialized);
                for (qint64 n; (n = file.read(chunk.data(), chunk.size())) > 0;) {
                    if (!WriteAll(out, chunk.constData(), n))
                        break;
                }
            }
            ::close(out);
        });
        const int in = ::accept(listener, nullptr, nullptr);
        QFile file(target);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        QByteArray buffer(kCopyChunk, Qt::Uninitialized);
        qint64 got = 0;
        for (ssize_t n; (n = ::read(in, buffer.data(), size_t(buffer.size()))) > 0;)
            got += file.write(buffer.constData(), n);
        file.close();
        writer.join();
        ::close(in);
        ::close(listener);
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        if (got != size)
            state.SkipWithError("short copy");
        totalSeconds += seconds;
    }
    QFile::remove(target);
    SetRate(state, "copy", size, totalSeconds);
}

// The same bytes as 60 KiB blocks over one direct loopback connection, each
// answered by a 24-byte acknowledgement before the next is sent: no relay, no
// files. Its seconds, or a negative figure when it fell short.
double StopAndWaitOnce(qint64 size)
{
    sockaddr_in address{};
    const int listener = Listen(address);
    QElapsedTimer timer;
    timer.start();
    std::thread receiver([&] {
        const int in = ::accept(listener, nullptr, nullptr);
        QByteArray block(COM_CONTROL::FILE_BLOCK_SIZE, Qt::Uninitialized);
        const QByteArray ack(kAckBytes, 'a');
        for (qint64 left = size; left > 0;) {
            const qint64 n = std::min<qint64>(left, block.size());
            if (!ReadAll(in, block.data(), n) || !WriteAll(in, ack.constData(), ack.size()))
                break;
            left -= n;
        }
        ::close(in);
    });
    const int out = ConnectTo(address);
    QByteArray block(COM_CONTROL::FILE_BLOCK_SIZE, 'x');
    QByteArray ack(kAckBytes, Qt::Uninitialized);
    qint64 sent = 0;
    while (sent < size) {
        const qint64 n = std::min<qint64>(size - sent, block.size());
        if (!WriteAll(out, block.constData(), n) || !ReadAll(out, ack.data(), ack.size()))
            break;
        sent += n;
    }
    receiver.join();
    ::close(out);
    ::close(listener);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    return sent == size ? seconds : -1;
}

// Each iteration one exchange of the state's size, timed by the seconds it
// returns (negative: it fell short); the rate goes to the closing lines as name.
template <typename Exchange>
void TimeExchanges(benchmark::State &state, const char *name, Exchange exchange)
{
    const qint64 size = state.range(0);
    double totalSeconds = 0;
    for (auto _ : state) {
        double seconds = exchange(size);
        if (seconds < 0) {
            state.SkipWithError("short exchange");
            seconds = 0;
        }
        state.SetIterationTime(seconds);
        totalSeconds += seconds;
    }
    SetRate(state, name, size, totalSeconds);
}

void BM_StopAndWait(benchmark::State &state)
{
    TimeExchanges(state, "stopandwait", StopAndWaitOnce);
}

// The work no relayed transfer can skip, by the plainest means: the source
// read a block at a time, each block sent to a thread that forwards it to the
// receiver over a second connection, written there into the target file and
// answered by a 24-byte acknowledgement that goes back the same way before the
// next block is read. Its seconds, or a negative figure when it fell short.
double RelayedStopAndWaitOnce(const QString &source, qint64 size)
{
    const QString target = g_pDir->filePath(QStringLiteral("forwarded-%1.bin").arg(size));
    const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(QFile::encodeName(target).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    sockaddr_in toRelay{};
    sockaddr_in toReceiver{};
    const int relayListener = Listen(toRelay);
    const int receiverListener = Listen(toReceiver);
    QElapsedTimer timer;
    timer.start();
    qint64 written = 0;
    std::thread receiver([&] {
        const int link = ::accept(receiverListener, nullptr, nullptr);
        QByteArray block(COM_CONTROL::FILE_BLOCK_SIZE, Qt::Uninitialized);
        const QByteArray ack(kAckBytes, 'a');
        for (qint64 left = size; left > 0;) {
            const qint64 n = std::min<qint64>(left, block.size());
            if (!ReadAll(link, block.data(), n) || ::pwrite(out, block.constData(), size_t(n), off_t(written)) != n
                || !WriteAll(link, ack.constData(), ack.size()))
                break;
            written += n;
            left -= n;
        }
        ::close(link);
    });
    std::thread relay([&] {
        const int fromSender = ::accept(relayListener, nullptr, nullptr);
        const int toReceiverLink = ConnectTo(toReceiver);
        QByteArray block(COM_CONTROL::FILE_BLOCK_SIZE, Qt::Uninitialized);
        QByteArray ack(kAckBytes, Qt::Uninitialized);
        for (qint64 left = size; left > 0;) {
            const qint64 n = std::min<qint64>(left, block.size());
            if (!ReadAll(fromSender, block.data(), n) || !WriteAll(toReceiverLink, block.constData(), n)
                || !ReadAll(toReceiverLink, ack.data(), ack.size())
                || !WriteAll(fromSender, ack.constData(), ack.size()))
                break;
            left -= n;
        }
        ::close(toReceiverLink);
        ::close(fromSender);
    });
    const int link = ConnectTo(toRelay);
    QByteArray block(COM_CONTROL::FILE_BLOCK_SIZE, Qt::Uninitialized);
    QByteArray ack(kAckBytes, Qt::Uninitialized);
    qint64 sent = 0;
    while (sent < size) {
        const qint64 n = std::min<qint64>(size - sent, block.size());
        if (::pread(in, block.data(), size_t(n), off_t(sent)) != n || !WriteAll(link, block.constData(), n)
            || !ReadAll(link, ack.data(), ack.size()))
            break;
        sent += n;
    }
    relay.join();
    receiver.join();
    ::close(link);
    ::close(relayListener);
    ::close(receiverListener);
    ::close(in);
    ::close(out);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    QFile::remove(target);
    return sent == size && written == size ? seconds : -1;
}

void BM_RelayedStopAndWait(benchmark::State &state)
{
    const QString source = MakeFile(state.range(0));
    TimeExchanges(state, "relayedstopandwait", [&source](qint64 size) { return RelayedStopAndWaitOnce(source, size); });
}

// The goal row: one relayed transfer and its limit, the same file stop-and-wait
// through a forwarding thread, in turn, round after round, so that a change of
// the machine's load falls on both alike; the row takes the median round of
// each.
constexpr int kTurnRounds = 15;
// Seconds of each round: the relayed transfer, the stop-and-wait exchange.
std::vector<double> g_turnRelaySeconds;
std::vector<double> g_turnStopAndWaitSeconds;

void BM_RelayBesideStopAndWait(benchmark::State &state)
{
    const qint64 size = state.range(0);
    const QString source = MakeFile(size);
    for (auto _ : state) {
        const double relay = RelayOnce(source, size);
        const double stopAndWait = RelayedStopAndWaitOnce(source, size);
        if (relay < 0 || stopAndWait < 0) {
            state.SkipWithError("a transfer did not complete");
            break;
        }
        g_turnRelaySeconds.push_back(relay);
        g_turnStopAndWaitSeconds.push_back(stopAndWait);
        state.SetIterationTime(relay + stopAndWait);
    }
}

// "RESULT" lines for scripts/bench.sh: the relayed rate beside a yardstick, ratio relayed / yardstick.
void PrintRate(const char *label, const char *yardstick)
{
    const auto relay = g_rates.find("relay");
    const auto limit = g_rates.find(yardstick);
    if (relay == g_rates.end() || limit == g_rates.end() || limit->second <= 0)
        return;
    std::printf("RESULT %s: %.3g MB/s; limit %.3g MB/s; ratio %.2f\n", label, relay->second, limit->second,
                benchratio::ShownRatio(relay->second / limit->second));
}

constexpr qint64 kMiB = 1024 * 1024;
BENCHMARK(BM_RelayTransfer)
    ->Arg(kMiB)
    ->Arg(16 * kMiB)
    ->Arg(100 * kMiB)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainTcpCopy)->Arg(kMiB)->Arg(16 * kMiB)->Arg(100 * kMiB)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StopAndWait)->Arg(16 * kMiB)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RelayedStopAndWait)->Arg(16 * kMiB)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RelayBesideStopAndWait)
    ->Arg(kResultSize)
    ->Iterations(kTurnRounds)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    ::setenv("KESTRUN_HOME", home.path().toLocal8Bit().constData(), 1);
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    kcpeer::CPeerProcess peer;
    if (!peer.Start()) {
        fprintf(stderr, "kestrun-peer did not start\n");
        return 1;
    }
    g_pPeer = &peer;
    g_pDir = &dir;
    // The program's first transfer comes long after its messenger connection
    // loaded the cipher library and the socket layer; the bench's first would
    // time those loads instead of the relay.
    RelayOnce(MakeFile(kWarmUpSize), kWarmUpSize);
    benchratio::Run(argc, argv, [](const benchratio::CReporter &) {
        // Times of the same bytes: the stop-and-wait time over the relayed one
        // is the relayed rate over the stop-and-wait rate.
        char label[kLabelSize];
        std::snprintf(label, sizeof(label),
                      "GOAL 16 MiB relayed through kestrun-peer, against the same file stop-and-wait through a "
                      "forwarding thread, median of %d rounds in turn (ratio >= %.2f)",
                      kTurnRounds, kRelayGoalShare);
        benchratio::PrintSpreadResult(label, g_turnRelaySeconds, g_turnStopAndWaitSeconds, kMsPerSecond, "ms");
        PrintRate("16 MiB relayed through kestrun-peer, against a plain loopback copy", "copy");
        PrintRate("16 MiB relayed through kestrun-peer, against stop-and-wait on one connection", "stopandwait");
    });
    g_pPeer = nullptr;
    return 0;
}
