#include "core/SecretMask.h"

#include "fast/TagScan.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QVarLengthArray>

#include <algorithm>
#include <bit>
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
// A byte order mark in UTF-8.
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
// Secrets of one text kept without taking memory: a LOGIN holds three.
constexpr int kSecretsOnStack = 8;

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

// Calls onSecret(start, end) for every secret value of the text, in order,
// looking from `from` on. Most texts, large received documents among them,
// hold no secret element: for them this is one look at the letter behind each "<".
template <typename Unit, typename OnSecret>
void FindSecrets(const Unit *text, qsizetype n, qsizetype from, const OnSecret &onSecret)
{
    for (qsizetype pos = from;;) {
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

// The first "<" of the UTF-8 bytes that may open a secret element, n when
// there is none (and so nothing to mask). No byte of a character outside
// ASCII reads as "<" or as a letter.
qsizetype FirstSecretTag(const char *data, qsizetype n)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(data);
    // Sixteen bytes at a step, each step telling at once where a "<" stands
    // in front of a letter a listed element starts with.
    qsizetype pos = TagScan::SkipToTag<kSecretFirstLetters>(bytes, n);
    for (; pos < n; ++pos) {
        if (bytes[pos] == '<' && pos + 1 < n && MayStartSecretElement(bytes[pos + 1]))
            return pos;
    }
    return n;
}

// Where the secret values of a text start and end.
using CSecrets = QVarLengthArray<std::pair<qsizetype, qsizetype>, kSecretsOnStack>;

// The text with every secret value in it replaced by masked.
template <typename Text, typename View, typename Masked>
Text Spliced(View text, const CSecrets &secrets, Masked masked)
{
    Text out;
    out.reserve(text.size());
    qsizetype copied = 0;
    for (const auto &[start, end] : secrets) {
        out.append(text.sliced(copied, start - copied)).append(masked);
        copied = end;
    }
    out.append(text.sliced(copied));
    return out;
}

// The UTF-8 bytes of out from `from` on, with every secret value in them
// replaced by kMasked, in place.
void MaskInPlace(QByteArray &bytes, qsizetype from)
{
    const qsizetype n = bytes.size() - from;
    const qsizetype firstTag = FirstSecretTag(bytes.constData() + from, n);
    if (firstTag == n)
        return;
    CSecrets secrets;
    FindSecrets(bytes.constData() + from, n, firstTag, [&](qsizetype start, qsizetype end) {
        secrets.append({start, end});
    });
    if (secrets.isEmpty())
        return;
    // Rare (a login): the masked form is put together apart and put in place.
    const QByteArray masked =
        Spliced<QByteArray>(QByteArrayView(bytes.constData() + from, n), secrets, QByteArrayView(CSecretMask::kMasked));
    bytes.resize(from); // keeps its room
    bytes += masked;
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

// The usual text of the log, plain ASCII with no tag that may open a secret
// element (UTF-16 units or UTF-8 bytes, unsigned), written to out (room for n
// bytes) as its UTF-8 bytes: true. False for any other text, with out's bytes
// left undefined. Plain ASCII bytes are valid UTF-8 with no byte order mark.
template <typename Unit>
bool PutPlainAscii(const Unit *units, qsizetype n, char *out)
{
    // Sixteen units at a step, with the sixteen one further on: any of them
    // past ASCII, or a "<" among them in front of a letter a listed element
    // starts with, ends the walk (one test for both); else they go out as
    // their low bytes. The last unit is left to the plain walk.
    qsizetype pos = TagScan::PutPlainSteps<kSecretFirstLetters>(units, n, out);
    if (pos < 0)
        return false;
    for (; pos < n; ++pos) {
        const unsigned c = units[pos];
        if (c >= 0x80 || (c == '<' && pos + 1 < n && MayStartSecretElement(units[pos + 1])))
            return false;
        out[pos] = char(c);
    }
    return true;
}

} // namespace

std::span<const CSecretField> CSecretMask::Fields()
{
    return kSecretFields;
}

QString CSecretMask::Mask(const QString &text)
{
    CSecrets secrets;
    FindSecrets(reinterpret_cast<const char16_t *>(text.utf16()), text.size(), 0, [&](qsizetype start, qsizetype end) {
        secrets.append({start, end});
    });
    if (secrets.isEmpty())
        return text; // shared, not copied
    return Spliced<QString>(QStringView(text), secrets, QLatin1StringView(kMasked));
}

void CSecretMask::AppendMaskedUtf8(QByteArray &out, QStringView text)
{
    const qsizetype at = out.size();
    out.resize(at + text.size());
    if (PutPlainAscii(text.utf16(), text.size(), out.data() + at))
        return;
    out.resize(at);
    AppendUtf8(text, out);
    MaskInPlace(out, at);
}

bool CSecretMask::AppendMaskedBytes(QByteArray &out, QByteArrayView bytes)
{
    const qsizetype at = out.size();
    out.resize(at + bytes.size());
    if (PutPlainAscii(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), out.data() + at))
        return true;
    if (bytes.startsWith(kByteOrderMark) || !bytes.isValidUtf8()) {
        out.resize(at);
        return false;
    }
    std::memcpy(out.data() + at, bytes.data(), size_t(bytes.size()));
    MaskInPlace(out, at);
    return true;
}

bool CSecretMask::PutPlainBytes(char *out, QByteArrayView bytes)
{
    return PutPlainAscii(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), out);
}
