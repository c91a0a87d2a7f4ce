// The client's receive path in memory, frame to dispatch: a recorded stream of
// enciphered frames in the four-byte framing (the steady mix a signed-in client
// gets: chat echoes, read marks, typing notices, presence changes, room lists)
// read by the connection object (reassembly, hex decode, AES decipher, UTF-8,
// queue) and every document handed to ParseReceived through CReceivedXml, as the
// owner window does; once with the file log off and once with it on. Beside it,
// timed in the same run, the work no receiver can skip for the same frames, by
// the quickest means at hand: a table hex decode, raw AES-128-ECB through EVP,
// the UTF-8 decode and one pugixml parse of each document (no walk over what it
// parsed: a receiver reads what it needs, and that differs by document). CPU
// time of the whole process, so that the log's writer thread counts.
//
// The speed of the shared machine changes by half and more from one second to
// the next: lines timed in runs seconds apart compared one moment with
// another. So one iteration times a pass over the stream of every line in
// turn: the path with the log off and on, and each part of the bound, run
// once before its timed pass as its own benchmark ran it over and over. A
// repetition's time of a line is its passes' mean.
#include "BenchHex.h"
#include "BenchRatio.h"
#include "BenchStream.h"
#include "core/Aes.h"
#include "core/CipherKeys.h"
#include "core/FileLog.h"
#include "core/MainData.h"
#include "core/ServerInfo.h"
#include "protocol/XmlWork.h"
#include "shell/ShellArrivals.h"
#include "transport/FrameCodec.h"
#include "transport/TcpSocketEx.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QTemporaryDir>

#include <openssl/evp.h>

#ifdef KC_HAVE_PUGIXML
#include <pugixml.hpp>
#endif

#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <initializer_list>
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

// The lines: the path with the log off and on, and the bound's parts.
enum ELine { kLogOff, kLogOn, kEvpDecipher, kTableHexDecode, kUtf8Decode, kPugixml, kLines };

// Every line's time per pass, one value for each repetition.
std::array<std::vector<double>, kLines> &LineSeconds()
{
    static std::array<std::vector<double>, kLines> seconds;
    return seconds;
}

// The lines' times of each repetition added up.
std::vector<double> SecondsOf(std::initializer_list<ELine> lines)
{
    std::vector<double> sums;
    for (const ELine line : lines) {
        const std::vector<double> &seconds = LineSeconds()[size_t(line)];
        if (seconds.empty() || (!sums.empty() && seconds.size() != sums.size()))
            return {};
        sums.resize(seconds.size());
        for (size_t i = 0; i < seconds.size(); ++i)
            sums[i] += seconds[i];
    }
    return sums;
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
            benchmark::DoNotOptimize((*received).ParseReceived(record.strText, record.utf8));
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

// The bound's parts, each the quickest means at hand, a pass over the stream.
class CBound
{
public:
    CBound() : m_plain(Stream().cipher.size(), Qt::Uninitialized), m_bytes(Stream().cipher.size(), Qt::Uninitialized)
    {
        const QByteArray key = CCipherKeys::GetTransportTextKey().toUtf8().left(16);
        m_context = EVP_CIPHER_CTX_new();
        EVP_DecryptInit_ex(m_context, EVP_aes_128_ecb(), nullptr,
                           reinterpret_cast<const unsigned char *>(key.constData()), nullptr);
        EVP_CIPHER_CTX_set_padding(m_context, 0);
    }
    ~CBound() { EVP_CIPHER_CTX_free(m_context); }
    CBound(const CBound &) = delete;
    CBound &operator=(const CBound &) = delete;

    void Pass(ELine line)
    {
        const CStream &stream = Stream();
        int written = 0;
        switch (line) {
        case kEvpDecipher:
            EVP_DecryptUpdate(m_context, reinterpret_cast<unsigned char *>(m_plain.data()), &written,
                              reinterpret_cast<const unsigned char *>(stream.cipher.constData()),
                              static_cast<int>(stream.cipher.size()));
            benchmark::DoNotOptimize(m_plain.data());
            break;
        case kTableHexDecode:
            benchhex::Decode(stream.hex.constData(), size_t(m_bytes.size()), m_bytes.data());
            benchmark::DoNotOptimize(m_bytes.data());
            break;
        case kUtf8Decode:
            for (const QByteArray &document : stream.documents)
                benchmark::DoNotOptimize(QString::fromUtf8(document).size());
            break;
#ifdef KC_HAVE_PUGIXML
        case kPugixml:
            for (const QByteArray &text : stream.documents)
                benchmark::DoNotOptimize(m_document.load_buffer(text.constData(), size_t(text.size())).status);
            break;
#endif
        default:
            break;
        }
    }

private:
    EVP_CIPHER_CTX *m_context = nullptr;
    QByteArray m_plain;
    QByteArray m_bytes;
#ifdef KC_HAVE_PUGIXML
    pugi::xml_document m_document;
#endif
};

// The bound's parts that can run here.
#ifdef KC_HAVE_PUGIXML
constexpr ELine kBoundLines[] = {kEvpDecipher, kTableHexDecode, kUtf8Decode, kPugixml};
#else
constexpr ELine kBoundLines[] = {kEvpDecipher, kTableHexDecode, kUtf8Decode};
#endif

// An iteration: the path with the log off and on, in turns that swap places
// every iteration so that neither always follows the other, then each part of
// the bound twice, the second time timed.
void EveryLineInTurn(benchmark::State &state)
{
    COM_SOCKET::CTcpSocketEx conn(nullptr, nullptr, 0);
    conn.m_nFraming = COM_SOCKET::FRAMING_LENGTH;
    CBound bound;
    std::array<double, kLines> total{};
    bool lost = false;
    int passes = 0;
    for (auto _ : state) {
        const int first = passes++ % 2;
        for (const int saveLog : {first, 1 - first}) {
            const double start = ProcessSeconds();
            lost = !ReceivePass(conn, saveLog) || lost;
            total[saveLog ? kLogOn : kLogOff] += ProcessSeconds() - start;
        }
        for (const ELine line : kBoundLines) {
            bound.Pass(line);
            const double start = ProcessSeconds();
            bound.Pass(line);
            total[line] += ProcessSeconds() - start;
        }
    }
    if (lost) {
        state.SkipWithError("frames were lost");
        return;
    }
    for (const ELine line : {kLogOff, kLogOn})
        LineSeconds()[line].push_back(total[line] / passes);
    for (const ELine line : kBoundLines)
        LineSeconds()[line].push_back(total[line] / passes);
    SetRates(state);
}

// Repetitions of the whole turn; the median one is the figure, with the
// fastest and slowest beside it.
constexpr int kRepetitions = 9;
// Iterations of one repetition (about half a second): a fixed count, so that
// every call of the benchmark is a repetition whose times are kept.
constexpr int kIterations = 25;

} // namespace

BENCHMARK(EveryLineInTurn)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->Iterations(kIterations)
    ->Repetitions(kRepetitions);

int main(int argc, char **argv)
{
    // The file log goes to a folder of this run.
    QTemporaryDir home;
    ::setenv("KESTRUN_HOME", home.path().toLocal8Bit().constData(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    CMainData::Create();
    // The records go where the program's go.
    InstallShellArrivals();
    g_MainData.m_strDomain = QStringLiteral("bench.example");
    const int result = benchratio::Run(argc, argv, [](const benchratio::CReporter &) {
        std::printf("\nstream: %d frames, %.2f MB on the wire\n", kFrames, Stream().wire.size() / kMega);
        const std::vector<double> limit = SecondsOf({kEvpDecipher, kTableHexDecode, kUtf8Decode, kPugixml});
        const double scale = kMega / kFrames;
        benchratio::PrintPairedResult("GOAL receive path in memory, frame to dispatch, 4-byte framing, file log off "
                                      "(ratio >= 0.50)",
                                      SecondsOf({kLogOff}), limit, scale, "us/frame");
        benchratio::PrintPairedResult("GOAL receive path in memory, frame to dispatch, 4-byte framing, file log on "
                                      "(ratio >= 0.50)",
                                      SecondsOf({kLogOn}), limit, scale, "us/frame");
        // The log's own cost beside the path without it, both the whole
        // process's CPU, the log's writer thread with it. Shown, not a goal: the
        // log writes each document from the bytes it came in, one masked copy
        // into its buffer, and the rest is the file system's work for those
        // bytes; the goal is the line above, against the unavoidable work.
        benchratio::PrintPairedResult("receive path in memory, file log on vs off, process CPU", SecondsOf({kLogOn}),
                                      SecondsOf({kLogOff}), scale, "us/frame");
    });
    CFileLog::Flush();
    CMainData::Destroy();
    return result;
}
