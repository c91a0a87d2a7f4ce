// Throughput of the hex AES text cipher on 64 KiB texts, beside its two
// parts timed apart: raw AES-128-ECB through EVP, and a plain table-driven
// hex codec over the same bytes. Their times added are the bound to beat; the
// program ends with each direction's share of it.
#include "BenchHex.h"
#include "BenchRatio.h"
#include "core/Aes.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <openssl/evp.h>

namespace {

constexpr qsizetype kTextSize = 64 * 1024;
constexpr char kBenchKey[] = "0123456789ABCDEF";
constexpr char kHexDigits[] = "0123456789ABCDEF";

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

BENCHMARK(CAesEncrypt);
BENCHMARK(EvpEncrypt);
BENCHMARK(TableHexEncode);
BENCHMARK(CAesDecrypt);
BENCHMARK(EvpDecrypt);
BENCHMARK(TableHexDecode);

int main(int argc, char **argv)
{
    return benchratio::Run(argc, argv, [](const benchratio::CReporter &reporter) {
        constexpr double kMicroPerKiB = 1e6 / (kTextSize / 1024);
        reporter.PrintResult("CAes encrypt to hex", "CAesEncrypt", {"EvpEncrypt", "TableHexEncode"}, kMicroPerKiB,
                             "us/KiB");
        reporter.PrintResult("CAes decrypt from hex", "CAesDecrypt", {"EvpDecrypt", "TableHexDecode"}, kMicroPerKiB,
                             "us/KiB");
    });
}
