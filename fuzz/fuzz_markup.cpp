// Feeds arbitrary text to the XML document class, walks the whole index with
// every reading call, then edits the document and walks it again.
#include "core/Markup.h"

#include <QString>
#include <cstddef>
#include <cstdint>

namespace {

// Edits made on each parsed input; enough to shift every kind of position.
constexpr int kEdits = 4;

std::size_t g_sink = 0;

void Walk(COM_TXT::CMarkup &x)
{
    while (x.FindElement()) {
        g_sink += std::size_t(x.GetTagName().size());
        g_sink += std::size_t(x.GetElementData().size());
        g_sink += std::size_t(x.GetAttribute("a").size() + x.GetAttribute("KEY ").size());
        const QStringView view = x.GetAttributeView(u"a");
        // The view must agree with the copying read and stay readable.
        if (view != x.GetAttribute(u"a") || x.GetTagNameView() != x.GetTagName())
            __builtin_trap();
        g_sink += std::size_t(view.size() + x.GetAttributeView("KEY ").size());
        // The one-walk reader of several names must agree with reading each alone.
        static const COM_TXT::CMarkup::CAttributeNames kNames{QLatin1StringView("b"), QLatin1StringView("a"),
                                                              QLatin1StringView("KEY "), QLatin1StringView("a")};
        QStringView views[4];
        x.GetAttributeViews(kNames, views);
        for (qsizetype i = 0; i < kNames.size(); ++i) {
            if (views[i] != x.GetAttribute(kNames.Name(i)))
                __builtin_trap();
        }
        if (x.IntoElement()) {
            Walk(x);
            x.OutOfElement();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    COM_TXT::CMarkup x;
    x.SetDocument(text);
    Walk(x);

    // Edit what was parsed: attributes on the root, children inside it and
    // after its first child, then read everything back.
    x.SetDocument(text);
    if (x.FindElement()) {
        for (int i = 0; i < kEdits; ++i) {
            const QString value = text.mid(i * 3, 3);
            x.SetAttribute(i % 2 ? "a" : "b", value);
            x.IntoElement();
            x.FindElement();
            x.AddElement("N", value);
            x.OutOfElement();
        }
    }
    COM_TXT::CMarkup copy(x);
    copy.SetDocument(x.GetDocument());
    Walk(copy);
    return 0;
}
