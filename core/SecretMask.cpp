#include "core/SecretMask.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <iterator>

#include <QStringEncoder>

#include <string_view>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define KC_MASK_WIDE_STEP 1
#endif
#include <QStringView>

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

// The same letters, in upper case, one after another.
constexpr auto kSecretFirsts = [] {
    std::array<char, std::popcount(kSecretFirstLetters)> letters{};
    size_t at = 0;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        if (kSecretFirstLetters >> (letter - 'A') & 1u)
            letters[at++] = letter;
    }
    return letters;
}();

// Whether c may be the first letter of a listed element, in either case.
bool MayStartSecretElement(QChar c)
{
    const char16_t first = c.unicode() & ~char16_t(0x20); // upper case for letters
    return first >= u'A' && first <= u'Z' && (kSecretFirstLetters >> (first - u'A') & 1u) != 0;
}

bool IsSecretElement(QStringView element)
{
    // Every tag of a large received document passes here: a first letter no
    // listed element starts with settles most of them at once.
    if (element.isEmpty() || !MayStartSecretElement(element.front()))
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

#ifdef KC_MASK_WIDE_STEP
// Where the processor has AVX2 the ASCII walk takes 32 units at a step.
constexpr qsizetype kWideStepUnits = 32;

// Bits set in each unit of units where the walk stops: a unit that is not
// ASCII, or a "<" whose next unit (in next) starts a listed element.
__attribute__((target("avx2"))) inline __m256i WideStops(__m256i units, __m256i next)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i upper = _mm256_and_si256(next, _mm256_set1_epi16(short(~0x20)));
    __m256i first = zero;
    for (const char letter : kSecretFirsts)
        first = _mm256_or_si256(first, _mm256_cmpeq_epi16(upper, _mm256_set1_epi16(short(letter))));
    const __m256i ascii = _mm256_cmpeq_epi16(_mm256_and_si256(units, _mm256_set1_epi16(short(0xff80))), zero);
    return _mm256_or_si256(_mm256_cmpeq_epi16(ascii, zero),
                           _mm256_and_si256(_mm256_cmpeq_epi16(units, _mm256_set1_epi16(short(u'<'))), first));
}

// From pos on, while a whole step and the unit behind it lie before n,
// copies the units as bytes to cursor and stops at the first unit where the
// walk stops. Returns how far it went; cursor moves with it.
__attribute__((target("avx2"))) qsizetype CopyAsciiWide(const char16_t *src, qsizetype pos, qsizetype n, char *&cursor)
{
    // The packs work within each 128-bit half; the permutation puts the
    // halves back in the text's order.
    constexpr int kInOrder = 0xd8;
    while (pos + kWideStepUnits + 1 <= n) {
        const auto *at = reinterpret_cast<const __m256i *>(src + pos);
        const auto *behind = reinterpret_cast<const __m256i *>(src + pos + 1);
        const __m256i low = _mm256_loadu_si256(at);
        const __m256i high = _mm256_loadu_si256(at + 1);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(cursor),
                            _mm256_permute4x64_epi64(_mm256_packus_epi16(low, high), kInOrder));
        const __m256i stopped =
            _mm256_permute4x64_epi64(_mm256_packs_epi16(WideStops(low, _mm256_loadu_si256(behind)),
                                                        WideStops(high, _mm256_loadu_si256(behind + 1))),
                                     kInOrder);
        const auto mask = unsigned(_mm256_movemask_epi8(stopped));
        if (mask != 0) {
            const int plain = __builtin_ctz(mask);
            cursor += plain;
            return pos + plain;
        }
        pos += kWideStepUnits;
        cursor += kWideStepUnits;
    }
    return pos;
}

const bool g_bWideStep = __builtin_cpu_supports("avx2");
#endif

// Units the SSE2 walk takes at a step.
constexpr qsizetype kStepUnits = 16;
// Bytes a step may store beyond what it keeps: the widest step's.
#ifdef KC_MASK_WIDE_STEP
constexpr qsizetype kStoreSlack = kWideStepUnits;
#else
constexpr qsizetype kStoreSlack = kStepUnits;
#endif

bool OpensSecretElement(QStringView text, qsizetype open)
{
    return open + 1 < text.size() && MayStartSecretElement(text[open + 1]);
}

#ifdef __SSE2__
__m128i Stops(__m128i units, __m128i next)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i upper = _mm_and_si128(next, _mm_set1_epi16(short(~0x20)));
    __m128i first = zero;
    for (const char letter : kSecretFirsts)
        first = _mm_or_si128(first, _mm_cmpeq_epi16(upper, _mm_set1_epi16(short(letter))));
    const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(short(0xff80))), zero);
    return _mm_or_si128(_mm_cmpeq_epi16(ascii, zero),
                        _mm_and_si128(_mm_cmpeq_epi16(units, _mm_set1_epi16(short(u'<'))), first));
}

// One step over the kStepUnits units of text from at: their bytes stored at
// to (as if every one were ASCII) and a bit set for each unit where the walk
// stops: one that is not ASCII, or a "<" whose next unit is the first letter
// of a listed element. The other tags, most of a document's, are copied with
// the text around them.
unsigned Step(QStringView text, qsizetype at, char *to)
{
    const char16_t *src = text.utf16() + at;
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + kStepUnits / 2));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(to), _mm_packus_epi16(low, high));
    // The unit behind each one; behind the text's last, none.
    const qsizetype afterAt = at + kStepUnits;
    const int after = afterAt < text.size() ? text[afterAt].unicode() : 0;
    const __m128i behindLow = _mm_or_si128(_mm_srli_si128(low, 2), _mm_slli_si128(high, 14));
    const __m128i behindHigh = _mm_insert_epi16(_mm_srli_si128(high, 2), after, 7);
    return unsigned(_mm_movemask_epi8(_mm_packs_epi16(Stops(low, behindLow), Stops(high, behindHigh))));
}
#endif

// Copies the units of text from pos to end as bytes to cursor, while they are
// ASCII and a "<" among them opens no secret element; returns where it
// stopped, cursor moved as far. It writes no further than a byte for each
// unit up to end (a step that stops has written some of the units behind).
qsizetype CopyPlain(QStringView text, qsizetype pos, qsizetype end, char *&cursor)
{
    const char16_t *src = text.utf16();
#ifdef KC_MASK_WIDE_STEP
    if (g_bWideStep) {
        pos = CopyAsciiWide(src, pos, end, cursor);
        if (pos + kWideStepUnits + 1 <= end)
            return pos; // a unit that needs a look; else the steps below take the rest
    }
#endif
#ifdef __SSE2__
    // Units from here on are copied one byte each until the walk stops.
    const qsizetype from = pos;
    while (pos + kStepUnits <= end) {
        const unsigned mask = Step(text, pos, cursor);
        if (mask != 0) {
            const int plain = __builtin_ctz(mask);
            cursor += plain;
            return pos + plain;
        }
        pos += kStepUnits;
        cursor += kStepUnits;
    }
    // The last units, fewer than a step: a step that ends with them goes
    // over some already copied again, when they were copied here.
    const qsizetype last = end - kStepUnits;
    if (pos < end && last >= from) {
        const qsizetype again = pos - last;
        const unsigned mask = Step(text, last, cursor - again) >> again;
        if (mask != 0) {
            const int plain = __builtin_ctz(mask);
            cursor += plain;
            return pos + plain;
        }
        cursor += end - pos;
        return end;
    }
#endif
    while (pos < end && src[pos] < 0x80 && (src[pos] != u'<' || !OpensSecretElement(text, pos)))
        *cursor++ = char(src[pos++]);
    return pos;
}

// The UTF-8 form of the masked text written straight from the UTF-16 text:
// plain ASCII, the bulk of every document, goes eight characters at a step,
// and each tag name is looked at as the walk passes its "<". A surrogate
// without its partner is left to the converter of the slow form, which alone
// decides what such a text becomes: false, with nothing appended, for it.
class CUtf8MaskWriter
{
public:
    CUtf8MaskWriter(QStringView text, QByteArray &out, QByteArrayView before, QByteArrayView after)
        : m_text(text), m_out(out), m_after(after), m_nStart(out.size())
    {
        Reserve(0, before.size());
        if (!before.isEmpty())
            std::memcpy(m_pCursor, before.data(), size_t(before.size()));
        m_pCursor += before.size();
    }

    bool Run()
    {
        const qsizetype n = m_text.size();
        qsizetype pos = 0;
        while (pos < n) {
            // A stretch at a time: out grows with what the text takes, not by
            // the most it could take, so a large text written into a buffer
            // that already has room for it takes no fresh memory.
            Reserve(pos);
            const qsizetype stretchEnd = std::min(n, pos + kStretchUnits);
            while (pos < stretchEnd) {
                pos = CopyPlain(m_text, pos, stretchEnd, m_pCursor);
                if (pos >= stretchEnd)
                    break;
                const char16_t c = m_text[pos].unicode();
                if (c == u'<') {
                    *m_pCursor++ = '<';
                    pos = AfterOpen(pos);
                } else if (!PutOther(pos)) {
                    return false;
                }
            }
        }
        if (m_bLoneSurrogate)
            return false;
        Reserve(n);
        if (!m_after.isEmpty())
            std::memcpy(m_pCursor, m_after.data(), size_t(m_after.size()));
        m_out.resize(m_pCursor + m_after.size() - m_out.constData());
        return true;
    }

    // Takes back what was appended.
    void Undo() { m_out.resize(m_nStart); }

private:
    // Room for the next stretch of the text from pos (kStretchUnits, or the
    // rest when shorter) at three bytes a character (the most a UTF-16 unit
    // takes in UTF-8), for the bytes after the text and for extra bytes.
    void Reserve(qsizetype pos, qsizetype extra = 0)
    {
        const qsizetype used = m_pCursor ? m_pCursor - m_out.constData() : m_nStart;
        const qsizetype units = std::min(m_text.size() - pos, kStretchUnits);
        const qsizetype need = used + kMaxUtf8PerUnit * units + extra + m_after.size() + kStoreSlack;
        if (!m_pCursor || m_out.size() < need)
            m_out.resize(std::max(need, m_out.size())); // keeps its room when it shrinks later
        m_pCursor = m_out.data() + used;
    }

    // One unit at pos that is not ASCII, or a surrogate pair; false for a
    // surrogate without its partner.
    bool PutOther(qsizetype &pos)
    {
        const char32_t c = m_text[pos].unicode();
        if (c < 0x800) {
            *m_pCursor++ = char(0xc0 | (c >> 6));
            *m_pCursor++ = char(0x80 | (c & 0x3f));
            ++pos;
            return true;
        }
        if (!QChar::isSurrogate(c)) {
            *m_pCursor++ = char(0xe0 | (c >> 12));
            *m_pCursor++ = char(0x80 | ((c >> 6) & 0x3f));
            *m_pCursor++ = char(0x80 | (c & 0x3f));
            ++pos;
            return true;
        }
        if (!QChar::isHighSurrogate(c) || pos + 1 >= m_text.size() || !m_text[pos + 1].isLowSurrogate())
            return false;
        const char32_t code = QChar::surrogateToUcs4(char16_t(c), m_text[pos + 1].unicode());
        *m_pCursor++ = char(0xf0 | (code >> 18));
        *m_pCursor++ = char(0x80 | ((code >> 12) & 0x3f));
        *m_pCursor++ = char(0x80 | ((code >> 6) & 0x3f));
        *m_pCursor++ = char(0x80 | (code & 0x3f));
        pos += 2;
        return true;
    }

    // Behind the "<" at open, already written: a tag of a secret element is
    // written up to where its secrets end, with them masked; any other tag
    // name goes on through the ordinary walk.
    qsizetype AfterOpen(qsizetype open)
    {
        const qsizetype n = m_text.size();
        if (!OpensSecretElement(m_text, open))
            return open + 1;
        qsizetype nameEnd = open + 1;
        while (nameEnd < n && !EndsName(m_text[nameEnd]))
            ++nameEnd;
        const QStringView element = m_text.sliced(open + 1, nameEnd - open - 1);
        if (!IsSecretElement(element))
            return open + 1;
        qsizetype copied = open + 1;
        const qsizetype end = FindSecretsInTag(m_text, nameEnd, element, [&](qsizetype start, qsizetype stop) {
            PutPlain(copied, start);
            Reserve(stop, qsizetype(sizeof CSecretMask::kMasked) - 1);
            for (const char c : std::string_view(CSecretMask::kMasked))
                *m_pCursor++ = c;
            copied = stop;
        });
        PutPlain(copied, end);
        return end;
    }

    // The text from..to as it stands, "<" included (a quoted value may hold one).
    void PutPlain(qsizetype from, qsizetype to)
    {
        qsizetype reservedTo = from;
        while (from < to) {
            if (from >= reservedTo) {
                Reserve(from);
                reservedTo = from + kStretchUnits;
            }
            if (m_text[from].unicode() < 0x80)
                *m_pCursor++ = char(m_text[from++].unicode());
            else if (!PutOther(from))
                return Fail();
        }
    }

    void Fail() { m_bLoneSurrogate = true; }

    // UTF-8 bytes of one UTF-16 unit at most.
    static constexpr qsizetype kMaxUtf8PerUnit = 3;
    // Units of text out is made room for at a time.
    static constexpr qsizetype kStretchUnits = 16 * 1024;

    QStringView m_text;
    QByteArray &m_out;
    QByteArrayView m_after;
    qsizetype m_nStart;
    char *m_pCursor = nullptr;
    bool m_bLoneSurrogate = false;
};

} // namespace

qsizetype CSecretMask::CopyPlainAscii(QStringView text, char *to)
{
    return CopyPlain(text, 0, text.size(), to);
}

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

void CSecretMask::AppendMaskedUtf8(QStringView text, QByteArray &out, QByteArrayView before, QByteArrayView after)
{
    {
        CUtf8MaskWriter writer(text, out, before, after);
        if (writer.Run())
            return;
        writer.Undo();
    }
    // One look at each tag name finds the secrets; the text between them goes
    // straight into out, so a text without secrets is encoded in one piece.
    out.append(before);
    QStringEncoder encoder(QStringEncoder::Utf8);
    qsizetype used = out.size();
    MaskInto(text, [&](QStringView piece) {
        out.resize(used + encoder.requiredSpace(piece.size())); // keeps its room when it shrinks
        used = encoder.appendToBuffer(out.data() + used, piece) - out.constData();
    });
    out.resize(used);
    out.append(after);
}
