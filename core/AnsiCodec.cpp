#include "core/AnsiCodec.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <mutex>
#include <strings.h>

#include <QStringEncoder>

namespace {

// Room iconv gets per input byte before the output grows (a CP949 pair can
// become three UTF-8 bytes, one UTF-8 byte may become a two-byte "?" pair).
constexpr qsizetype kOutputBytesPerInputByte = 2;
// Head room for a replacement sequence and a closing shift sequence.
constexpr qsizetype kOutputSlack = 16;
// What a byte that does not decode becomes: U+FFFD in UTF-8.
constexpr char kDecodeReplacement[] = "\xEF\xBF\xBD";
// What a character the code page cannot hold becomes.
constexpr char kEncodeReplacement[] = "?";

std::mutex s_codePageLock;
QByteArray s_codePage; // empty: the locale's code set
// Whether the set code page is UTF-8 (1) or not (0), or -1 while none is set:
// every file log entry asks, without the lock.
std::atomic<int> s_nCodePageUtf8{-1};

// "UTF-8", "utf8", "UTF_8" and the like; read in place, without copies, as
// every file log entry asks.
bool IsUtf8Name(const char *codeSet)
{
    static constexpr char kLetters[] = "UTF8";
    qsizetype matched = 0;
    for (const char *c = codeSet; *c; ++c) {
        if (*c == '-' || *c == '_')
            continue;
        const char upper = (*c >= 'a' && *c <= 'z') ? char(*c - 'a' + 'A') : *c;
        if (matched >= qsizetype(sizeof kLetters - 1) || upper != kLetters[matched])
            return false;
        ++matched;
    }
    return matched == qsizetype(sizeof kLetters - 1);
}

bool IsUtf8Name(const QByteArray &codeSet)
{
    return IsUtf8Name(codeSet.constData());
}

// The POSIX locale's code set is plain ASCII: a terminal with no locale set
// up, not a choice of 8-bit text. UTF-8 holds ASCII and is what the desktop
// uses, so that is what such a session gets.
bool IsAsciiName(const char *codeSet)
{
    return ::strcasecmp(codeSet, "ANSI_X3.4-1968") == 0 || ::strcasecmp(codeSet, "ASCII") == 0
           || ::strcasecmp(codeSet, "US-ASCII") == 0;
}

bool IsAsciiName(const QByteArray &codeSet)
{
    return IsAsciiName(codeSet.constData());
}

QByteArray LocaleCodeSet()
{
    const char *name = ::nl_langinfo(CODESET);
    QByteArray codeSet = name ? QByteArray(name) : QByteArray();
    if (codeSet.isEmpty() || IsAsciiName(codeSet))
        return QByteArrayLiteral("UTF-8");
    return codeSet;
}

// Length of the UTF-8 sequence that starts with lead, 1 for a stray byte.
qsizetype Utf8SequenceLength(unsigned char lead)
{
    if (lead >= 0xF0 && lead <= 0xF7)
        return 4;
    if (lead >= 0xE0)
        return lead <= 0xEF ? 3 : 1;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

class CIconvOutput
{
public:
    explicit CIconvOutput(qsizetype inputSize)
        : m_bytes(inputSize * kOutputBytesPerInputByte + kOutputSlack, Qt::Uninitialized), m_pNext(m_bytes.data()),
          m_nLeft(size_t(m_bytes.size()))
    {}
    char **Pointer() { return &m_pNext; }
    size_t *Left() { return &m_nLeft; }
    void Grow()
    {
        const qsizetype used = Used();
        m_bytes.resize(m_bytes.size() * 2 + kOutputSlack);
        m_pNext = m_bytes.data() + used;
        m_nLeft = size_t(m_bytes.size() - used);
    }
    void Append(const char *text, size_t length)
    {
        while (m_nLeft < length)
            Grow();
        memcpy(m_pNext, text, length);
        m_pNext += length;
        m_nLeft -= length;
    }
    QByteArray Take()
    {
        m_bytes.truncate(Used());
        return std::move(m_bytes);
    }

private:
    qsizetype Used() const { return m_pNext - m_bytes.constData(); }

    QByteArray m_bytes;
    char *m_pNext;
    size_t m_nLeft;
};

} // namespace

bool CAnsiCodec::SetCodePage(const QByteArray &codeSet)
{
    if (!codeSet.isEmpty()) {
        iconv_t probe = ::iconv_open(codeSet.constData(), "UTF-8");
        if (probe == iconv_t(-1))
            return false;
        ::iconv_close(probe);
    }
    std::lock_guard<std::mutex> lock(s_codePageLock);
    s_codePage = codeSet;
    s_nCodePageUtf8 = codeSet.isEmpty() ? -1 : int(IsUtf8Name(codeSet));
    return true;
}

QByteArray CAnsiCodec::CodePage()
{
    {
        std::lock_guard<std::mutex> lock(s_codePageLock);
        if (!s_codePage.isEmpty())
            return s_codePage;
    }
    return LocaleCodeSet();
}

bool CAnsiCodec::IsUtf8CodePage()
{
    const int set = s_nCodePageUtf8.load(std::memory_order_relaxed);
    if (set >= 0)
        return set != 0;
    // The POSIX locale's ASCII counts as UTF-8, as in LocaleCodeSet. The
    // locale's name stays at one address until the locale changes, so its
    // answer is kept for that address: every file-log entry asks.
    const char *name = ::nl_langinfo(CODESET);
    thread_local const char *s_pLastName = nullptr;
    thread_local bool s_bLastAnswer = true;
    if (name && name == s_pLastName)
        return s_bLastAnswer;
    const bool utf8 = !name || !*name || IsUtf8Name(name) || IsAsciiName(name);
    s_pLastName = name;
    s_bLastAnswer = utf8;
    return utf8;
}

void CAnsiCodec::AppendFromUnicode(QStringView text, QByteArray &out)
{
    if (!IsUtf8CodePage()) {
        out += FromUnicode(text);
        return;
    }
    QStringEncoder encoder(QStringEncoder::Utf8);
    const qsizetype start = out.size();
    out.resize(start + encoder.requiredSpace(text.size()));
    char *end = encoder.appendToBuffer(out.data() + start, text);
    out.resize(end - out.constData());
}

QString CAnsiCodec::ToUnicode(QByteArrayView bytes)
{
    return QString::fromUtf8(Convert(bytes, false));
}

QByteArray CAnsiCodec::FromUnicode(QStringView text)
{
    return Convert(text.toUtf8(), true);
}

// The one conversion between UTF-8 and the code page. Text is carried as
// UTF-8 on our side, so a UTF-8 code page needs no work here.
QByteArray CAnsiCodec::Convert(QByteArrayView in, bool toAnsi)
{
    const QByteArray codePage = CodePage();
    if (IsUtf8Name(codePage))
        return in.toByteArray();
    const char *to = toAnsi ? codePage.constData() : "UTF-8";
    const char *from = toAnsi ? "UTF-8" : codePage.constData();
    iconv_t cd = ::iconv_open(to, from);
    if (cd == iconv_t(-1))
        return in.toByteArray();

    CIconvOutput out(in.size());
    char *inNext = const_cast<char *>(in.data());
    size_t inLeft = size_t(in.size());
    while (inLeft > 0) {
        if (::iconv(cd, &inNext, &inLeft, out.Pointer(), out.Left()) != size_t(-1))
            break;
        if (errno == E2BIG) {
            out.Grow();
            continue;
        }
        // EILSEQ or EINVAL: put a replacement and step over what failed.
        if (toAnsi)
            out.Append(kEncodeReplacement, sizeof kEncodeReplacement - 1);
        else
            out.Append(kDecodeReplacement, sizeof kDecodeReplacement - 1);
        const size_t skip = toAnsi ? size_t(Utf8SequenceLength(uchar(*inNext))) : 1;
        const size_t step = std::min(skip, inLeft);
        inNext += step;
        inLeft -= step;
    }
    // Stateful code sets end with a shift back to their initial state.
    while (::iconv(cd, nullptr, nullptr, out.Pointer(), out.Left()) == size_t(-1) && errno == E2BIG)
        out.Grow();
    ::iconv_close(cd);
    return out.Take();
}
