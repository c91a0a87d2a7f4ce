// The messenger connection's receive pipeline up to its queue (reassembly, hex
// decode, AES decipher, UTF-8, queue) over a recorded stream of 10,000 mixed
// enciphered frames in the four-byte framing, beside the work no pipeline can
// skip, each timed alone: raw AES-128-ECB through EVP over the binary
// ciphertext, and a table-driven hex decode of the same bytes. Their times added
// are the limit; the program ends with the pipeline's share of it.
#include "core/Aes.h"
#include "core/CipherKeys.h"
#include "transport/FrameCodec.h"
#include "transport/TcpSocketEx.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <openssl/evp.h>

#include <array>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kFrames = 10000;
// Bytes one read notification hands over (a socket read).
constexpr int kReadSize = 64 * 1024;
// The mix: mostly short replies and chat lines, some lists, a few large ones.
constexpr int kMediumPercent = 20;
constexpr int kLargePercent = 3;
constexpr int kSmallMax = 600;
constexpr int kMediumMax = 6000;
constexpr int kLargeMax = 60000;
constexpr unsigned kSeed = 20150915;
constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr double kMega = 1e6;
constexpr double kMilli = 1e3;

struct CStream
{
    QByteArray wire;   // framed, as read from the socket
    QByteArray hex;    // every payload's hex digits, joined
    QByteArray cipher; // the same as bytes
};

QByteArray Document(std::mt19937 &random, int size)
{
    static const QString names[] = {QStringLiteral("Kim"), QStringLiteral("\uAE40\uBBFC\uC218"),
                                    QStringLiteral("Lee"), QStringLiteral("\u5C71\u7530")};
    QString text = QStringLiteral("<ROOT><VER>20150915</VER><CHAT>");
    while (text.size() < size) {
        text += QStringLiteral("<MSG ROOMKEY=\"R%1\" USERKEY=\"U%2\" NAME=\"%3\" TEXT=\"line %4 of the talk\"/>")
                    .arg(random() % 100000)
                    .arg(random() % 5000)
                    .arg(names[random() % 4])
                    .arg(random());
    }
    text += QStringLiteral("</CHAT></ROOT>");
    return text.toUtf8();
}

const CStream &Stream()
{
    static const CStream stream = [] {
        CStream s;
        std::vector<QByteArray> frames;
        std::mt19937 random(kSeed);
        COM_ENCRYPTION::CAes aes;
        aes.SetKey(CCipherKeys::GetTransportTextKey());
        for (int i = 0; i < kFrames; ++i) {
            const int kind = static_cast<int>(random() % 100);
            const int max = kind < kLargePercent ? kLargeMax : kind < kLargePercent + kMediumPercent ? kMediumMax
                                                                                                    : kSmallMax;
            QByteArray frame;
            const QByteArray document = Document(random, 60 + static_cast<int>(random() % max));
            COM_SOCKET::EncodeTextFrame(document, false, aes, frame);
            frames.push_back(frame);
        }
        qsizetype size = 0;
        for (const QByteArray &frame : frames)
            size += frame.size();
        s.wire.reserve(size);
        s.hex.reserve(size);
        for (const QByteArray &frame : frames) {
            s.wire += frame;
            s.hex += frame.mid(COM_SOCKET::FRAME_LENGTH_SIZE);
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

void ReceivePipeline(benchmark::State &state)
{
    const CStream &stream = Stream();
    COM_SOCKET::CTcpSocketEx conn(nullptr, nullptr, 0);
    conn.m_nFraming = COM_SOCKET::FRAMING_LENGTH;
    COM_SOCKET::SData record;
    for (auto _ : state) {
        for (qsizetype at = 0; at < stream.wire.size(); at += kReadSize) {
            const int n = static_cast<int>(std::min<qsizetype>(kReadSize, stream.wire.size() - at));
            conn.ReceiveProc(stream.wire.constData() + at, n);
        }
        state.PauseTiming();
        if (conn.GetReceivedCount() != kFrames)
            state.SkipWithError("frames were lost");
        while (conn.PopReceived(record)) {
        }
        state.ResumeTiming();
    }
    SetRates(state);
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
    std::array<unsigned char, 256> values{};
    for (int i = 0; i < 16; ++i)
        values[static_cast<unsigned char>(kHexDigits[i])] = static_cast<unsigned char>(i);
    const CStream &stream = Stream();
    QByteArray bytes(stream.cipher.size(), Qt::Uninitialized);
    for (auto _ : state) {
        const char *from = stream.hex.constData();
        char *to = bytes.data();
        for (qsizetype i = 0; i < bytes.size(); ++i, from += 2)
            to[i] = static_cast<char>(values[static_cast<unsigned char>(from[0])] << 4 |
                                      values[static_cast<unsigned char>(from[1])]);
        benchmark::DoNotOptimize(bytes.data());
    }
    SetRates(state);
}

// Prints as usual and keeps each benchmark's time per run for the closing ratio.
class CRatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                m_seconds[run.run_name.function_name] =
                    run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintRatio() const
    {
        const auto pipeline = m_seconds.find("ReceivePipeline");
        const auto evp = m_seconds.find("EvpDecipher");
        const auto hex = m_seconds.find("TableHexDecode");
        if (pipeline == m_seconds.end() || evp == m_seconds.end() || hex == m_seconds.end())
            return;
        const double limit = evp->second + hex->second;
        const double seconds = pipeline->second;
        const double megabytes = Stream().wire.size() / kMega;
        std::printf("\nstream: %d frames, %.2f MB on the wire\n", kFrames, megabytes);
        std::printf("pipeline: %.1f MB/s, %.0f frames/s\n", megabytes / seconds, kFrames / seconds);
        std::printf("limit (EVP %.2f ms + hex decode %.2f ms): %.1f MB/s; pipeline %.2f ms; ratio %.2f\n",
                    evp->second * kMilli, hex->second * kMilli, megabytes / limit, seconds * kMilli, limit / seconds);
    }

private:
    std::map<std::string, double> m_seconds;
};

} // namespace

BENCHMARK(ReceivePipeline)->Unit(benchmark::kMillisecond);
BENCHMARK(EvpDecipher)->Unit(benchmark::kMillisecond);
BENCHMARK(TableHexDecode)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio();
    benchmark::Shutdown();
    return 0;
}
