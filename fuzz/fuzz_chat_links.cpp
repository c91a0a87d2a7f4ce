// Feeds arbitrary text, as another user's message, to the web-address marking
// of the text bubbles and to the lone-address test that decides on a preview,
// and checks what the painter relies on: every address lies inside the text,
// in text order without overlap, starts with one of the patterns and holds no
// blank or line break.
#include "chat/ChatLinks.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

bool StartsWithPattern(QStringView address)
{
    for (const char16_t *pattern : {u"http://", u"https://", u"www."}) {
        if (address.startsWith(QStringView(pattern)))
            return true;
    }
    return false;
}

std::size_t g_sink = 0;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    qsizetype end = 0;
    for (const COM_CONTROL::CTextRange &range : COM_CONTROL::FindWebAddresses(text)) {
        if (range.start < end || range.length <= 0 || qsizetype(range.start) + range.length > text.size())
            abort();
        const QStringView address = QStringView(text).mid(range.start, range.length);
        if (!StartsWithPattern(address) || address.contains(u' ') || address.contains(u'\n'))
            abort();
        end = range.start + range.length;
    }
    g_sink += std::size_t(COM_CONTROL::IsLinkOnly(text));
    return 0;
}
