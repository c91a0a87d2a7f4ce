// The client's receive path in memory, frame to dispatch: a recorded stream of
// enciphered frames in the four-byte framing (the steady mix a signed-in client
// gets: chat echoes, read marks, typing notices, presence changes, room lists)
// read by the connection object (reassembly, hex decode, AES decipher, UTF-8,
// queue) and every document handed to ParseReceived through CReceivedXml, as the
// owner window does; once with the file log off and once with it on. Beside it,
// timed in the same run, the same work done by the quickest means at hand: a
// table hex decode, raw AES-128-ECB through EVP, the UTF-8 decode, and a pugixml
// parse that reads every attribute of every element. CPU time of the whole
// process, so that the log's writer thread counts.
//
// The speed of the shared machine changes by half and more from one second to
// the next, and the log's own cost is a fraction of the path's: runs with and
// without it seconds apart compared one moment with another. So the path is
// timed with the log off and on in turn, one pass over the stream each, every
// pass timed by itself, and a repetition's time of either is its passes' mean.
#include "BenchHex.h"
#include "BenchPugixml.h"
#include "BenchRatio.h"
#include "BenchStream.h"
#include "core/Aes.h"
#include "core/CipherKeys.h"
#include "core/FileLog.h"
#include "core/MainData.h"
#include "core/ServerInfo.h"
#include "protocol/XmlWork.h"
#include "transport/FrameCodec.h"
#include "transport/TcpSocketEx.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QTemporaryDir>

#include <openssl/evp.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

constexpr int kFrames = 5000;
// Bytes one read notification hands over (a socket read).
constexpr int kReadSize = 64 * 1024;
constexpr double kMega = 1e6;

struct CStream
{
    QByteArray wire;                   // framed, as read from the socket
    QByteArray hex;                    // every payload's hex digits, joined
    QByteArray cipher;                 // the same as bytes
    std::vector<QByteArray> documents; // the plain UTF-8 of every frame
};

const CStream &Stream()
{
    static const CStream stream = [] {
        CStream s;
        COM_ENCRYPTION::CAes aes;
        aes.SetKey(CCipherKeys::GetTransportTextKey());
        for (const QString &text : benchstream::MakeStream(kFrames)) {
            QByteArray frame;
            const QByteArray document = text.toUtf8();
            COM_SOCKET::EncodeTextFrame(document, false, aes, frame);
            s.wire += frame;
            s.hex += frame.mid(COM_SOCKET::FRAME_LENGTH_SIZE);
            s.documents.push_back(document);
        }
        s.cipher = QByteArray::fromHex(s.hex);
        return s;
    }();
    return stream;
}

void SetRates(benchmark::State &state)
{
    state.SetBytesProcessed(state.iterations() * Stream().wire.size());
    state.SetItemsProcessed(state.iterations() * kFrames);
}

double ProcessSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The path's time per pass with the file log off [0] and on [1], one value
// for each repetition.
std::array<std::vector<double>, 2> &PathSeconds()
{
    static std::array<std::vector<double>, 2> seconds;
    return seconds;
}

// The connection reads the whole stream, and every document is parsed and
// dispatched; false when frames were lost.
bool ReceivePass(COM_SOCKET::CTcpSocketEx &conn, int saveLog)
{
    const CStream &stream = Stream();
    COM_SOCKET::SData record;
    g_ServerInfo.m_bSaveLog = saveLog;
    int parsed = 0;
    for (qsizetype at = 0; at < stream.wire.size(); at += kReadSize) {
        const int n = static_cast<int>(std::min<qsizetype>(kReadSize, stream.wire.size() - at));
        conn.ReceiveProc(stream.wire.constData() + at, n);
        while (conn.PopReceived(record)) {
            CReceivedXml received;
            benchmark::DoNotOptimize((*received).ParseReceived(record.strText, record.received));
            ++parsed;
        }
    }
    // Each pass writes its own entries, so none is left for the writer
    // thread to write while another pass's clock runs.
    if (saveLog)
        CFileLog::Flush();
    g_ServerInfo.m_bSaveLog = 0;
    return parsed == kFrames;
}

// A pass with the log off and one with it on, each timed by itself; they swap
// places every iteration, so that neither always follows the other.
void ReceivePathFileLogOffAndOn(benchmark::State &state)
{
    COM_SOCKET::CTcpSocketEx conn(nullptr, nullptr, 0);
    conn.m_nFraming = COM_SOCKET::FRAMING_LENGTH;
    std::array<double, 2> total{};
    bool lost = false;
    int passes = 0;
    for (auto _ : state) {
        const int first = passes++ % 2;
        for (const int saveLog : {first, 1 - first}) {
            const double start = ProcessSeconds();
            lost = !ReceivePass(conn, saveLog) || lost;
            total[size_t(saveLog)] += ProcessSeconds() - start;
        }
    }
    if (lost) {
        state.SkipWithError("frames were lost");
        return;
    }
    for (size_t saveLog = 0; saveLog < total.size(); ++saveLog)
        PathSeconds()[saveLog].push_back(total[saveLog] / passes);
    state.SetBytesProcessed(state.iterations() * 2 * Stream().wire.size());
    state.SetItemsProcessed(state.iterations() * 2 * kFrames);
}

void EvpDecipher(benchmark::State &state)
{
    const CStream &stream = Stream();
    QByteArray plain(stream.cipher.size(), Qt::Uninitialized);
    const QByteArray key = CCipherKeys::GetTransportTextKey().toUtf8().left(16);
    EVP_CIPHER_CTX *context = EVP_CIPHER_CTX_new();
    EVP_DecryptInit_ex(context, EVP_aes_128_ecb(), nullptr, reinterpret_cast<const unsigned char *>(key.constData()),
                       nullptr);
    EVP_CIPHER_CTX_set_padding(context, 0);
    for (auto _ : state) {
        int written = 0;
        EVP_DecryptUpdate(context, reinterpret_cast<unsigned char *>(plain.data()), &written,
                          reinterpret_cast<const unsigned char *>(stream.cipher.constData()),
                          static_cast<int>(stream.cipher.size()));
        benchmark::DoNotOptimize(plain.data());
    }
    EVP_CIPHER_CTX_free(context);
    SetRates(state);
}

void TableHexDecode(benchmark::State &state)
{
    const CStream &stream = Stream();
    QByteArray bytes(stream.cipher.size(), Qt::Uninitialized);
    for (auto _ : state) {
        benchhex::Decode(stream.hex.constData(), size_t(bytes.size()), bytes.data());
        benchmark::DoNotOptimize(bytes.data());
    }
    SetRates(state);
}

void Utf8Decode(benchmark::State &state)
{
    const CStream &stream = Stream();
    for (auto _ : state) {
        for (const QByteArray &document : stream.documents)
            benchmark::DoNotOptimize(QString::fromUtf8(document).size());
    }
    SetRates(state);
}

#ifdef KC_HAVE_PUGIXML
void PugixmlParseAndRead(benchmark::State &state)
{
    const CStream &stream = Stream();
    pugi::xml_document document;
    for (auto _ : state) {
        for (const QByteArray &text : stream.documents) {
            document.load_buffer(text.constData(), size_t(text.size()));
            benchmark::DoNotOptimize(benchpugi::ReadAll(document));
        }
    }
    SetRates(state);
}
#endif

// The limit's time of each run: its parts' runs added up in turn, as the
// reporter adds them; empty when a part did not run.
std::vector<double> LimitSeconds(const benchratio::CReporter &reporter, std::initializer_list<std::string> parts)
{
    std::vector<double> limit;
    for (const std::string &part : parts) {
        const std::vector<double> samples = reporter.Samples(part);
        if (samples.empty() || (!limit.empty() && samples.size() != limit.size()))
            return {};
        limit.resize(samples.size());
        for (size_t i = 0; i < samples.size(); ++i)
            limit[i] += samples[i];
    }
    return limit;
}

// Runs of each benchmark, shuffled together so that the path and its bounds
// see the same moments of a shared machine; the median run is the figure,
// with the fastest and slowest beside it.
constexpr int kRepetitions = 9;
constexpr double kRepetitionSeconds = 0.3;
// Pairs of passes in one run of the path: a fixed count, so that every call
// of the benchmark is a run whose time is kept (about 0.3 s).
constexpr int kPathIterations = 25;
// Shuffles the runs of all benchmarks unless the command line says otherwise.
constexpr char kInterleaveFlag[] = "--benchmark_enable_random_interleaving=true";

} // namespace

BENCHMARK(ReceivePathFileLogOffAndOn)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->Iterations(kPathIterations)
    ->Repetitions(kRepetitions);
BENCHMARK(EvpDecipher)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->MinTime(kRepetitionSeconds)
    ->Repetitions(kRepetitions);
BENCHMARK(TableHexDecode)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->MinTime(kRepetitionSeconds)
    ->Repetitions(kRepetitions);
BENCHMARK(Utf8Decode)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->MinTime(kRepetitionSeconds)
    ->Repetitions(kRepetitions);
#ifdef KC_HAVE_PUGIXML
BENCHMARK(PugixmlParseAndRead)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->MinTime(kRepetitionSeconds)
    ->Repetitions(kRepetitions);
#endif

int main(int argc, char **argv)
{
    // The file log goes to a folder of this run.
    QTemporaryDir home;
    ::setenv("KESTRUN_HOME", home.path().toLocal8Bit().constData(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    CMainData::Create();
    g_MainData.m_strDomain = QStringLiteral("bench.example");
    // The shuffle goes first: a flag given on the command line comes later and wins.
    std::vector<char *> args(argv, argv + argc);
    args.insert(args.begin() + (argc > 0 ? 1 : 0), const_cast<char *>(kInterleaveFlag));
    int count = int(args.size());
    args.push_back(nullptr);
    const int result = benchratio::Run(count, args.data(), [](const benchratio::CReporter &reporter) {
        std::printf("\nstream: %d frames, %.2f MB on the wire\n", kFrames, Stream().wire.size() / kMega);
        const std::initializer_list<std::string> limitParts = {"EvpDecipher", "TableHexDecode", "Utf8Decode",
                                                               "PugixmlParseAndRead"};
        const std::vector<double> limit = LimitSeconds(reporter, limitParts);
        const double scale = kMega / kFrames;
        benchratio::PrintSpreadResult("GOAL receive path in memory, frame to dispatch, 4-byte framing, file log off "
                                      "(ratio >= 0.50)",
                                      PathSeconds()[0], limit, scale, "us/frame");
        benchratio::PrintSpreadResult("GOAL receive path in memory, frame to dispatch, 4-byte framing, file log on "
                                      "(ratio >= 0.50)",
                                      PathSeconds()[1], limit, scale, "us/frame");
        // The log may cost at most 30 % of the path without it: 1 / 1.3.
        benchratio::PrintSpreadResult("GOAL receive path in memory, file log on vs off (ratio >= 0.77)",
                                      PathSeconds()[1], PathSeconds()[0], scale, "us/frame");
    });
    CFileLog::Flush();
    CMainData::Destroy();
    return result;
}
