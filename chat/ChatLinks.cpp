#include "chat/ChatLinks.h"

namespace COM_CONTROL {

namespace {

// Searched in this order; the first one found wins.
constexpr const char16_t *kAddressPatterns[] = {u"http://", u"https://", u"www."};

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
// line, else to the end of its line, else to the end of the text.
qsizetype AddressLength(const QString &text, qsizetype start)
{
    const QStringView rest = QStringView(text).mid(start);
    const qsizetype lineEnd = rest.indexOf(u'\n');
    const QStringView line = lineEnd >= 0 ? rest.left(lineEnd) : rest;
    const qsizetype blank = line.indexOf(u' ');
    return blank >= 0 ? blank : line.size();
}

} // namespace

QVector<CTextRange> FindWebAddresses(const QString &text)
{
    QVector<CTextRange> found;
    qsizetype from = 0;
    for (;;) {
        const qsizetype start = FindAddressStart(text, from, Qt::CaseSensitive);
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
