#include "core/SecretMask.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QVarLengthArray>

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>

namespace {

// Login password and auto-login key go out in LOGIN; the reply brings the key
// back together with the own SIP password. The card answer, the unlock check
// and the one-time web key complete the list.
constexpr CSecretField kSecretFields[] = {
    {"LOGIN", "PASS"},     {"LOGIN", "AUTOLOGINKEY"}, {"LOGIN", "MYSIPPASS"},
    {"LOGINAUTH", "CARD"}, {"PASSWORD", "VALUE"},     {"WEBAUTOLOGIN", "KEY"},
};

// The first letters of the listed elements, a bit for each of "A" to "Z".
constexpr quint32 kSecretFirstLetters = [] {
    quint32 letters = 0;
    for (const CSecretField &field : kSecretFields)
        letters |= 1u << (field.m_pszElement[0] - 'A');
    return letters;
}();

// Units of a text encoded at a time: the output grows with what the text
// takes, not by the most it could take.
constexpr qsizetype kEncodeStretch = 16 * 1024;
// Secrets of one text kept without taking memory: a LOGIN holds three.
constexpr int kSecretsOnStack = 8;
// The bytes of the byte order mark, which a decoder drops at a text's start.
constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";

// The same walk reads UTF-16 texts and UTF-8 bytes: every character that
// matters to it is ASCII, and no byte of a longer UTF-8 character is.
constexpr unsigned CodeOf(char c)
{
    return static_cast<unsigned char>(c);
}

constexpr unsigned CodeOf(char16_t c)
{
    return c;
}

constexpr unsigned CodeOf(QChar c)
{
    return c.unicode();
}

template <typename Unit>
using NameView = std::conditional_t<std::is_same_v<Unit, char>, QByteArrayView, QStringView>;

bool IsBlank(unsigned c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Characters that end a tag or attribute name.
bool EndsName(unsigned c)
{
    return IsBlank(c) || c == '>' || c == '/' || c == '=' || c == '<';
}

// Whether c may be the first letter of a listed element, in either case.
bool MayStartSecretElement(unsigned c)
{
    const unsigned first = c & ~0x20u; // upper case for letters
    return first >= 'A' && first <= 'Z' && (kSecretFirstLetters >> (first - 'A') & 1u) != 0;
}

// Names are matched without case, as the text's own characters fold:
// masking more than the protocol spells is harmless.
bool SameName(QStringView name, const char *listed)
{
    // The length first: every tag of a large received document passes here.
    const QLatin1StringView other(listed);
    return name.size() == other.size() && name.compare(other, Qt::CaseInsensitive) == 0;
}

bool SameName(QByteArrayView name, const char *listed)
{
    const auto length = qsizetype(std::strlen(listed));
    if (std::all_of(name.begin(), name.end(), [](char c) { return CodeOf(c) < 0x80; }))
        return name.size() == length && qstrnicmp(name.data(), name.size(), listed, length) == 0;
    // A character outside ASCII may fold to a listed letter: read as the text
    // (a byte order mark in front of the name stays part of it).
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return SameName(QStringView(QString(decoder.decode(name))), listed);
}

template <typename View>
bool IsSecretElement(View element)
{
    // Every tag of a large received document passes here: a first letter no
    // listed element starts with settles most of them at once.
    if (element.isEmpty() || !MayStartSecretElement(CodeOf(element.front())))
        return false;
    return std::any_of(std::begin(kSecretFields), std::end(kSecretFields),
                       [&](const CSecretField &field) { return SameName(element, field.m_pszElement); });
}

template <typename View>
bool IsSecret(View element, View attribute)
{
    return std::any_of(std::begin(kSecretFields), std::end(kSecretFields), [&](const CSecretField &field) {
        return SameName(element, field.m_pszElement) && SameName(attribute, field.m_pszAttribute);
    });
}

// Walks one start tag from just behind its name and calls onSecret with the
// start and end of every secret value in it. Returns the position behind what
// was consumed.
template <typename Unit, typename OnSecret>
qsizetype FindSecretsInTag(const Unit *text, qsizetype n, qsizetype pos, NameView<Unit> element,
                           const OnSecret &onSecret)
{
    const auto at = [text](qsizetype i) { return CodeOf(text[i]); };
    while (pos < n) {
        while (pos < n && IsBlank(at(pos)))
            ++pos;
        if (pos >= n || at(pos) == '>' || at(pos) == '<' || at(pos) == '/')
            return pos;
        const qsizetype nameStart = pos;
        while (pos < n && !EndsName(at(pos)))
            ++pos;
        const NameView<Unit> attribute(text + nameStart, pos - nameStart);
        const qsizetype beforeEquals = pos;
        while (pos < n && IsBlank(at(pos)))
            ++pos;
        if (pos >= n || at(pos) != '=') { // a name without a value (the name is never empty here)
            pos = beforeEquals;
            continue;
        }
        ++pos;
        while (pos < n && IsBlank(at(pos)))
            ++pos;
        qsizetype valueStart = pos;
        qsizetype valueEnd = pos;
        const bool quoted = pos < n && (at(pos) == '"' || at(pos) == '\'');
        if (quoted) {
            const unsigned quote = at(pos);
            valueStart = valueEnd = pos + 1;
            while (valueEnd < n && at(valueEnd) != quote)
                ++valueEnd;
        } else {
            while (valueEnd < n && !IsBlank(at(valueEnd)) && at(valueEnd) != '>')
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

qsizetype NextOpen(const char16_t *text, qsizetype n, qsizetype from)
{
    const qsizetype open = from < n ? QStringView(text + from, n - from).indexOf(u'<') : -1;
    return open < 0 ? -1 : from + open;
}

qsizetype NextOpen(const char *text, qsizetype n, qsizetype from)
{
    const void *open = from < n ? std::memchr(text + from, '<', size_t(n - from)) : nullptr;
    return open ? static_cast<const char *>(open) - text : -1;
}

// Calls onSecret(start, end) for every secret value of the text, in order.
// Most texts, large received documents among them, hold no secret element:
// for them this is one look at the letter behind each "<".
template <typename Unit, typename OnSecret>
void FindSecrets(const Unit *text, qsizetype n, const OnSecret &onSecret)
{
    for (qsizetype pos = 0;;) {
        const qsizetype open = NextOpen(text, n, pos);
        if (open < 0)
            return;
        pos = open + 1;
        if (pos >= n || !MayStartSecretElement(CodeOf(text[pos])))
            continue;
        qsizetype nameEnd = pos;
        while (nameEnd < n && !EndsName(CodeOf(text[nameEnd])))
            ++nameEnd;
        const NameView<Unit> element(text + pos, nameEnd - pos);
        pos = nameEnd;
        if (IsSecretElement(element))
            pos = FindSecretsInTag(text, n, pos, element, onSecret);
    }
}

// Whether bytes are well-formed UTF-8 that a decoder reads into a text which
// encodes back to the same bytes: no byte order mark at the start (dropped
// by the decoder), no overlong form, surrogate or code point past U+10FFFF
// (each replaced). Plain ASCII goes eight bytes at a step.
bool ReadsBackTheSame(const char *data, qsizetype n)
{
    if (n >= 3 && std::memcmp(data, kUtf8Bom, 3) == 0)
        return false;
    constexpr quint64 kHighBits = 0x8080808080808080ull;
    const auto *bytes = reinterpret_cast<const unsigned char *>(data);
    qsizetype pos = 0;
    while (pos < n) {
        if (pos + 8 <= n) {
            quint64 word;
            std::memcpy(&word, bytes + pos, sizeof word);
            if ((word & kHighBits) == 0) {
                pos += 8;
                continue;
            }
        }
        const unsigned lead = bytes[pos];
        if (lead < 0x80) {
            ++pos;
            continue;
        }
        // The sequence's length and the range of its second byte.
        qsizetype length = 0;
        unsigned low = 0x80;
        unsigned high = 0xbf;
        if (lead >= 0xc2 && lead <= 0xdf) {
            length = 2;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            length = 3;
            low = lead == 0xe0 ? 0xa0 : 0x80;
            high = lead == 0xed ? 0x9f : 0xbf;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            length = 4;
            low = lead == 0xf0 ? 0x90 : 0x80;
            high = lead == 0xf4 ? 0x8f : 0xbf;
        } else {
            return false;
        }
        if (pos + length > n || bytes[pos + 1] < low || bytes[pos + 1] > high)
            return false;
        for (qsizetype i = 2; i < length; ++i) {
            if ((bytes[pos + i] & 0xc0) != 0x80)
                return false;
        }
        pos += length;
    }
    return true;
}

// The text's UTF-8 bytes appended to out, by the converter the program has
// always written the log with (a high surrogate alone at the end waits for a
// partner that never comes, and is left out).
void AppendUtf8(QStringView text, QByteArray &out)
{
    QStringEncoder encoder(QStringEncoder::Utf8);
    qsizetype used = out.size();
    for (qsizetype from = 0; from < text.size(); from += kEncodeStretch) {
        const QStringView stretch = text.sliced(from, std::min(kEncodeStretch, text.size() - from));
        out.resize(used + encoder.requiredSpace(stretch.size())); // keeps its room when it shrinks
        used = encoder.appendToBuffer(out.data() + used, stretch) - out.constData();
    }
    out.resize(used);
}

} // namespace

std::span<const CSecretField> CSecretMask::Fields()
{
    return kSecretFields;
}

QString CSecretMask::Mask(const QString &text)
{
    QVarLengthArray<std::pair<qsizetype, qsizetype>, kSecretsOnStack> secrets;
    FindSecrets(reinterpret_cast<const char16_t *>(text.utf16()), text.size(), [&](qsizetype start, qsizetype end) {
        secrets.append({start, end});
    });
    if (secrets.isEmpty())
        return text; // shared, not copied
    QString out;
    out.reserve(text.size());
    qsizetype copied = 0;
    for (const auto &[start, end] : secrets) {
        out += QStringView(text).sliced(copied, start - copied);
        out += QLatin1StringView(kMasked);
        copied = end;
    }
    out += QStringView(text).sliced(copied);
    return out;
}

bool CSecretMask::MaskUtf8(QByteArray &bytes, qsizetype from)
{
    const qsizetype n = bytes.size() - from;
    if (!ReadsBackTheSame(bytes.constData() + from, n))
        return false;
    QVarLengthArray<std::pair<qsizetype, qsizetype>, kSecretsOnStack> secrets;
    FindSecrets(bytes.constData() + from, n, [&](qsizetype start, qsizetype end) { secrets.append({start, end}); });
    if (secrets.isEmpty())
        return true;
    // Rare (a login): the masked form is put together apart and put in place.
    const QByteArrayView text(bytes.constData() + from, n);
    QByteArray masked;
    masked.reserve(n);
    qsizetype copied = 0;
    for (const auto &[start, end] : secrets) {
        masked.append(text.sliced(copied, start - copied));
        masked.append(kMasked);
        copied = end;
    }
    masked.append(text.sliced(copied));
    bytes.resize(from); // keeps its room
    bytes += masked;
    return true;
}

void CSecretMask::AppendMaskedUtf8(QByteArray &out, QStringView text, QByteArrayView received)
{
    const qsizetype at = out.size();
    if (!received.isNull()) {
        out.append(received);
        if (MaskUtf8(out, at))
            return;
        out.resize(at);
    }
    AppendUtf8(text, out);
    if (!MaskUtf8(out, at)) {
        // Never so for the converter's bytes; the masked copy would do all the same.
        out.resize(at);
        AppendUtf8(Mask(text.toString()), out);
    }
}
