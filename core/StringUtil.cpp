/*
 * Converts text to and from numbers, fields, 8-bit strings, URL codings and seconds. A few private
 * workers carry the rules: one decimal reader serves the integer functions, the entity decoder and
 * the time parser, one bounded copy serves the fixed-buffer conversions, and one loop serves both
 * URL decoders. Functions that take 8-bit text cut it at its first zero byte before doing anything
 * else. Input that does not parse gives a clamped, zero or empty result.
 */
#include "core/StringUtil.h"

#include "core/AnsiCodec.h"
#include "core/DebugTrace.h"

#include <QStringEncoder>
#include <QStringList>
#include <QStringView>
#include <cstring>
#include <limits>

namespace {

// The operating-system version the client reports: every caller only asks
// whether it runs on "Vista or later", which a Linux desktop always is.
constexpr int kReportedOsMajor = 6;
constexpr int kReportedOsMinor = 2;
constexpr int kOsClassVistaAndLater = 9;

// "YYYY-MM-DDTHH:MM:SS": the shortest text ParseIsoTime reads, and where
// each of its fields and the optional "+HH"/"-HH" zone start.
constexpr qsizetype kIsoTimeLength = 19;
constexpr qsizetype kIsoMonthAt = 5;
constexpr qsizetype kIsoDayAt = 8;
constexpr qsizetype kIsoHourAt = 11;
constexpr qsizetype kIsoMinuteAt = 14;
constexpr qsizetype kIsoSecondAt = 17;
constexpr qsizetype kIsoZoneSignAt = 19;
constexpr qsizetype kIsoZoneHoursAt = 20;
constexpr qint64 kSecondsPerMinute = 60;
constexpr qint64 kSecondsPerHour = 3600;
constexpr qint64 kSecondsPerDay = 86400;
constexpr qint64 kMonthsPerYear = 12;
// Gregorian cycle: days in 400 years, and the days from 0000-03-01 to 1970-01-01.
constexpr qint64 kDaysPer400Years = 146097;
constexpr qint64 kDaysToUnixEpoch = 719468;

// Highest code point a numeric character reference may name.
constexpr int kMaxCodePoint = 0x10FFFF;

// URL coding writes lower-case digits and form coding upper-case ones; HexDigitValue reads both.
constexpr char kLowerHex[] = "0123456789abcdef";
constexpr char kUpperHex[] = "0123456789ABCDEF";

// The leading decimal number of text by the C run time's rule (blanks, a
// sign, digits), held to [lowest, highest] instead of wrapping.
qint64 ParseLeadingDecimal(QStringView text, qint64 lowest, qint64 highest)
{
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    // The largest magnitude allowed. Adding 1 before negating keeps the 64-bit minimum from
    // overflowing; for int the limit is 2147483648 after a minus and 2147483647 otherwise.
    const quint64 limit = negative ? quint64(-(lowest + 1)) + 1 : quint64(highest);
    quint64 value = 0;
    bool overflow = false;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        const unsigned digit = text[i].unicode() - u'0';
        // Tests value * 10 + digit against the limit without computing it. With limit 2147483647
        // and value 214748364, digit 7 passes (2147483640 / 10 = 214748364) and digit 8 does not
        // (2147483639 / 10 = 214748363).
        if (value > (limit - digit) / 10)
            overflow = true;
        else
            value = value * 10 + digit;
    }
    if (overflow)
        return negative ? lowest : highest;
    // Negated as unsigned, because the magnitude of the lowest 64-bit value does not fit a qint64.
    // Text without digits ends here as 0.
    return negative ? qint64(0 - value) : qint64(value);
}

// A result of 0 can mean an empty text, one that does not fit, or no buffer. Four bytes need a
// size of at least 5, for the closing zero.
int CopyTerminated(const QByteArray &bytes, char *buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    if (bytes.size() >= size) {
        buffer[0] = '\0';
        return 0;
    }
    memcpy(buffer, bytes.constData(), size_t(bytes.size()));
    buffer[bytes.size()] = '\0';
    return int(bytes.size());
}

bool IsUtf8Flag(const QString &flag)
{
    return flag == QLatin1String("U");
}

int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return 0;
}

bool IsUrlSafe(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '.'
           || c == '/' || c == ':' || c == '@' || c == '\\' || c == '_';
}

bool IsFormSafe(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Size must be at least 1 for the closing zero, which both callers ensure. The output never
// outgrows the input: an escape turns three characters into one byte, and every other character
// gives one byte.
int DecodeUrlInto(QByteArrayView text, char *buffer, int size)
{
    int written = 0;
    qsizetype i = 0;
    while (i < text.size() && written < size - 1) {
        const char c = text[i];
        // In "%41" at the very end, i + 2 is the last index and still passes; 4 * 16 + 1 gives 65,
        // an "A".
        if (c == '%' && i + 2 < text.size()) {
            buffer[written++] = char((HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2])) & 0xFF);
            i += 3;
            continue;
        }
        buffer[written++] = c == '+' ? ' ' : c;
        ++i;
    }
    buffer[written] = '\0';
    return written;
}

// The character a numeric reference names; empty for a code of 0 or one
// that names no character, so that the reference is dropped.
QString CharacterForCode(int code)
{
    if (code <= 0 || code > kMaxCodePoint)
        return {};
    if (code <= 0xFFFF)
        return QString(QChar(char16_t(code)));
    // Above 0xFFFF a code takes two UTF-16 units: 128512 becomes D83D DE00.
    const char32_t codePoint = char32_t(code);
    return QString::fromUcs4(&codePoint, 1);
}

// Rounds down where C++ division rounds towards zero: -1 / 12 is 0, but FloorDiv(-1, 12) is -1.
// The calendar sums need this for month 0 and for years below 0.
qint64 FloorDiv(qint64 a, qint64 b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Days from 1970-01-01 to the first of the given month of the proleptic
// Gregorian calendar (month 1-12).
qint64 DaysFromCivil(qint64 year, int month)
{
    // Years run from March so that the leap day ends one; the months from
    // March on come in runs of 153 days per five months.
    year -= month <= 2;
    const qint64 era = FloorDiv(year, 400);
    const qint64 yearOfEra = year - era * 400;
    // Days before the month in a year that starts on 1 March: April gives (153 * 1 + 2) / 5 = 31,
    // May (153 * 2 + 2) / 5 = 61, January 306.
    const qint64 dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5;
    const qint64 dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // For January 1970 the year is 1969, era 4 and year of era 369, so the day of era is 134685 +
    // 92 - 3 + 306 = 135080, and 584388 + 135080 - 719468 = 0.
    return era * kDaysPer400Years + dayOfEra - kDaysToUnixEpoch;
}

} // namespace

int StrToInt(const QString &text)
{
    return StrToInt(QStringView(text));
}

// Numbers beyond the range of int stop at its ends: "99999999999" gives 2147483647.
int StrToInt(QStringView text)
{
    return int(ParseLeadingDecimal(text, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

qint64 StrToInt64(const QString &text)
{
    return StrToInt64(QStringView(text));
}

qint64 StrToInt64(QStringView text)
{
    return ParseLeadingDecimal(text, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max());
}

QString IntToStr(int value)
{
    return QString::number(value);
}

QString Parenthesize(const QString &text)
{
    return text.isEmpty() ? QString() : QLatin1Char('(') + text + QLatin1Char(')');
}

QString FirstString(const QString &a, const QString &)
{
    return a;
}

// Goes by the name alone, in any letter case, and never opens the file. A name without a dot is
// compared whole, so "png" passes.
bool IsImageFile(const QString &fileName)
{
    static const QStringList kImageExtensions = {QStringLiteral("JPG"), QStringLiteral("PNG"), QStringLiteral("GIF"),
                                                 QStringLiteral("TIFF"), QStringLiteral("BMP")};
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString extension = (dot < 0 ? fileName : fileName.mid(dot + 1)).toUpper();
    return kImageExtensions.contains(extension);
}

int GetOsVersionClass()
{
    DebugTrace(QStringLiteral("osversion : %1,%2").arg(kReportedOsMajor).arg(kReportedOsMinor));
    return kOsClassVistaAndLater;
}

QString GetToken(const QString &text, int n, const QString &delimiter)
{
    if (n <= 0 || delimiter.isEmpty())
        return {};
    // The added delimiter closes the last field, so one search finds them all: in "a|b", field 2
    // is "b" and field 3 is empty. The views below point into this text, which must outlive them.
    const QString joined = text + delimiter;
    QStringView rest(joined);
    for (int field = 1;; ++field) {
        const qsizetype at = rest.indexOf(delimiter);
        if (at < 0)
            return {};
        if (field == n)
            return rest.left(at).toString();
        rest = rest.mid(at + 1);
    }
}

CStrTokenizer::CStrTokenizer(const QString &text, const QString &delimiter) : m_strText(text), m_strDelimiter(delimiter)
{}

QString CStrTokenizer::GetAt(int index) const
{
    // An empty delimiter would match at once and never move the search forward.
    if (m_strDelimiter.isEmpty())
        return m_strText;
    QStringView rest(m_strText);
    for (int count = 0;; ++count) {
        const qsizetype at = rest.indexOf(m_strDelimiter);
        // The last field, whatever index was asked for: "a|b" gives "b" for 1 and for 5. A
        // negative index matches no count and ends here too.
        if (at < 0)
            return rest.toString();
        if (count == index)
            return rest.left(at).toString();
        rest = rest.mid(at + m_strDelimiter.size());
    }
}

// The result points into the caller's bytes and is valid only as long as they are.
QByteArrayView UpToZero(QByteArrayView bytes)
{
    const qsizetype zero = bytes.indexOf('\0');
    return zero < 0 ? bytes : bytes.first(zero);
}

QString AnsiToString(QByteArrayView bytes)
{
    return CAnsiCodec::ToUnicode(UpToZero(bytes));
}

QString Utf8ToString(QByteArrayView bytes)
{
    return QString::fromUtf8(UpToZero(bytes));
}

bool Utf8Decode(QByteArrayView utf8, QString &out)
{
    // Cut first, so bytes that begin with a zero count as empty too.
    const QByteArrayView text = UpToZero(utf8);
    if (text.isEmpty())
        return false;
    out = QString::fromUtf8(text);
    return true;
}

QString BytesToStringByFlag(const QString &flag, QByteArrayView bytes)
{
    return IsUtf8Flag(flag) ? Utf8ToString(bytes) : AnsiToString(bytes);
}

QByteArray StringToAnsi(const QString &text)
{
    return CAnsiCodec::FromUnicode(text);
}

QByteArray StringToUtf8(const QString &text)
{
    return text.toUtf8();
}

QByteArray StringToBytesByFlag(const QString &text, const QString &flag)
{
    return IsUtf8Flag(flag) ? StringToUtf8(text) : StringToAnsi(text);
}

int StringToAnsi(const QString &text, char *buffer, int size)
{
    return CopyTerminated(StringToAnsi(text), buffer, size);
}

// The size is held against the encoded bytes, not the characters: "é" takes two bytes and so needs
// a size of 3.
int StringToUtf8(const QString &text, char *buffer, int size)
{
    return CopyTerminated(StringToUtf8(text), buffer, size);
}

int StringToBytesByFlag(const QString &text, const QString &flag, char *buffer, int size)
{
    return CopyTerminated(StringToBytesByFlag(text, flag), buffer, size);
}

// "a b+c" becomes "a%20b%2bc". Since "+" and "%" are themselves escaped, UrlDecode gives the same
// bytes back.
QByteArray UrlEncode(QByteArrayView bytes)
{
    const QByteArrayView text = UpToZero(bytes);
    QByteArray out;
    out.reserve(text.size() * 3);
    for (const char c : text) {
        // Where char is signed, a byte such as 0xE9 is negative, and its shifted value would index
        // before the digit table.
        const unsigned char byte = uchar(c);
        if (IsUrlSafe(byte)) {
            out.append(c);
        } else {
            out.append('%');
            out.append(kLowerHex[byte >> 4]);
            out.append(kLowerHex[byte & 0x0F]);
        }
    }
    return out;
}

int UrlDecode(const char *text, char *buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    return DecodeUrlInto(text ? QByteArrayView(text, qsizetype(strlen(text))) : QByteArrayView(), buffer, size);
}

QByteArray UrlDecode(QByteArrayView text)
{
    const QByteArrayView input = UpToZero(text);
    // The decoded text is at most as long as the input; the extra byte takes the closing zero,
    // which the truncation then cuts off.
    QByteArray out(input.size() + 1, Qt::Uninitialized);
    out.truncate(DecodeUrlInto(input, out.data(), int(out.size())));
    return out;
}

bool FormEncode(const QString &text, QString &out)
{
    // Stateless makes an unfinished surrogate pair at the end an error instead of something held
    // back for a next call.
    QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    // The encoder runs when its result is turned into a QByteArray, so the error can only be asked
    // for afterwards. On an error, out receives the text unencoded.
    const QByteArray utf8 = encoder.encode(text);
    if (encoder.hasError()) {
        out = text;
        return false;
    }
    FormEncodeBytes(utf8, out);
    return true;
}

// Stricter than UrlEncode: only letters and digits stay, so "a b/c" becomes "a+b%2Fc". What out
// held before is dropped.
void FormEncodeBytes(QByteArrayView bytes, QString &out)
{
    const QByteArrayView text = UpToZero(bytes);
    out.clear();
    out.reserve(text.size() * 3);
    for (const char c : text) {
        const unsigned char byte = uchar(c);
        if (IsFormSafe(byte)) {
            out.append(QLatin1Char(c));
        } else if (c == ' ') {
            out.append(QLatin1Char('+'));
        } else {
            out.append(QLatin1Char('%'));
            out.append(QLatin1Char(kUpperHex[byte >> 4]));
            out.append(QLatin1Char(kUpperHex[byte & 0x0F]));
        }
    }
}

QString DecodeNumericEntities(const QString &text)
{
    QString result = text;
    for (;;) {
        const qsizetype start = result.indexOf(QLatin1String("&#"));
        if (start < 0)
            break;
        const qsizetype end = result.indexOf(QLatin1Char(';'), start + 2);
        // Without a ";" after this reference no later one has an end either, so the rest stays as
        // it is.
        if (end < 0)
            break;
        const QString reference = result.mid(start, end - start + 1);
        // The number is read up to the ";": "&#65;" gives 65. A reference without a number reads
        // as 0 and is removed.
        const int code = StrToInt(reference.mid(2));
        // Every copy goes at once; each pass shortens the text, so this ends.
        result.replace(reference, CharacterForCode(code));
    }
    return result;
}

qint64 ParseIsoTime(const QString &text)
{
    // The fixed offsets below need this length. The 0 returned here is also the value of
    // 1970-01-01T00:00:00.
    if (text.size() < kIsoTimeLength)
        return 0;
    const QStringView view(text);
    // Reads from the offset up to the first non-digit, so separators end a field without being
    // checked. Holding each field to the int range keeps the sums below within 64 bits.
    auto field = [&view](qsizetype at) {
        return ParseLeadingDecimal(view.mid(at), std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    };
    // Out-of-range months and days roll over into the next ones, as the
    // C run time's time conversion does.
    const qint64 monthIndex = field(kIsoMonthAt) - 1;
    // Month 13 of 2023 has index 12, carries one year and becomes January 2024; month 0 has index
    // -1 and becomes December of the year before.
    const qint64 yearsCarried = FloorDiv(monthIndex, kMonthsPerYear);
    const qint64 year = field(0) + yearsCarried;
    const int month = int(monthIndex - yearsCarried * kMonthsPerYear) + 1;
    const qint64 days = DaysFromCivil(year, month) + field(kIsoDayAt) - 1;
    qint64 seconds = days * kSecondsPerDay + field(kIsoHourAt) * kSecondsPerHour
                     + field(kIsoMinuteAt) * kSecondsPerMinute + field(kIsoSecondAt);
    // Local time east of Greenwich is ahead, so its hours are taken off: "1970-01-01T09:00:00+09"
    // gives 0. Any other character here, such as "Z", leaves the time as UTC.
    if (text.size() > kIsoZoneSignAt) {
        const QChar sign = text[kIsoZoneSignAt];
        if (sign == u'+')
            seconds -= field(kIsoZoneHoursAt) * kSecondsPerHour;
        else if (sign == u'-')
            seconds += field(kIsoZoneHoursAt) * kSecondsPerHour;
    }
    return seconds;
}
