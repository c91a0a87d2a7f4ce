// The receive side of the message set.
// 1. A recorded steady stream of received documents (chat echoes, read marks,
//    typing notices, presence changes, room lists) through ParseReceived with
//    the receive loop's reused document, alone and behind the payload cipher,
//    beside the limit: raw AES-128-ECB, a table hex decode, the UTF-8 decode and
//    a pugixml parse of the same documents, each timed alone; their times per
//    document added up are the bound.
//    Keep-alive answers are timed apart, in bench_live_apply, with their tree.
// 2. A 20,000-user organisation list, paged as the server sends it, parsed
//    into the registries, beside a bare CMarkup parse of the same pages.
#include "core/Aes.h"
#include "core/CipherKeys.h"
#include "core/MainData.h"
#include "core/Markup.h"
#include "core/ServerInfo.h"
#include "core/StringUtil.h"
#include "protocol/XmlWork.h"
#include "shell/ShellArrivals.h"

#include "BenchHex.h"
#include "BenchListOwner.h"
#include "BenchOrg.h"
#include "BenchRatio.h"
#include "BenchStream.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QLoggingCategory>

#include <array>
#include <cstdlib>
#include <openssl/evp.h>

#ifdef KC_HAVE_PUGIXML
#include <pugixml.hpp>
#endif

namespace {

// Documents in the recorded stream.
constexpr int kStreamDocuments = 1000;
// Room for the plain text of the longest recorded document.
constexpr qsizetype kScratchBytes = 64 * 1024;

// The organisation list: users, users per department, users per page.
constexpr int kUsers = 20000;

const QStringList &Stream()
{
    static const QStringList stream = benchstream::MakeStream(kStreamDocuments);
    return stream;
}

const QList<QByteArray> &StreamUtf8()
{
    static const QList<QByteArray> utf8 = [] {
        QList<QByteArray> out;
        for (const QString &text : Stream())
            out.append(StringToUtf8(text));
        return out;
    }();
    return utf8;
}

// The documents as the wire carries them: enciphered, upper-case hex.
const QList<QByteArray> &StreamHex()
{
    static const QList<QByteArray> hex = [] {
        COM_ENCRYPTION::CAes aes;
        aes.SetKey(CCipherKeys::GetTransportTextKey());
        QList<QByteArray> out;
        for (const QByteArray &utf8 : StreamUtf8()) {
            QByteArray cipher;
            aes.Encrypt(utf8, cipher);
            out.append(cipher);
        }
        return out;
    }();
    return hex;
}

qint64 StreamBytes()
{
    qint64 bytes = 0;
    for (const QByteArray &utf8 : StreamUtf8())
        bytes += utf8.size();
    return bytes;
}

void SetItems(benchmark::State &state)
{
    state.SetItemsProcessed(state.iterations() * Stream().size());
    state.SetBytesProcessed(state.iterations() * StreamBytes());
}

void ParseReceivedStream(benchmark::State &state)
{
    const QStringList &stream = Stream();
    for (auto _ : state) {
        for (const QString &text : stream) {
            CReceivedXml xml;
            benchmark::DoNotOptimize((*xml).ParseReceived(text));
        }
    }
    SetItems(state);
}

// What the connection and the owner window do per document: decipher, read
// the UTF-8 and parse.
void ReceivePathStream(benchmark::State &state)
{
    const QList<QByteArray> &stream = StreamHex();
    COM_ENCRYPTION::CAes aes;
    aes.SetKey(CCipherKeys::GetTransportTextKey());
    QByteArray plain;
    for (auto _ : state) {
        for (const QByteArray &hex : stream) {
            aes.Decrypt(hex, plain);
            CReceivedXml xml;
            benchmark::DoNotOptimize((*xml).ParseReceived(Utf8ToString(plain)));
        }
    }
    SetItems(state);
}

void LimitAesEcb(benchmark::State &state)
{
    // The binary ciphertext of every document, whole blocks.
    QList<QByteArray> cipher;
    for (const QByteArray &hex : StreamHex())
        cipher.append(QByteArray::fromHex(hex));
    const QByteArray key = StringToUtf8(CCipherKeys::GetTransportTextKey())
                               .leftJustified(COM_ENCRYPTION::CRijndael::KEY_LENGTH, '\0', true);
    EVP_CIPHER_CTX *context = EVP_CIPHER_CTX_new();
    EVP_DecryptInit_ex(context, EVP_aes_128_ecb(), nullptr, reinterpret_cast<const unsigned char *>(key.constData()),
                       nullptr);
    EVP_CIPHER_CTX_set_padding(context, 0);
    QByteArray out(kScratchBytes, Qt::Uninitialized);
    for (auto _ : state) {
        for (const QByteArray &block : cipher) {
            int written = 0;
            EVP_DecryptUpdate(context, reinterpret_cast<unsigned char *>(out.data()), &written,
                              reinterpret_cast<const unsigned char *>(block.constData()), int(block.size()));
            benchmark::DoNotOptimize(out.data());
        }
    }
    EVP_CIPHER_CTX_free(context);
    SetItems(state);
}

void LimitHexDecode(benchmark::State &state)
{
    const QList<QByteArray> &stream = StreamHex();
    QByteArray bytes(kScratchBytes, Qt::Uninitialized);
    for (auto _ : state) {
        for (const QByteArray &hex : stream) {
            benchhex::Decode(hex.constData(), size_t(hex.size() / 2), bytes.data());
            benchmark::DoNotOptimize(bytes.data());
        }
    }
    SetItems(state);
}

#ifdef KC_HAVE_PUGIXML
void LimitPugixml(benchmark::State &state)
{
    const QList<QByteArray> &stream = StreamUtf8();
    // One document, as the receive loop reuses its own: loading a text resets it.
    pugi::xml_document doc;
    for (auto _ : state) {
        for (const QByteArray &utf8 : stream)
            benchmark::DoNotOptimize(doc.load_buffer(utf8.constData(), size_t(utf8.size())).status);
    }
    SetItems(state);
}
BENCHMARK(LimitPugixml);
#endif

void LimitUtf8(benchmark::State &state)
{
    const QList<QByteArray> &stream = StreamUtf8();
    for (auto _ : state) {
        for (const QByteArray &utf8 : stream)
            benchmark::DoNotOptimize(QString::fromUtf8(utf8).size());
    }
    SetItems(state);
}

BENCHMARK(ParseReceivedStream);
BENCHMARK(LimitUtf8);
BENCHMARK(ReceivePathStream);
BENCHMARK(LimitAesEcb);
BENCHMARK(LimitHexDecode);

// --- the organisation list

const QStringList &UserListPages()
{
    static const QStringList pages = benchorg::MakeUserListPages(kUsers, false);
    return pages;
}

// bReplace: the registries hold the previous list, which the first page
// deletes (a re-login); otherwise they start empty (the first login).
void UserListPaged(benchmark::State &state, bool bReplace)
{
    const QStringList &pages = UserListPages();
    int lastPageFlag = 0;
    for (auto _ : state) {
        if (!bReplace) {
            state.PauseTiming();
            g_MainData.RemoveUserData();
            state.ResumeTiming();
        }
        for (const QString &page : pages) {
            benchorg::CListOwner owner;
            const CArrivalsOwnerScope scope(&owner, nullptr, nullptr);
            CXmlWork xml;
            benchmark::DoNotOptimize(xml.ParseReceived(page));
            lastPageFlag = owner.m_bLastPage ? 1 : 0;
        }
    }
    if (lastPageFlag != 1 || g_MainData.m_arrUsers.GetCount() != kUsers)
        state.SkipWithError("the list did not arrive whole");
    state.counters["pages"] = double(pages.size());
    state.SetItemsProcessed(state.iterations() * kUsers);
}

void UserListPagedIntoEmptyRegistries(benchmark::State &state)
{
    UserListPaged(state, false);
}

void UserListPagedReplacingTheList(benchmark::State &state)
{
    UserListPaged(state, true);
}

void UserListBareMarkup(benchmark::State &state)
{
    const QStringList &pages = UserListPages();
    for (auto _ : state) {
        for (const QString &page : pages) {
            COM_TXT::CMarkup xml;
            if (!xml.SetDocument(page))
                state.SkipWithError("a page did not parse");
        }
    }
    state.SetItemsProcessed(state.iterations() * kUsers);
}

BENCHMARK(UserListPagedIntoEmptyRegistries)->Unit(benchmark::kMillisecond);
BENCHMARK(UserListPagedReplacingTheList)->Unit(benchmark::kMillisecond);
BENCHMARK(UserListBareMarkup)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    CMainData::Create();
    // The records go where the program's go.
    InstallShellArrivals();
    g_ServerInfo.m_bSaveLog = 0;
    return benchratio::Run(argc, argv, [](const benchratio::CReporter &reporter) {
        const double perDocument = 1e6 / Stream().size();
        reporter.PrintResult("steady stream, parse and dispatch", "ParseReceivedStream", {"LimitUtf8", "LimitPugixml"},
                             perDocument, "us/doc");
        reporter.PrintResult("steady stream, decipher to dispatch", "ReceivePathStream",
                             {"LimitAesEcb", "LimitHexDecode", "LimitUtf8", "LimitPugixml"}, perDocument, "us/doc");
    });
}
