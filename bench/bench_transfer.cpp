// A file through the local peer's relay on loopback, as the two transfer
// engines move it (one block per "<MDS>", the receiver's worker polling every
// 50 ms), beside a plain TCP copy of the same bytes. Reports MB/s and the
// time per 60 KiB block; the relayed rate is bound by the engines' polling.
#include "core/MessengerConnection.h"
#include "media/FileTransferEngine.h"
#include "media/FileTransferPacket.h"
#include "peer/PeerProcess.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace {

using COM_CONTROL::CFileTransferEngine;

// The longest one relayed transfer may take before the run is given up.
constexpr qint64 kTransferLimitMs = 300000;
constexpr int kCopyChunk = 65536;
constexpr double kMegabyte = 1e6;
constexpr double kMsPerSecond = 1000.0;

kcpeer::CPeerProcess *g_pPeer = nullptr;
QTemporaryDir *g_pDir = nullptr;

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

void BM_RelayTransfer(benchmark::State &state)
{
    const qint64 size = state.range(0);
    const QString source = MakeFile(size);
    int run = 0;
    for (auto _ : state) {
        const QString key = QStringLiteral("B%1").arg(++run + int(size % 100000), 15, 10, QLatin1Char('0'));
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
        while (!(sender.IsCompleted() && receiver.IsCompleted()) && timer.elapsed() < kTransferLimitMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        if (!receiver.IsCompleted())
            state.SkipWithError("the transfer did not complete");
        QFile::remove(box.path);
        const double blocks = std::max(1.0, double((size + COM_CONTROL::FILE_BLOCK_SIZE - 1) /
                                                   COM_CONTROL::FILE_BLOCK_SIZE));
        state.counters["MB_per_s"] = double(size) / kMegabyte / seconds;
        state.counters["ms_per_block"] = seconds * kMsPerSecond / blocks;
    }
    state.SetBytesProcessed(state.iterations() * size);
}

// The same bytes over one loopback TCP connection, a thread writing.
void BM_PlainTcpCopy(benchmark::State &state)
{
    const qint64 size = state.range(0);
    for (auto _ : state) {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        ::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof(address));
        ::listen(listener, 1);
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
        QElapsedTimer timer;
        timer.start();
        std::thread writer([&] {
            const int out = ::socket(AF_INET, SOCK_STREAM, 0);
            ::connect(out, reinterpret_cast<sockaddr *>(&address), sizeof(address));
            QByteArray chunk(kCopyChunk, 'x');
            for (qint64 left = size; left > 0;) {
                const ssize_t n = ::write(out, chunk.constData(), size_t(std::min<qint64>(left, chunk.size())));
                if (n <= 0)
                    break;
                left -= n;
            }
            ::close(out);
        });
        const int in = ::accept(listener, nullptr, nullptr);
        QByteArray buffer(kCopyChunk, Qt::Uninitialized);
        qint64 got = 0;
        for (ssize_t n; (n = ::read(in, buffer.data(), size_t(buffer.size()))) > 0;)
            got += n;
        writer.join();
        ::close(in);
        ::close(listener);
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        if (got != size)
            state.SkipWithError("short copy");
        state.counters["MB_per_s"] = double(size) / kMegabyte / seconds;
    }
    state.SetBytesProcessed(state.iterations() * size);
}

constexpr qint64 kMiB = 1024 * 1024;
BENCHMARK(BM_RelayTransfer)->Arg(kMiB)->Arg(16 * kMiB)->Arg(100 * kMiB)->Iterations(1)->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainTcpCopy)->Arg(kMiB)->Arg(16 * kMiB)->Arg(100 * kMiB)->UseManualTime()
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
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_pPeer = nullptr;
    return 0;
}
