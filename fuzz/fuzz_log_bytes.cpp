// The file log's entry for a received document, made from the decoded text
// (plain ASCII narrowed where it stands, any other text encoded and masked in
// place), against the masking walk over the decoded text that the log wrote
// before: the masked text put through the converter; and the entry made from
// the received bytes themselves against the one made from their text. Any
// difference aborts.
// The same input read as UTF-16 (surrogates alone included) checks the
// entries made from texts no bytes decode to.
//
// The reference walk below is kept apart from the log's own code on purpose:
// it is the masking as it stood when the log converted every text, so that a
// change to the shared walk cannot move both sides at once.
#include "core/SecretMask.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

bool IsBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

bool EndsName(QChar c)
{
    return IsBlank(c) || c == u'>' || c == u'/' || c == u'=' || c == u'<';
}

bool SameName(QStringView name, const char *listed)
{
    const QLatin1StringView other(listed);
    return name.size() == other.size() && name.compare(other, Qt::CaseInsensitive) == 0;
}

bool MayStartSecretElement(QChar c)
{
    const char16_t first = c.unicode() & ~char16_t(0x20);
    if (first < u'A' || first > u'Z')
        return false;
    for (const CSecretField &field : CSecretMask::Fields()) {
        if (field.m_pszElement[0] == char(first))
            return true;
    }
    return false;
}

bool IsSecretElement(QStringView element)
{
    if (element.isEmpty() || !MayStartSecretElement(element.front()))
        return false;
    for (const CSecretField &field : CSecretMask::Fields()) {
        if (SameName(element, field.m_pszElement))
            return true;
    }
    return false;
}

bool IsSecret(QStringView element, QStringView attribute)
{
    for (const CSecretField &field : CSecretMask::Fields()) {
        if (SameName(element, field.m_pszElement) && SameName(attribute, field.m_pszAttribute))
            return true;
    }
    return false;
}

// The masked copy of the text: every listed value replaced by the mask.
QString ReferenceMask(QStringView text)
{
    QString out;
    qsizetype copied = 0;
    const qsizetype n = text.size();
    for (qsizetype pos = 0;;) {
        const qsizetype open = text.indexOf(u'<', pos);
        if (open < 0)
            break;
        qsizetype nameEnd = open + 1;
        while (nameEnd < n && !EndsName(text[nameEnd]))
            ++nameEnd;
        pos = nameEnd;
        const QStringView element = text.sliced(open + 1, nameEnd - open - 1);
        if (!IsSecretElement(element))
            continue;
        while (pos < n) {
            while (pos < n && IsBlank(text[pos]))
                ++pos;
            if (pos >= n || text[pos] == u'>' || text[pos] == u'<' || text[pos] == u'/')
                break;
            const qsizetype nameStart = pos;
            while (pos < n && !EndsName(text[pos]))
                ++pos;
            const QStringView attribute = text.sliced(nameStart, pos - nameStart);
            const qsizetype beforeEquals = pos;
            while (pos < n && IsBlank(text[pos]))
                ++pos;
            if (pos >= n || text[pos] != u'=') {
                pos = beforeEquals;
                continue;
            }
            ++pos;
            while (pos < n && IsBlank(text[pos]))
                ++pos;
            qsizetype valueStart = pos;
            qsizetype valueEnd = pos;
            const bool quoted = pos < n && (text[pos] == u'"' || text[pos] == u'\'');
            if (quoted) {
                const QChar quote = text[pos];
                valueStart = valueEnd = pos + 1;
                while (valueEnd < n && text[valueEnd] != quote)
                    ++valueEnd;
            } else {
                while (valueEnd < n && !IsBlank(text[valueEnd]) && text[valueEnd] != u'>')
                    ++valueEnd;
            }
            if (valueEnd > valueStart && IsSecret(element, attribute)) {
                out += text.sliced(copied, valueStart - copied);
                out += QLatin1StringView(CSecretMask::kMasked);
                copied = valueEnd;
            }
            pos = valueEnd;
            if (quoted && pos < n)
                ++pos;
        }
    }
    out += text.sliced(copied);
    return out;
}

QByteArray ReferenceEntry(QStringView text)
{
    QStringEncoder encoder(QStringEncoder::Utf8);
    return encoder.encode(ReferenceMask(text));
}

void Require(const QByteArray &made, const QByteArray &expected)
{
    if (made != expected)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    // As a connection reads a frame: the text decoded from the bytes, put
    // behind the entry's head.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    QByteArray entry("[00:00:00]   [REV]\n");
    CSecretMask::AppendMaskedUtf8(entry, text);
    Require(entry, "[00:00:00]   [REV]\n" + ReferenceEntry(text));
    // The same entry from the bytes themselves, where the log takes them (it
    // writes the text's way where they are refused): the same bytes, and the
    // refused entry untouched. A small frame's decoder gives the same text.
    QByteArray fromBytes("[00:00:00]   [REV]\n");
    if (CSecretMask::AppendMaskedBytes(fromBytes, bytes)) {
        Require(fromBytes, entry);
        Require(QString::fromUtf8(bytes).toUtf8(), QByteArray(bytes.data(), bytes.size()));
    } else {
        Require(fromBytes, "[00:00:00]   [REV]\n");
    }
    // The input as UTF-16, which may hold what no bytes decode to.
    QString units(qsizetype(size / 2), Qt::Uninitialized);
    std::memcpy(units.data(), data, size / 2 * 2);
    QByteArray fromText;
    CSecretMask::AppendMaskedUtf8(fromText, units);
    Require(fromText, ReferenceEntry(units));
    return 0;
}
