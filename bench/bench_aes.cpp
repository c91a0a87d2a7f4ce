// Throughput of the hex AES text cipher on 64 KiB texts, beside its two
// parts timed apart: raw AES-128-ECB through EVP, and a plain table-driven
// hex codec over the same bytes. Their times added are the bound to beat; the
// program ends with each direction's share of it. Every benchmark runs
// several times, the runs of all of them shuffled together so that the figure
// and its bound see the same moments of a shared machine; the median run is
// the figure, with the fastest and slowest beside it.
#include "BenchHex.h"
#include "BenchRatio.h"
#include "core/Aes.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <openssl/evp.h>
#include <vector>

namespace {

constexpr qsizetype kTextSize = 64 * 1024;
constexpr char kBenchKey[] = "0123456789ABCDEF";
constexpr char kHexDigits[] = "0123456789ABCDEF";
// Runs of each benchmark, and the least time of each run.
constexpr int kRepetitions = 9;
constexpr double kRepetitionSeconds = 0.2;
// Shuffles the runs of all benchmarks together unless the command line says otherwise.
constexpr char kInterleaveFlag[] = "--benchmark_enable_random_interleaving=true";

QByteArray Text()
{
    QByteArray text(kTextSize, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        text[i] = char('a' + i % 26);
    return text;
}

QByteArray CipherHex(const QByteArray &text)
{
    COM_ENCRYPTION::CAes aes;
    aes.SetKey(QString::fromLatin1(kBenchKey));
    QByteArray hex;
    aes.Encrypt(text, hex);
    return hex;
}

void CAesEncrypt(benchmark::State &state)
{
    const QByteArray text = Text();
    COM_ENCRYPTION::CAes aes;
    aes.SetKey(QString::fromLatin1(kBenchKey));
    QByteArray hex;
    for (auto _ : state) {
        aes.Encrypt(text, hex);
        benchmark::DoNotOptimize(hex.data());
    }
    state.SetBytesProcessed(state.iterations() * kTextSize);
}

void CAesDecrypt(benchmark::State &state)
{
    const QByteArray hex = CipherHex(Text());
    COM_ENCRYPTION::CAes aes;
    aes.SetKey(QString::fromLatin1(kBenchKey));
    QByteArray text;
    for (auto _ : state) {
        aes.Decrypt(hex, text);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(state.iterations() * kTextSize);
}

void RawEvp(benchmark::State &state, bool encipher)
{
    QByteArray in = Text();
    QByteArray out(kTextSize, Qt::Uninitialized);
    EVP_CIPHER_CTX *context = EVP_CIPHER_CTX_new();
    const auto *key = reinterpret_cast<const unsigned char *>(kBenchKey);
    if (encipher)
        EVP_EncryptInit_ex(context, EVP_aes_128_ecb(), nullptr, key, nullptr);
    else
        EVP_DecryptInit_ex(context, EVP_aes_128_ecb(), nullptr, key, nullptr);
    EVP_CIPHER_CTX_set_padding(context, 0);
    for (auto _ : state) {
        int written = 0;
        auto *to = reinterpret_cast<unsigned char *>(out.data());
        const auto *from = reinterpret_cast<const unsigned char *>(in.constData());
        if (encipher)
            EVP_EncryptUpdate(context, to, &written, from, int(kTextSize));
        else
            EVP_DecryptUpdate(context, to, &written, from, int(kTextSize));
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(context);
    state.SetBytesProcessed(state.iterations() * kTextSize);
}

void EvpEncrypt(benchmark::State &state)
{
    RawEvp(state, true);
}
void EvpDecrypt(benchmark::State &state)
{
    RawEvp(state, false);
}

void TableHexEncode(benchmark::State &state)
{
    std::array<std::array<char, 2>, 256> pairs{};
    for (int i = 0; i < 256; ++i)
        pairs[size_t(i)] = {kHexDigits[i >> 4], kHexDigits[i & 15]};
    const QByteArray bytes = Text();
    QByteArray hex(kTextSize * 2, Qt::Uninitialized);
    for (auto _ : state) {
        const char *from = bytes.constData();
        char *to = hex.data();
        for (qsizetype i = 0; i < kTextSize; ++i, to += 2)
            memcpy(to, pairs[uchar(from[i])].data(), 2);
        benchmark::DoNotOptimize(hex.data());
    }
    state.SetBytesProcessed(state.iterations() * kTextSize);
}

void TableHexDecode(benchmark::State &state)
{
    const QByteArray hex = CipherHex(Text());
    QByteArray bytes(kTextSize, Qt::Uninitialized);
    for (auto _ : state) {
        benchhex::Decode(hex.constData(), size_t(kTextSize), bytes.data());
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(state.iterations() * kTextSize);
}

} // namespace

BENCHMARK(CAesEncrypt)->MinTime(kRepetitionSeconds)->Repetitions(kRepetitions);
BENCHMARK(EvpEncrypt)->MinTime(kRepetitionSeconds)->Repetitions(kRepetitions);
BENCHMARK(TableHexEncode)->MinTime(kRepetitionSeconds)->Repetitions(kRepetitions);
BENCHMARK(CAesDecrypt)->MinTime(kRepetitionSeconds)->Repetitions(kRepetitions);
BENCHMARK(EvpDecrypt)->MinTime(kRepetitionSeconds)->Repetitions(kRepetitions);
BENCHMARK(TableHexDecode)->MinTime(kRepetitionSeconds)->Repetitions(kRepetitions);

int main(int argc, char **argv)
{
    // The shuffle goes first: a flag given on the command line comes later and wins.
    std::vector<char *> args(argv, argv + argc);
    args.insert(args.begin() + (argc > 0 ? 1 : 0), const_cast<char *>(kInterleaveFlag));
    int count = int(args.size());
    args.push_back(nullptr);
    return benchratio::Run(count, args.data(), [](const benchratio::CReporter &reporter) {
        constexpr double kMicroPerKiB = 1e6 / (kTextSize / 1024);
        reporter.PrintResultSpread("CAes encrypt to hex", "CAesEncrypt", {"EvpEncrypt", "TableHexEncode"}, kMicroPerKiB,
                                   "us/KiB");
        reporter.PrintResultSpread("CAes decrypt from hex", "CAesDecrypt", {"EvpDecrypt", "TableHexDecode"},
                                   kMicroPerKiB, "us/KiB");
    });
}
