// Feeds arbitrary text to the message editor's HTML: as the body's inner
// HTML, as a paragraph's inner HTML, after the last paragraph, and as a style
// sheet, reading each back.
//
// Speed: every rich-text operation builds and parses documents of its own, so
// an input's first byte picks the one operation it drives and whether the
// elements are read back (the fuzzer learns which byte reaches which code),
// and one document serves every input. Of the elements, the first of each
// kind is read back: each kind has one writer, whatever its tag, while
// writing every element would cost time growing with the square of the input.
#include "controls/HtmlCss.h"
#include "controls/HtmlNode.h"

#include <QGuiApplication>
#include <QSet>
#include <QTextDocument>
#include <cstddef>
#include <cstdint>

namespace {

// The document each input starts from: a paragraph with a margin and a
// bold run, a table, and a last paragraph.
constexpr char kStartHtml[] = "<p style='margin-left:15px'>x<b>y</b></p><table><tr><td>c</td></tr></table><p>z</p>";

enum class EOperation : std::uint8_t { Body, FirstParagraph, AfterLast, StyleSheet };
constexpr int kOperations = 4;
// The bit of the first byte, above the operation, that asks for the read-back.
constexpr std::uint8_t kReadBackBit = 0x04;

std::size_t g_sink = 0;
QTextDocument *g_doc = nullptr;

// The tag of every element below body, and the HTML of the first of each kind.
void ReadBackEachKind(const COM_CONTROL::CHtmlNode &body)
{
    QSet<COM_CONTROL::EHtmlNode> seen;
    for (const COM_CONTROL::CHtmlNode &node : body.Descendants()) {
        g_sink += std::size_t(node.TagName().size());
        const COM_CONTROL::EHtmlNode kind = node.Kind();
        if (seen.contains(kind))
            continue;
        seen.insert(kind);
        g_sink += std::size_t(node.OuterHtml().size());
    }
}

void ParseStyleSheet(const QString &text)
{
    using COM_CONTROL::CHtmlCss;
    using COM_CONTROL::CHtmlCssRule;
    const QList<CHtmlCssRule> rules = CHtmlCss::Parse(text);
    for (const CHtmlCssRule &rule : rules)
        g_sink += std::size_t(CHtmlCss::Value(rule, QStringLiteral("color")).size());
    g_sink += std::size_t(CHtmlCss::Parse(CHtmlCss::Write(rules)).size());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    static QTextDocument doc;
    g_doc = &doc;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using COM_CONTROL::CHtmlNode;
    if (size == 0)
        return 0;
    const auto operation = EOperation(data[0] % kOperations);
    const bool readBack = (data[0] & kReadBackBit) != 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    if (operation == EOperation::StyleSheet) {
        ParseStyleSheet(text);
        return 0;
    }
    if (operation == EOperation::Body) {
        const CHtmlNode body = CHtmlNode::Body(g_doc);
        body.SetInnerHtml(text);
        // Setting the HTML makes a new root frame: the body is looked up again.
        const CHtmlNode fresh = CHtmlNode::Body(g_doc);
        g_sink += std::size_t(fresh.InnerText().size() + fresh.InnerHtml().size());
        if (readBack)
            ReadBackEachKind(fresh);
        return 0;
    }
    CHtmlNode::Body(g_doc).SetInnerHtml(QLatin1String(kStartHtml));
    const CHtmlNode body = CHtmlNode::Body(g_doc);
    const QList<CHtmlNode> children = body.Children();
    if (children.isEmpty())
        return 0;
    if (operation == EOperation::FirstParagraph)
        children.first().SetInnerHtml(text);
    else
        children.last().InsertAdjacent(COM_CONTROL::EHtmlWhere::AfterEnd, text);
    if (readBack)
        ReadBackEachKind(body);
    return 0;
}
