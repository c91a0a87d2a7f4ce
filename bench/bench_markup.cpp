// Parse speed of the XML document class against pugixml on the same texts: a
// 20,000-user user list (about 4 MB) and 10,000 different chat messages, parsed alone
// and parsed with every attribute the protocol reads of them; plus building a
// LOGIN request by edits alone. Ends with the parse-and-read ratios.
//
// The limit of a parse-and-read row is pugixml parsing the same text and
// reading the same attributes and text that CMarkup reads of it: one parse
// alone would leave CMarkup's reads with nothing to set against them, and
// pugixml decodes references in its parse where CMarkup does so as it reads.
#include "core/Markup.h"

#include "BenchLoop.h"
#include "BenchRatio.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QString>
#include <iterator>
#include <string>
#include <vector>

#ifdef KC_HAVE_PUGIXML
#include <cstring>
#include <pugixml.hpp>
#endif

using COM_TXT::CMarkup;

namespace {

constexpr int kUsers = 20000;     // users in the generated user list
constexpr int kUsersPerDept = 25; // one DIR element per this many users
// Attributes the user-list reader takes from every ITEM: all it carries.
constexpr const char *kReadAttributes[] = {"KEY",         "PKEY",  "NAME", "GANANAME", "POSITION", "LOCALPHONE",
                                           "MOBILEPHONE", "EMAIL", "SEX",  "STATUS",   "PHOTOTIME"};
// Attributes the chat parser reads of a MSG, besides its text.
constexpr const char *kMsgAttributes[] = {"ROOMKEY", "USERKEY",  "NUMBER",    "TIME", "FONT",
                                          "FORMAT",  "FONTSIZE", "CLIENTKEY", "READ"};

QByteArray MakeUserList()
{
    QByteArray out;
    out.reserve(kUsers * 210);
    out += "<XML>\r\n<VER>20150915</VER>\r\n<USER>\r\n<USERLIST RESULT=\"1\" LASTMODIFIED=\"20240101120000\">\r\n";
    for (int i = 0; i < kUsers; ++i) {
        const QByteArray dept = "D" + QByteArray::number(i / kUsersPerDept);
        if (i % kUsersPerDept == 0)
            out += "<DIR KEY=\"" + dept + "\" PKEY=\"D0\" NAME=\"\xec\x98\x81\xec\x97\x85 " + dept
                   + "\" HEADER=\"00000000\"/>\r\n";
        const QByteArray n = QByteArray::number(i);
        out += "<ITEM KEY=\"u" + n + "\" PKEY=\"" + dept + "\" NAME=\"\xea\xb9\x80\xec\xb2\xa0\xec\x88\x98" + n
               + "\" GANANAME=\"kim" + n
               + "\" POSITION=\"\xea\xb3\xbc\xec\x9e\xa5\""
                 " LOCALPHONE=\""
               + n + "\" MOBILEPHONE=\"010-1234-" + n + "\" EMAIL=\"u" + n + "@example.com\" SEX=\"1\" STATUS=\""
               + QByteArray::number(i % 9) + "\" PHOTOTIME=\"1700000000000\"/>\r\n";
    }
    out += "</USERLIST></USER></XML>";
    return out;
}

const QByteArray &UserListUtf8()
{
    static const QByteArray text = MakeUserList();
    return text;
}

const QString &UserList()
{
    static const QString text = QString::fromUtf8(UserListUtf8());
    return text;
}

// One chat message of the stream: its keys, numbers, times, readers and text
// differ from message to message, its text between a few words and a few lines.
QByteArray MakeChat(int i)
{
    static const QByteArray kWords[] = {"\xec\x95\x88\xeb\x85\x95\xed\x95\x98\xec\x84\xb8\xec\x9a\x94",
                                        "are",
                                        "we",
                                        "still",
                                        "on",
                                        "for",
                                        "3",
                                        "&lt;pm&gt;?",
                                        "&amp;",
                                        "\xed\x9a\x8c\xec\x9d\x98",
                                        "the",
                                        "report",
                                        "\r\n"};
    const QByteArray n = QByteArray::number(i);
    QByteArray text;
    const int words = 3 + i * 7 % 60;
    for (int w = 0; w < words; ++w)
        text += kWords[(i + w * 5) % std::size(kWords)] + ' ';
    QByteArray readers = "u" + QByteArray::number(i % 4000);
    for (int r = 0; r < i % 5; ++r)
        readers += ",u" + QByteArray::number((i * 31 + r) % 20000);
    return "<XML>\r\n<VER>20150915</VER>\r\n<CHAT>\r\n<MSG ROOMKEY=\"R20240101-" + QByteArray::number(i % 900)
           + "\" USERKEY=\"u" + QByteArray::number(i * 13 % 20000) + "\" NUMBER=\"" + n + "\" TIME=\""
           + QByteArray::number(1700000000123LL + i * 977LL) + "\" FONT=\"Tahoma|" + QByteArray::number(8 + i % 5)
           + "|RGB(0,0," + QByteArray::number(i % 256) + ")\" FORMAT=\"\" FONTSIZE=\"9\" CLIENTKEY=\"c-1700000000000-"
           + n + "\" READ=\"" + readers + "\">" + text + "</MSG>\r\n</CHAT></XML>";
}

// The chat row parses this many different messages, as a receiving client does,
// so that no parser is timed on one text it has already seen.
constexpr int kChats = 10000;

const std::vector<QByteArray> &ChatsUtf8()
{
    static const std::vector<QByteArray> texts = [] {
        std::vector<QByteArray> all;
        all.reserve(kChats);
        for (int i = 0; i < kChats; ++i)
            all.push_back(MakeChat(i));
        return all;
    }();
    return texts;
}

const std::vector<QString> &Chats()
{
    static const std::vector<QString> texts = [] {
        std::vector<QString> all;
        for (const QByteArray &utf8 : ChatsUtf8())
            all.push_back(QString::fromUtf8(utf8));
        return all;
    }();
    return texts;
}

qsizetype ChatsBytes()
{
    qsizetype bytes = 0;
    for (const QByteArray &utf8 : ChatsUtf8())
        bytes += utf8.size();
    return bytes;
}

// Throughput counts the UTF-8 bytes of the text for every parser alike.
void SetBytes(benchmark::State &state, const QByteArray &utf8)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * utf8.size());
    state.SetLabel(std::to_string(utf8.size()) + " bytes");
}

void SetChatBytes(benchmark::State &state)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * ChatsBytes());
    state.SetItemsProcessed(int64_t(state.iterations()) * kChats);
    state.SetLabel(std::to_string(kChats) + " messages");
}

// ------------------------------------------------------------ CMarkup

// Every ITEM of the user list, a few attributes each, as the USER parser does.
int ReadUserList(CMarkup &x)
{
    int n = 0;
    x.FindElement("XML");
    x.IntoElement();
    x.FindElement("USER");
    x.IntoElement();
    x.FindElement("USERLIST");
    x.IntoElement();
    while (x.FindElement()) {
        if (x.GetTagNameView() != u"ITEM")
            continue;
        for (const char *name : kReadAttributes)
            n += int(x.GetAttributeView(name).size());
    }
    return n;
}

void BM_UserList_CMarkup_Parse(benchmark::State &state)
{
    CMarkup x;
    for (auto _ : state)
        benchmark::DoNotOptimize(x.SetDocument(UserList()));
    SetBytes(state, UserListUtf8());
}
BENCHMARK(BM_UserList_CMarkup_Parse)->Unit(benchmark::kMillisecond);

void BM_UserList_CMarkup_DecodeAndParse(benchmark::State &state)
{
    CMarkup x;
    for (auto _ : state)
        benchmark::DoNotOptimize(x.SetDocument(QString::fromUtf8(UserListUtf8())));
    SetBytes(state, UserListUtf8());
}
BENCHMARK(BM_UserList_CMarkup_DecodeAndParse)->Unit(benchmark::kMillisecond);

void BM_UserList_CMarkup_ParseAndRead(benchmark::State &state)
{
    CMarkup x;
    for (auto _ : state) {
        x.SetDocument(UserList());
        benchmark::DoNotOptimize(ReadUserList(x));
    }
    SetBytes(state, UserListUtf8());
}
BENCHMARK(BM_UserList_CMarkup_ParseAndRead)->Unit(benchmark::kMillisecond);

// A fresh document per message, as the protocol builds one per received frame.
void BM_Chat_CMarkup_Parse(benchmark::State &state)
{
    for (auto _ : state) {
        for (const QString &chat : Chats()) {
            CMarkup x;
            benchmark::DoNotOptimize(x.SetDocument(chat));
        }
    }
    SetChatBytes(state);
}
BENCHMARK(BM_Chat_CMarkup_Parse)->Unit(benchmark::kMillisecond);

// Every message parsed into one document, reused as the receive loop reuses
// it, with the attributes and the text the chat parser takes of it.
void ReadChats(CMarkup &x)
{
    for (const QString &chat : Chats()) {
        x.SetDocument(chat);
        x.FindElement("XML");
        x.IntoElement();
        x.FindElement("CHAT");
        x.IntoElement();
        x.FindElement("MSG");
        for (const char *name : kMsgAttributes)
            benchmark::DoNotOptimize(x.GetAttributeView(name));
        benchmark::DoNotOptimize(x.GetElementData());
    }
}

void BM_Chat_CMarkup_ParseAndRead(benchmark::State &state)
{
    CMarkup x;
    for (auto _ : state)
        ReadChats(x);
    SetChatBytes(state);
}
BENCHMARK(BM_Chat_CMarkup_ParseAndRead)->Unit(benchmark::kMillisecond);

// Every added element and attribute is one edit of the text; nothing re-parses.
void BM_LoginRequest_CMarkup_Build(benchmark::State &state)
{
    const QString id = u"hong.gildong"_qs;
    const QString pass = u"secret&'1"_qs;
    const QString domain = u"example.co.kr"_qs;
    for (auto _ : state) {
        CMarkup x;
        x.AddElement("XML");
        x.IntoElement();
        x.AddElement("VER", "20150915");
        x.AddElement("USER");
        x.IntoElement();
        x.AddElement("LOGIN");
        x.SetAttribute("ID", id);
        x.SetAttribute("PASS", pass);
        x.SetAttribute("DOMAIN", domain);
        x.SetAttribute("AUTOLOGINKEY", "");
        x.SetAttribute("MODE", "");
        x.SetAttribute("PUNCH", "0");
        x.SetAttribute("DEVICE", "WINDOWS");
        x.SetAttribute("ZIP", "1");
        benchmark::DoNotOptimize(x.GetDocument());
    }
}
BENCHMARK(BM_LoginRequest_CMarkup_Build);

// ------------------------------------------------------------ pugixml

#ifdef KC_HAVE_PUGIXML
int ReadUserList(const pugi::xml_document &doc)
{
    int n = 0;
    for (pugi::xml_node item : doc.child("XML").child("USER").child("USERLIST").children("ITEM"))
        for (const char *name : kReadAttributes)
            n += int(std::strlen(item.attribute(name).value()));
    return n;
}

void BM_UserList_Pugixml_Parse(benchmark::State &state)
{
    const QByteArray &text = UserListUtf8();
    pugi::xml_document doc;
    for (auto _ : state)
        benchmark::DoNotOptimize(doc.load_buffer(text.constData(), size_t(text.size())));
    SetBytes(state, text);
}
BENCHMARK(BM_UserList_Pugixml_Parse)->Unit(benchmark::kMillisecond);

void BM_UserList_Pugixml_ParseAndRead(benchmark::State &state)
{
    const QByteArray &text = UserListUtf8();
    pugi::xml_document doc;
    for (auto _ : state) {
        doc.load_buffer(text.constData(), size_t(text.size()));
        benchmark::DoNotOptimize(ReadUserList(doc));
    }
    SetBytes(state, text);
}
BENCHMARK(BM_UserList_Pugixml_ParseAndRead)->Unit(benchmark::kMillisecond);

void BM_Chat_Pugixml_Parse(benchmark::State &state)
{
    for (auto _ : state) {
        for (const QByteArray &text : ChatsUtf8()) {
            pugi::xml_document doc;
            benchmark::DoNotOptimize(doc.load_buffer(text.constData(), size_t(text.size())));
        }
    }
    SetChatBytes(state);
}
BENCHMARK(BM_Chat_Pugixml_Parse)->Unit(benchmark::kMillisecond);

// One document reused, as CMarkup's is above: loading a text resets it. The
// same attributes and text as ReadChats(CMarkup &).
void ReadChats(pugi::xml_document &doc)
{
    for (const QByteArray &text : ChatsUtf8()) {
        doc.load_buffer(text.constData(), size_t(text.size()));
        pugi::xml_node msg = doc.child("XML").child("CHAT").child("MSG");
        for (const char *name : kMsgAttributes)
            benchmark::DoNotOptimize(msg.attribute(name).value());
        benchmark::DoNotOptimize(msg.child_value());
    }
}

void BM_Chat_Pugixml_ParseAndRead(benchmark::State &state)
{
    pugi::xml_document doc;
    for (auto _ : state)
        ReadChats(doc);
    SetChatBytes(state);
}
BENCHMARK(BM_Chat_Pugixml_ParseAndRead)->Unit(benchmark::kMillisecond);

// The goal row: both readers timed in turn, a pass over every message each,
// so that a change of the machine's load falls on both alike; which one goes
// first changes from pass to pass. Each repetition keeps the mean pass of
// each, and the row takes the median repetition of each.
constexpr int kTurnPasses = 12;     // passes of each reader in one repetition (about 0.2 s)
constexpr int kTurnRepetitions = 9; // repetitions, for the median and the spread

// Milliseconds of this thread's CPU time (the steadiest clock on a shared
// machine) of each reader's mean pass, a figure a repetition.
std::vector<double> &TurnMs(bool bPugixml)
{
    static std::vector<double> ms[2];
    return ms[bPugixml];
}

void BM_Chat_ParseAndRead_InTurn(benchmark::State &state)
{
    CMarkup x;
    pugi::xml_document doc;
    double spent[2] = {0, 0};
    bool bPugixmlFirst = false;
    for (auto _ : state) {
        for (const bool bPugixml : {bPugixmlFirst, !bPugixmlFirst}) {
            const double start = benchloop::ThreadCpuMs();
            if (bPugixml)
                ReadChats(doc);
            else
                ReadChats(x);
            spent[bPugixml] += benchloop::ThreadCpuMs() - start;
        }
        bPugixmlFirst = !bPugixmlFirst;
    }
    for (const bool bPugixml : {false, true})
        TurnMs(bPugixml).push_back(spent[bPugixml] / double(state.iterations()));
    SetChatBytes(state);
}
BENCHMARK(BM_Chat_ParseAndRead_InTurn)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kTurnPasses)
    ->Repetitions(kTurnRepetitions);
#endif

} // namespace

int main(int argc, char **argv)
{
    return benchratio::Run(argc, argv, [](const benchratio::CReporter &reporter) {
        reporter.PrintResult("user list of 20,000, CMarkup parse + read vs pugixml", "BM_UserList_CMarkup_ParseAndRead",
                             {"BM_UserList_Pugixml_ParseAndRead"}, 1e3, "ms");
#ifdef KC_HAVE_PUGIXML
        benchratio::PrintSpreadResult(
            "GOAL 10,000 different chat messages, CMarkup parse + read vs pugixml parse + read of the same, in turn "
            "(ratio >= 0.70)",
            TurnMs(false), TurnMs(true), 1e3 / kChats, "us/doc");
#endif
    });
}
