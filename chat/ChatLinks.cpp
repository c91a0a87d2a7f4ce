#include "chat/ChatLinks.h"

#include <algorithm>
#include <iterator>

namespace COM_CONTROL {

namespace {

// Searched in this order; the first one found wins.
constexpr const char16_t *kAddressPatterns[] = {u"http://", u"https://", u"www."};
// A pattern's place before it was looked for, and once it is known to be missing.
constexpr qsizetype kNotSearched = -2;
constexpr qsizetype kMissing = -1;

// Position of the first pattern found in text from `from`, or -1.
qsizetype FindAddressStart(const QString &text, qsizetype from, Qt::CaseSensitivity cs)
{
    for (const char16_t *pattern : kAddressPatterns) {
        const qsizetype at = text.indexOf(QStringView(pattern), from, cs);
        if (at >= 0)
            return at;
    }
    return -1;
}

// Length of the address starting at `start`: up to the first blank of its
// line, else to the end of its line, else to the end of the text. Only the
// address itself is read, not the rest of its line.
qsizetype AddressLength(const QString &text, qsizetype start)
{
    const QStringView rest = QStringView(text).mid(start);
    const auto end = std::find_if(rest.begin(), rest.end(), [](QChar c) { return c == u' ' || c == u'\n'; });
    return qsizetype(end - rest.begin());
}

} // namespace

QVector<CTextRange> FindWebAddresses(const QString &text)
{
    QVector<CTextRange> found;
    // The place of each pattern at or after the scan point. A pattern is looked
    // for again only once the scan has passed its place (never again once it is
    // missing), so the text is read once for each pattern however many addresses
    // it holds: searching the whole rest for every address took minutes for a
    // long message of many "www." (the painter marks the addresses at every paint).
    qsizetype next[std::size(kAddressPatterns)];
    std::fill(std::begin(next), std::end(next), kNotSearched);
    qsizetype from = 0;
    for (;;) {
        qsizetype start = -1;
        for (std::size_t i = 0; i < std::size(kAddressPatterns) && start < 0; ++i) {
            if (next[i] != kMissing && next[i] < from)
                next[i] = text.indexOf(QStringView(kAddressPatterns[i]), from, Qt::CaseSensitive);
            start = next[i];
        }
        if (start < 0)
            break;
        const qsizetype length = AddressLength(text, start);
        found.append({int(start), int(length)});
        from = start + length;
    }
    return found;
}

BOOL IsLinkOnly(const QString &text)
{
    const qsizetype start = FindAddressStart(text, 0, Qt::CaseInsensitive);
    if (start < 0)
        return FALSE;
    QString tail = text.mid(start + AddressLength(text, start)).trimmed();
    tail.remove(u'\n');
    return tail.isEmpty() ? TRUE : FALSE;
}

} // namespace COM_CONTROL
