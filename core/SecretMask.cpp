#include "core/SecretMask.h"

#include <algorithm>
#include <iterator>

#include <QStringEncoder>
#include <QStringView>

namespace {

// Login password and auto-login key go out in LOGIN; the reply brings the key
// back together with the own SIP password. The card answer, the unlock check
// and the one-time web key complete the list.
constexpr CSecretField kSecretFields[] = {
    {"LOGIN", "PASS"},     {"LOGIN", "AUTOLOGINKEY"}, {"LOGIN", "MYSIPPASS"},
    {"LOGINAUTH", "CARD"}, {"PASSWORD", "VALUE"},     {"WEBAUTOLOGIN", "KEY"},
};

bool IsBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// Characters that end a tag or attribute name.
bool EndsName(QChar c)
{
    return IsBlank(c) || c == u'>' || c == u'/' || c == u'=' || c == u'<';
}

// Names are matched without case: masking more than the protocol spells is harmless.
bool SameName(QStringView name, const char *listed)
{
    // The length first: every tag of a large received document passes here.
    const QLatin1StringView other(listed);
    return name.size() == other.size() && name.compare(other, Qt::CaseInsensitive) == 0;
}

bool IsSecretElement(QStringView element)
{
    // Every tag of a large received document passes here: a first letter no
    // listed element starts with settles most of them at once.
    if (element.isEmpty())
        return false;
    const char16_t first = element.front().unicode() & ~char16_t(0x20); // upper case for letters
    if (std::none_of(std::begin(kSecretFields), std::end(kSecretFields),
                     [first](const CSecretField &field) { return field.m_pszElement[0] == first; }))
        return false;
    for (const CSecretField &field : kSecretFields) {
        if (SameName(element, field.m_pszElement))
            return true;
    }
    return false;
}

bool IsSecret(QStringView element, QStringView attribute)
{
    for (const CSecretField &field : kSecretFields) {
        if (SameName(element, field.m_pszElement) && SameName(attribute, field.m_pszAttribute))
            return true;
    }
    return false;
}

// Walks one start tag from just behind its name and calls onSecret with the
// start and end of every secret value in it. Returns the position behind what
// was consumed.
template <typename OnSecret>
qsizetype FindSecretsInTag(QStringView text, qsizetype pos, QStringView element, const OnSecret &onSecret)
{
    const qsizetype n = text.size();
    while (pos < n) {
        while (pos < n && IsBlank(text[pos]))
            ++pos;
        if (pos >= n || text[pos] == u'>' || text[pos] == u'<' || text[pos] == u'/')
            return pos;
        const qsizetype nameStart = pos;
        while (pos < n && !EndsName(text[pos]))
            ++pos;
        const QStringView attribute = text.sliced(nameStart, pos - nameStart);
        const qsizetype beforeEquals = pos;
        while (pos < n && IsBlank(text[pos]))
            ++pos;
        if (pos >= n || text[pos] != u'=') { // a name without a value (the name is never empty here)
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
        if (valueEnd > valueStart && IsSecret(element, attribute))
            onSecret(valueStart, valueEnd);
        pos = valueEnd;
        if (quoted && pos < n)
            ++pos; // the closing quote
    }
    return pos;
}

// Calls onSecret(start, end) for every secret value of the text, in order.
// Most texts, large received documents among them, hold no secret element:
// for them this is one look at each tag name.
template <typename OnSecret>
void FindSecrets(QStringView view, const OnSecret &onSecret)
{
    const qsizetype n = view.size();
    for (qsizetype pos = 0;;) {
        const qsizetype open = view.indexOf(u'<', pos);
        if (open < 0)
            return;
        qsizetype nameEnd = open + 1;
        while (nameEnd < n && !EndsName(view[nameEnd]))
            ++nameEnd;
        pos = nameEnd;
        const QStringView element = view.sliced(open + 1, nameEnd - open - 1);
        if (IsSecretElement(element))
            pos = FindSecretsInTag(view, pos, element, onSecret);
    }
}

QStringView MaskedText()
{
    static const QString masked = QString::fromLatin1(CSecretMask::kMasked);
    return masked;
}

// The text with every secret value replaced by kMasked, as pieces handed to
// append in order: a text without secrets is one piece.
template <typename Append>
void MaskInto(QStringView text, const Append &append)
{
    qsizetype copied = 0;
    FindSecrets(text, [&](qsizetype start, qsizetype end) {
        append(text.sliced(copied, start - copied));
        append(MaskedText());
        copied = end;
    });
    append(text.sliced(copied));
}

} // namespace

std::span<const CSecretField> CSecretMask::Fields()
{
    return kSecretFields;
}

QString CSecretMask::Mask(const QString &text)
{
    bool any = false;
    FindSecrets(text, [&any](qsizetype, qsizetype) { any = true; });
    if (!any)
        return text; // shared, not copied
    QString out;
    out.reserve(text.size());
    MaskInto(text, [&out](QStringView piece) { out += piece; });
    return out;
}

void CSecretMask::AppendMaskedUtf8(QStringView text, QByteArray &out)
{
    // One look at each tag name finds the secrets; the text between them goes
    // straight into out, so a text without secrets is encoded in one piece.
    QStringEncoder encoder(QStringEncoder::Utf8);
    qsizetype used = out.size();
    MaskInto(text, [&](QStringView piece) {
        out.resize(used + encoder.requiredSpace(piece.size())); // keeps its room when it shrinks
        used = encoder.appendToBuffer(out.data() + used, piece) - out.constData();
    });
    out.resize(used);
}
