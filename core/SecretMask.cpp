#include "core/SecretMask.h"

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

// Walks one start tag from just behind its name, copying it to out with the
// secret values masked. Returns the position behind what was consumed.
qsizetype MaskTag(QStringView text, qsizetype pos, QStringView element, QString &out)
{
    const qsizetype n = text.size();
    while (pos < n) {
        const qsizetype blanks = pos;
        while (pos < n && IsBlank(text[pos]))
            ++pos;
        out += text.sliced(blanks, pos - blanks);
        if (pos >= n || text[pos] == u'>' || text[pos] == u'<' || text[pos] == u'/')
            return pos;
        const qsizetype nameStart = pos;
        while (pos < n && !EndsName(text[pos]))
            ++pos;
        const QStringView attribute = text.sliced(nameStart, pos - nameStart);
        out += attribute;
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
        out += text.sliced(beforeEquals, pos - beforeEquals);
        qsizetype valueStart = pos;
        qsizetype valueEnd = pos;
        QChar quote;
        if (pos < n && (text[pos] == u'"' || text[pos] == u'\'')) {
            quote = text[pos];
            valueStart = valueEnd = pos + 1;
            while (valueEnd < n && text[valueEnd] != quote)
                ++valueEnd;
        } else {
            while (valueEnd < n && !IsBlank(text[valueEnd]) && text[valueEnd] != u'>')
                ++valueEnd;
        }
        const QStringView value = text.sliced(valueStart, valueEnd - valueStart);
        if (!quote.isNull())
            out += quote;
        if (!value.isEmpty() && IsSecret(element, attribute))
            out += QLatin1StringView(CSecretMask::kMasked);
        else
            out += value;
        pos = valueEnd;
        if (!quote.isNull() && pos < n)
            out += text[pos++];
    }
    return pos;
}

// The element names Mask walks, in its order, when it masks nothing.
bool HasSecretElement(QStringView view)
{
    const qsizetype n = view.size();
    for (qsizetype pos = 0;;) {
        const qsizetype open = view.indexOf(u'<', pos);
        if (open < 0)
            return false;
        qsizetype nameEnd = open + 1;
        while (nameEnd < n && !EndsName(view[nameEnd]))
            ++nameEnd;
        if (IsSecretElement(view.sliced(open + 1, nameEnd - open - 1)))
            return true;
        pos = nameEnd;
    }
}

} // namespace

std::span<const CSecretField> CSecretMask::Fields()
{
    return kSecretFields;
}

QString CSecretMask::Mask(const QString &text)
{
    // Most texts, large received documents among them, hold no secret
    // element: they come back shared, not copied.
    if (!HasSecretElement(text))
        return text;
    const QStringView view(text);
    const qsizetype n = view.size();
    QString out;
    out.reserve(n);
    qsizetype pos = 0;
    while (pos < n) {
        const qsizetype open = view.indexOf(u'<', pos);
        if (open < 0) {
            out += view.sliced(pos);
            break;
        }
        qsizetype nameEnd = open + 1;
        while (nameEnd < n && !EndsName(view[nameEnd]))
            ++nameEnd;
        out += view.sliced(pos, nameEnd - pos);
        pos = nameEnd;
        const QStringView element = view.sliced(open + 1, nameEnd - open - 1);
        if (IsSecretElement(element))
            pos = MaskTag(view, pos, element, out);
    }
    return out;
}
