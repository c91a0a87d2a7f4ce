// Feeds arbitrary text to the message editor's HTML: as the body's inner
// HTML, as a paragraph's inner HTML and after it, and as a style sheet,
// reading each back.
#include "controls/HtmlCss.h"
#include "controls/HtmlNode.h"

#include <QGuiApplication>
#include <QTextDocument>
#include <cstddef>
#include <cstdint>

namespace {
std::size_t g_sink = 0;
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using COM_CONTROL::CHtmlNode;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    QTextDocument doc;
    doc.setHtml(QStringLiteral("<p style='margin-left:15px'>x<b>y</b></p><table><tr><td>c</td></tr></table><p>z</p>"));
    const CHtmlNode body = CHtmlNode::Body(&doc);
    const QList<CHtmlNode> children = body.Children();
    if (!children.isEmpty()) {
        children.first().SetInnerHtml(text);
        children.last().InsertAdjacent(COM_CONTROL::EHtmlWhere::AfterEnd, text);
    }
    for (const CHtmlNode &node : body.Descendants())
        g_sink += std::size_t(node.OuterHtml().size());
    body.SetInnerHtml(text);
    g_sink += std::size_t(body.InnerText().size() + body.InnerHtml().size());

    using COM_CONTROL::CHtmlCss;
    using COM_CONTROL::CHtmlCssRule;
    const QList<CHtmlCssRule> rules = CHtmlCss::Parse(text);
    for (const CHtmlCssRule &rule : rules)
        g_sink += std::size_t(CHtmlCss::Value(rule, QStringLiteral("color")).size());
    g_sink += std::size_t(CHtmlCss::Parse(CHtmlCss::Write(rules)).size());
    return 0;
}
