// The messenger connection's receive pipeline up to the parsed document
// (reassembly, hex decode, AES decipher, UTF-8, queue, parse) over a recorded
// stream of 10,000 mixed enciphered frames in the four-byte framing, beside the
// work no pipeline can skip, each timed alone: raw AES-128-ECB through EVP over
// the binary ciphertext, a table-driven hex decode of the same bytes, the UTF-8
// decode and a pugixml parse of the documents. Their times added are the limit;
// the program ends with the pipeline's share of it.
#include "BenchHex.h"
#include "BenchRatio.h"
#include "core/Aes.h"
#include "core/CipherKeys.h"
#include "core/Markup.h"
#include "transport/FrameCodec.h"
#include "transport/TcpSocketEx.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <openssl/evp.h>

#include <array>
#include <cstdio>
#include <random>
#include <vector>

#ifdef KC_HAVE_PUGIXML
#include <pugixml.hpp>
#endif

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
constexpr double kMega = 1e6;

struct CStream
{
    QByteArray wire;   // framed, as read from the socket
    QByteArray hex;    // every payload's hex digits, joined
    QByteArray cipher; // the same as bytes
    std::vector<QByteArray> documents; // the plain UTF-8 of every frame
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
            s.documents.push_back(document);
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
    COM_TXT::CMarkup document;
    for (auto _ : state) {
        int parsed = 0;
        for (qsizetype at = 0; at < stream.wire.size(); at += kReadSize) {
            const int n = static_cast<int>(std::min<qsizetype>(kReadSize, stream.wire.size() - at));
            conn.ReceiveProc(stream.wire.constData() + at, n);
            while (conn.PopReceived(record))
                parsed += document.SetDocument(record.strText) ? 1 : 0;
        }
        if (parsed != kFrames)
            state.SkipWithError("frames were lost");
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
void PugixmlParse(benchmark::State &state)
{
    const CStream &stream = Stream();
    pugi::xml_document document;
    for (auto _ : state) {
        for (const QByteArray &text : stream.documents)
            benchmark::DoNotOptimize(document.load_buffer(text.constData(), size_t(text.size())).status);
    }
    SetRates(state);
}
#endif

} // namespace

BENCHMARK(ReceivePipeline)->Unit(benchmark::kMillisecond);
BENCHMARK(EvpDecipher)->Unit(benchmark::kMillisecond);
BENCHMARK(TableHexDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(Utf8Decode)->Unit(benchmark::kMillisecond);
#ifdef KC_HAVE_PUGIXML
BENCHMARK(PugixmlParse)->Unit(benchmark::kMillisecond);
#endif

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return benchratio::Run(argc, argv, [](const benchratio::CReporter &reporter) {
        std::printf("\nstream: %d frames, %.2f MB on the wire\n", kFrames, Stream().wire.size() / kMega);
        reporter.PrintResult("receive pipeline in memory (reassembly to parse), 4-byte framing", "ReceivePipeline",
                             {"EvpDecipher", "TableHexDecode", "Utf8Decode", "PugixmlParse"}, kMega / kFrames,
                             "us/frame");
    });
}
