#include "core/Markup.h"

#include "fast/UnitScans.h"

#include <QVarLengthArray>
#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

namespace COM_TXT {

namespace {

// Nesting deeper than this makes a document not well formed: outside text
// reaches the parser, and each level costs a stack frame.
constexpr int kMaxDepth = 256;
// Positions are 32-bit; edits may add to them, so the text stays well below.
constexpr qsizetype kMaxTextLength = std::numeric_limits<int>::max() / 2;
// Index sizing at parse: one record per this many characters, plus a floor.
constexpr qsizetype kCharsPerRecord = 64;
constexpr qsizetype kMinRecords = 8;
// Escape buffer: reserved at length + length / 10 + 7, doubled when fewer
// than 6 characters are free (the longest reference, "&quot;", is 6 long).
constexpr qsizetype kEscapeSlackDivisor = 10;
constexpr qsizetype kEscapeSlack = 7;
constexpr qsizetype kEscapeMinFree = 6;
// Caller names and values in 8-bit form are widened on the stack up to this.
constexpr qsizetype kArgStackChars = 64;
// Characters of a value searched one by one for a "&" before handing the
// search to the vector scan.
constexpr int kShortScan = 32;
// UTF-16 units compared at a step when a name is matched whole, and in the
// half word a name of two or three units is compared in.
constexpr qsizetype kUnitsPerWord = qsizetype(sizeof(quint64) / sizeof(char16_t));
constexpr qsizetype kUnitsPerHalfWord = qsizetype(sizeof(quint32) / sizeof(char16_t));
// Words of the longest name compared without a loop (the first two and the
// last two words, overlapping): attribute names are seldom longer.
constexpr qsizetype kWordsInline = 4;
// "<![CDATA[" plus "]]>": the least room a section needs before the end tag.
constexpr QStringView kCdataOpen = u"<![CDATA[";
constexpr QStringView kCdataClose = u"]]>";
constexpr int kCdataMinSpan = 12;
constexpr QStringView kCrLf = u"\r\n";

quint64 Load64(const char16_t *p)
{
    quint64 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

quint32 Load32(const char16_t *p)
{
    quint32 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Names longer than two words, compared a word at a step; out of line, so
// that the usual short names are compared without a loop's set-up.
Q_NEVER_INLINE bool SameUnitsLong(const char16_t *a, const char16_t *b, qsizetype n)
{
    quint64 diff = Load64(a + n - kUnitsPerWord) ^ Load64(b + n - kUnitsPerWord);
    for (qsizetype i = 0; i < n - kUnitsPerWord; i += kUnitsPerWord)
        diff |= Load64(a + i) ^ Load64(b + i);
    return diff == 0;
}

// Same length n assumed. The differences of the first and the last word are
// taken together, overlapping where n is no multiple of a word, and the two
// words next to them for names longer than two words: the usual names, up to
// kWordsInline words, are compared without a loop.
Q_ALWAYS_INLINE bool SameUnits(const char16_t *a, const char16_t *b, qsizetype n)
{
    if (n > kWordsInline * kUnitsPerWord) [[unlikely]]
        return SameUnitsLong(a, b, n);
    if (n >= kUnitsPerWord) {
        quint64 diff = (Load64(a) ^ Load64(b)) | (Load64(a + n - kUnitsPerWord) ^ Load64(b + n - kUnitsPerWord));
        if (n > 2 * kUnitsPerWord) {
            diff |= (Load64(a + kUnitsPerWord) ^ Load64(b + kUnitsPerWord))
                    | (Load64(a + n - 2 * kUnitsPerWord) ^ Load64(b + n - 2 * kUnitsPerWord));
        }
        return diff == 0;
    }
    if (n >= kUnitsPerHalfWord)
        return ((Load32(a) ^ Load32(b)) | (Load32(a + n - kUnitsPerHalfWord) ^ Load32(b + n - kUnitsPerHalfWord))) == 0;
    return n <= 0 || a[0] == b[0];
}

// One allocation for a text built from several strings.
QString Concat(std::initializer_list<QStringView> parts)
{
    qsizetype n = 0;
    for (QStringView s : parts)
        n += s.size();
    QString out;
    out.reserve(n);
    for (QStringView s : parts)
        out.append(s);
    return out;
}

// Every tag, value and text of a document is searched for one or two units.
using UnitScans::FindEither;
using UnitScans::FindUnit;

int IndexOf(QStringView doc, char16_t c, int from)
{
    const int n = int(doc.size());
    const int found = FindUnit(doc.utf16(), std::max(from, 0), n, c);
    return found < n ? found : -1;
}

int IndexOf(QStringView doc, QStringView what, int from)
{
    return from >= doc.size() ? -1 : int(doc.indexOf(what, from));
}

// Any caller string as UTF-16, without a heap copy for the usual ASCII names
// and literals.
class CUtf16Arg
{
public:
    explicit CUtf16Arg(QAnyStringView s)
    {
        s.visit([this](auto v) { Assign(v); });
    }
    QStringView View() const { return m_view; }

private:
    void Assign(QStringView v) { m_view = v; }
    void Assign(QLatin1StringView v) { Widen(v.data(), v.size()); }
    template <bool UseChar8T>
    void Assign(QBasicUtf8StringView<UseChar8T> v)
    {
        const char *p = reinterpret_cast<const char *>(v.data());
        for (qsizetype i = 0; i < v.size(); ++i) {
            if (static_cast<unsigned char>(p[i]) >= 0x80) {
                m_owned = QString::fromUtf8(p, v.size());
                m_view = m_owned;
                return;
            }
        }
        Widen(p, v.size());
    }
    void Widen(const char *p, qsizetype n)
    {
        m_buf.resize(n);
        for (qsizetype i = 0; i < n; ++i)
            m_buf[i] = static_cast<unsigned char>(p[i]);
        m_view = QStringView(m_buf.constData(), n);
    }

    QVarLengthArray<char16_t, kArgStackChars> m_buf;
    QString m_owned;
    QStringView m_view;
};

// Calls fn with the name as 8-bit text when it is Latin-1 or ASCII UTF-8 (the
// usual literals, matched without widening them), else as UTF-16.
template <class Fn>
auto WithName(QAnyStringView name, Fn fn)
{
    return name.visit([&fn](auto v) {
        using View = decltype(v);
        if constexpr (std::is_same_v<View, QStringView> || std::is_same_v<View, QLatin1StringView>) {
            return fn(v);
        } else {
            const char *p = reinterpret_cast<const char *>(v.data());
            if (std::all_of(p, p + v.size(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
                return fn(QLatin1StringView(p, v.size()));
            const QString wide = QString::fromUtf8(p, v.size());
            return fn(QStringView(wide));
        }
    });
}

} // namespace

CMarkup::CMarkup()
{
    SetDocument(QString());
}

CMarkup::CMarkup(const QString &text)
{
    SetDocument(text);
}

CMarkup::~CMarkup() = default;

// ---------------------------------------------------------------- tokens

// The name may carry more after the token ("filesize " finds filesize), but
// only behind a blank, "=", "/" or "[".
bool CMarkup::MatchName(QStringView token, QStringView name)
{
    const qsizetype n = token.size();
    if (n == 0 || n > name.size() || token[0] != name[0])
        return false;
    const char16_t *t = token.utf16();
    const char16_t *m = name.utf16();
    for (qsizetype i = 1; i < n; ++i) {
        if (t[i] != m[i])
            return false;
    }
    if (n == name.size())
        return true;
    const char16_t c = m[n];
    return c == u' ' || c == u'=' || c == u'/' || c == u'[';
}

bool CMarkup::MatchName(QStringView token, QLatin1StringView name)
{
    const qsizetype n = token.size();
    if (n == 0 || n > name.size() || token[0] != name[0])
        return false;
    const char16_t *t = token.utf16();
    const char *m = name.data();
    for (qsizetype i = 1; i < n; ++i) {
        if (t[i] != static_cast<unsigned char>(m[i]))
            return false;
    }
    if (n == name.size())
        return true;
    const char c = m[n];
    return c == ' ' || c == '=' || c == '/' || c == '[';
}

inline int CMarkup::DelimiterFrom(const char16_t *p, int from, int n)
{
    while (from < n && !IsDelimiter(p[from]))
        ++from;
    return from;
}

QStringView CMarkup::TagNameAt(int iPos) const
{
    // The usual tag, a name right behind "<", is that token without scanning
    // for blanks and quotes first.
    const char16_t *const p = QStringView(m_strDoc).utf16();
    const int n = int(m_strDoc.size());
    const int nName = m_aPos[iPos].nStartL + 1;
    if (nName < n && !IsDelimiter(p[nName]) && p[nName] != u'"' && p[nName] != u'\'')
        return QStringView(p + nName, DelimiterFrom(p, nName + 1, n) - nName);
    MarkupToken token;
    token.strDoc = m_strDoc;
    token.nNext = m_aPos[iPos].nStartL + 1;
    if (!ScanToken(token) || token.bIsString)
        return {};
    return token.Text();
}

// ---------------------------------------------------------------- parsing

bool CMarkup::SetDocument(const QString &text)
{
    m_strDoc = text;
    ClearIndex();
    if (m_strDoc.isEmpty() || m_strDoc.size() > kMaxTextLength)
        return false;
    // Room for the records a document of this size usually holds, taken but
    // not written: a large document of few elements (a list in one attribute)
    // writes only the records it has, not fresh pages it never reads.
    m_aPos.reserve(size_t(m_strDoc.size() / kCharsPerRecord + kMinRecords));
    const int iRoot = ParseDocument();
    if (iRoot <= 0) {
        ClearIndex();
        return false;
    }
    m_aPos[0].iElemChild = iRoot;
    return true;
}

void CMarkup::ClearIndex()
{
    if (m_aPos.size() < size_t(kMinRecords))
        m_aPos.resize(kMinRecords);
    m_aPos[0] = ElemPos();
    m_iPosFree = 1;
    m_iTagAttributesPos = 0;
    m_aUnescaped.clear();
    SetCursor(0, 0, 0);
}

// Inline: the parser takes one per element; the index grows only on the
// first documents of a size.
Q_ALWAYS_INLINE int CMarkup::TakeRecord()
{
    if (size_t(m_iPosFree) >= m_aPos.size()) [[unlikely]]
        m_aPos.emplace_back();
    return m_iPosFree++;
}

// Inlined: the parse's loop takes every node of the document from here.
inline int CMarkup::NextNode(int iParent, MarkupToken &token, bool &bEndTag)
{
    const QStringView doc(m_strDoc);
    const char16_t *const p = doc.utf16();
    const int n = int(doc.size());
    for (;;) {
        const int nLt = IndexOf(doc, u'<', m_aPos[iParent].nEndL);
        if (nLt < 0)
            return -1;
        m_aPos[iParent].nEndL = nLt;
        // The usual forms, "</" and "<" and a name, told from their first
        // character; the token the general case scans is the same.
        const char16_t c1 = nLt + 1 < n ? p[nLt + 1] : u'\0';
        if (nLt + 1 < n && c1 == u'/') {
            bEndTag = true;
            return nLt;
        }
        if (nLt + 1 < n && !IsDelimiter(c1) && c1 != u'"' && c1 != u'\'') {
            token.nL = nLt + 1;
            token.nR = DelimiterFrom(p, nLt + 2, n) - 1;
            token.bIsString = false;
            return nLt;
        }
        token.nNext = nLt + 1;
        if (!ScanToken(token) || token.bIsString)
            return -1;
        const char16_t c = p[token.nL];
        if (c == u'/') {
            bEndTag = true;
            return nLt;
        }
        if (c != u'?' && c != u'!')
            return nLt;
        // "< ?" or "< !" is no node at all: refusing it keeps the scan moving.
        int nAfter = nLt;
        if (token.nL != nLt + 1 || !SkipNode(nAfter))
            return -1;
        m_aPos[iParent].nEndL = nAfter;
    }
}

// Returns the root's record, 0 when an end tag comes first, -1 on error. One
// loop over the nodes, the elements open around the scan position kept in a
// list of its own: a call per element and another per end tag cost more than
// the work on the usual short tags.
int CMarkup::ParseDocument()
{
    const QStringView doc(m_strDoc);
    const char16_t *const p = doc.utf16();
    const int n = int(doc.size());
    struct COpen
    {
        int iPos;
        int nNameL;
        int nName;
        int iPrev; // the last child parsed, 0 = none yet
    };
    // Elements open no deeper than kMaxDepth: the list never leaves the stack.
    QVarLengthArray<COpen, kMaxDepth> open;
    MarkupToken token;
    token.strDoc = doc;
    int iParent = 0;
    for (;;) {
        bool bEndTag = false;
        const int nLt = NextNode(iParent, token, bEndTag);
        if (nLt < 0)
            return -1;

        int iDone = 0; // an element whose end was found
        if (bEndTag) {
            if (open.isEmpty())
                return 0;
            const COpen &closed = open.back();
            // The usual end tag, "</" and the name right before ">", settled
            // here as ParseEndTag would (the name's end is a delimiter, so
            // ">" right behind it ends the tag); the rest is left to it.
            const int nGt = nLt + 2 + closed.nName;
            if (nGt < n && !IsDelimiter(p[closed.nNameL]) && p[nLt + 1] == u'/' && p[nGt] == u'>'
                && SameUnits(p + nLt + 2, p + closed.nNameL, closed.nName)) {
                m_aPos[closed.iPos].nEndR = nGt;
            } else if (!ParseEndTag(closed.iPos, doc.sliced(closed.nNameL, closed.nName))) {
                return -1;
            }
            iDone = closed.iPos;
            open.pop_back();
        } else {
            if (open.size() >= kMaxDepth)
                return -1;
            const int nGt = IndexOf(doc, u'>', token.nR + 1);
            if (nGt < 0)
                return -1;
            const int iPos = TakeRecord();
            ElemPos &e = m_aPos[iPos];
            e = ElemPos();
            e.iElemParent = iParent;
            e.nStartL = nLt;
            e.nStartR = nGt;
            if (p[nGt - 1] == u'/') {
                e.nEndL = nGt - 1;
                e.nEndR = nGt;
                iDone = iPos;
            } else {
                e.nEndL = nGt + 1;
                open.append(COpen{iPos, token.nL, token.nR - token.nL + 1, 0});
                iParent = iPos;
                continue;
            }
        }
        if (open.isEmpty())
            return iDone;
        COpen &outer = open.back();
        if (outer.iPrev)
            m_aPos[outer.iPrev].iElemNext = iDone;
        else
            m_aPos[outer.iPos].iElemChild = iDone;
        outer.iPrev = iDone;
        m_aPos[outer.iPos].nEndL = m_aPos[iDone].nEndR + 1;
        iParent = outer.iPos;
    }
}

// "/" then the element's name, then anything up to the first ">" token.
bool CMarkup::ParseEndTag(int iPos, QStringView strName)
{
    const QStringView doc(m_strDoc);
    // The parse of the children stopped on this "<"; other callers search for it.
    int nLt = m_aPos[iPos].nEndL;
    if (nLt >= doc.size() || doc[nLt] != u'<') {
        nLt = IndexOf(doc, u'<', nLt);
        if (nLt < 0)
            return false;
    }
    m_aPos[iPos].nEndL = nLt;
    // The usual form, "</" and the name right before ">", is the same tokens
    // as the loop below would find when the name holds no delimiter (">" is one).
    const int nName = int(strName.size());
    const int nGt = nLt + 2 + nName;
    if (nGt < doc.size() && !IsDelimiter(strName[0].unicode()) && doc[nLt + 1] == u'/' && doc[nGt] == u'>'
        && SameUnits(doc.utf16() + nLt + 2, strName.utf16(), nName)) {
        m_aPos[iPos].nEndR = nGt;
        return true;
    }
    MarkupToken token;
    token.strDoc = doc;
    token.nNext = nLt + 1;
    int nSeen = 0;
    while (ScanToken(token)) {
        if (token.bIsString)
            continue;
        if (token.Is(u'>')) {
            if (nSeen < 2)
                return false;
            m_aPos[iPos].nEndR = token.nL;
            return true;
        }
        ++nSeen;
        if (nSeen == 1 && !token.Is(u'/'))
            return false;
        if (nSeen == 2 && !MatchName(token.Text(), strName))
            return false;
    }
    return false;
}

// Skips the processing instruction, comment, CDATA section or declaration
// whose "<" is at nPos; nPos then points behind it.
bool CMarkup::SkipNode(int &nPos) const
{
    const QStringView doc(m_strDoc);
    if (nPos + 2 >= doc.size())
        return false;
    const char16_t c1 = doc[nPos + 1].unicode();
    const char16_t c2 = doc[nPos + 2].unicode();
    QStringView strEnd;
    if (c1 == u'?')
        strEnd = u"?>";
    else if (c2 == u'[')
        strEnd = u"]]>";
    else if (c2 == u'-')
        strEnd = u"-->";
    if (!strEnd.isEmpty()) {
        const int nFound = IndexOf(doc, strEnd, nPos + 2);
        if (nFound < 0)
            return false;
        nPos = nFound + int(strEnd.size());
        return true;
    }
    MarkupToken token;
    token.strDoc = doc;
    token.nNext = nPos + 2;
    int nDepth = 0;
    while (ScanToken(token)) {
        if (token.bIsString)
            continue;
        const char16_t c = doc[token.nL].unicode();
        if (c == u'[') {
            ++nDepth;
        } else if (c == u']') {
            --nDepth;
        } else if (nDepth == 0 && token.Is(u'>')) {
            nPos = token.nL + 1;
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------- cursor

void CMarkup::SetCursor(int iParent, int iPos, int iChild)
{
    m_iPosParent = iParent;
    m_iPos = iPos;
    m_iPosChild = iChild;
    m_nNodeType = iPos ? 1 : 0;
}

int CMarkup::FindElementAt(int parent, int from, QAnyStringView name) const
{
    if (parent < 0 || parent >= m_iPosFree || from < 0 || from >= m_iPosFree)
        return 0;
    const int iFirst = from ? m_aPos[from].iElemNext : m_aPos[parent].iElemChild;
    if (name.isEmpty())
        return iFirst;
    return WithName(name, [&](auto strName) {
        for (int i = iFirst; i; i = m_aPos[i].iElemNext) {
            if (MatchName(TagNameAt(i), strName))
                return i;
        }
        return 0;
    });
}

bool CMarkup::FindElement(QAnyStringView name)
{
    const int iPos = FindElementAt(m_iPosParent, m_iPos, name);
    if (!iPos)
        return false;
    SetCursor(m_aPos[iPos].iElemParent, iPos, 0);
    return true;
}

QString CMarkup::GetTagName() const
{
    return m_iPos ? TagNameAt(m_iPos).toString() : QString();
}

bool CMarkup::IntoElement()
{
    if (!m_iPos)
        return false;
    SetCursor(m_iPos, m_iPosChild, 0);
    return true;
}

bool CMarkup::OutOfElement()
{
    if (!m_iPosParent)
        return false;
    SetCursor(m_aPos[m_iPosParent].iElemParent, m_iPosParent, m_iPos);
    return true;
}

// ---------------------------------------------------------------- reading

QString CMarkup::GetElementData() const
{
    QString text;
    GetElementData(text);
    return text;
}

void CMarkup::GetElementData(QString &text) const
{
    if (!m_iPos) {
        text.clear();
        return;
    }
    const ElemPos &e = m_aPos[m_iPos];
    if (e.iElemChild || IsEmptyElement(m_iPos)) {
        text.clear();
        return;
    }
    const QStringView doc(m_strDoc);
    int p = e.nStartR + 1;
    while (p < e.nEndL && IsBlankUnit(doc[p].unicode()))
        ++p;
    if (e.nEndL - p >= kCdataMinSpan && doc[p] == u'<' && doc.sliced(p).startsWith(kCdataOpen)) {
        const int nData = p + int(kCdataOpen.size());
        const int nClose = IndexOf(doc, kCdataClose, nData);
        // The section comes back escaped, not as it stands: readers rely on it.
        if (nClose >= 0 && nClose < e.nEndL) {
            text = EscapeText(doc.sliced(nData, nClose - nData), false);
            return;
        }
    }
    UnescapeText(doc.sliced(e.nStartR + 1, e.nEndL - e.nStartR - 1), text);
}

namespace {

// The end of the quoted token at i (quoted by quote), and whether it holds a
// "&". Inlined by request: every value of every tag read goes through here.
__attribute__((always_inline)) inline int QuotedEnd(const char16_t *p, int i, int n, char16_t quote, bool &bAmp)
{
    int j = FindEither(p, i + 1, n, quote, u'&');
    bAmp = j < n && p[j] == u'&';
    if (bAmp)
        j = FindEither(p, j + 1, n, quote, quote);
    return j;
}

} // namespace

// Read without the general walk's bookkeeping: no mark waits for a value
// between the attributes. At anything else the general walk takes over where
// this one stopped.
template <class NameFn, class ValueFn, class DoneFn>
__attribute__((always_inline)) inline bool CMarkup::WalkUsualTag(int &i, NameFn &onName, ValueFn &onValue,
                                                                 DoneFn &done) const
{
    using Mark = decltype(onName(0, 0));
    const char16_t *p = QStringView(m_strDoc).utf16();
    const int n = int(m_strDoc.size());
    if (done())
        return false;
    i = DelimiterFrom(p, i + 1, n);
    for (;;) {
        if (done())
            return false;
        // Attributes are mostly parted by one space.
        if (i + 1 < n && p[i] == u' ' && p[i + 1] > u' ') {
            ++i;
        } else {
            while (i < n && IsBlankUnit(p[i]))
                ++i;
            if (i >= n)
                return false;
        }
        const char16_t c = p[i];
        if (c == u'/' || c == u'>' || c == u'?')
            return false;
        if (IsDelimiter(c) || c == u'"' || c == u'\'')
            return true;
        const int nEnd = DelimiterFrom(p, i + 1, n);
        if (nEnd + 1 >= n || p[nEnd] != u'=' || (p[nEnd + 1] != u'"' && p[nEnd + 1] != u'\''))
            return true;
        const Mark mark = onName(i, nEnd - 1);
        i = nEnd + 1;
        bool bAmp = false;
        const int nQuoteEnd = QuotedEnd(p, i, n, p[i], bAmp);
        if (mark)
            onValue(mark, i + 1, nQuoteEnd - 1, nQuoteEnd < n ? nQuoteEnd + 1 : n, bAmp);
        i = nQuoteEnd < n ? nQuoteEnd + 1 : n;
    }
}

// Tokens from the tag name on, those of ScanToken cut here in one pass over the
// characters (this runs for every start tag a reader looks into): the first is
// the tag name; every later plain token but "=" is an attribute name, given to
// onName(nL, nR). Its answer, a mark (empty for none), comes back with the
// token two places on when that one is quoted: onValue(mark, nL, nR, nNext,
// bAmp), bAmp telling whether the value holds a "&". The walk ends at "/", ">"
// or "?" outside quotes, at the end of the text, or once done() holds and no
// mark waits for its value.
template <class NameFn, class ValueFn, class DoneFn>
void CMarkup::WalkStartTag(int iPos, NameFn onName, ValueFn onValue, DoneFn done) const
{
    using Mark = decltype(onName(0, 0));
    const char16_t *p = QStringView(m_strDoc).utf16();
    const int n = int(m_strDoc.size());
    int i = m_aPos[iPos].nStartL + 1;
    // The quoted token at i: its end, and whether it holds a "&".
    int nQuoteEnd = 0;
    bool bAmp = false;
    const auto scanQuoted = [&](char16_t quote) __attribute__((always_inline))
    {
        nQuoteEnd = QuotedEnd(p, i, n, quote, bAmp);
    };
    bool bTagName = true;
    if (i < n && !IsDelimiter(p[i]) && p[i] != u'"' && p[i] != u'\'') {
        if (!WalkUsualTag(i, onName, onValue, done))
            return;
        bTagName = false;
    }
    // The marks of the last two tokens.
    Mark back1{};
    Mark back2{};
    for (;; bTagName = false) {
        if (!back1 && !back2 && done())
            return;
        while (i < n && IsBlankUnit(p[i]))
            ++i;
        if (i >= n)
            return;
        const char16_t c = p[i];
        if (c == u'"' || c == u'\'') {
            scanQuoted(c);
            if (back2)
                onValue(back2, i + 1, nQuoteEnd - 1, nQuoteEnd < n ? nQuoteEnd + 1 : n, bAmp);
            i = nQuoteEnd < n ? nQuoteEnd + 1 : n;
            back2 = back1;
            back1 = Mark{};
            continue;
        }
        const int nL = i++;
        if (IsDelimiter(c)) {
            if (c == u'/' || c == u'>' || c == u'?')
                return;
        } else {
            i = DelimiterFrom(p, i, n);
        }
        back2 = back1;
        back1 = bTagName || c == u'=' ? Mark{} : onName(nL, i - 1);
        // The usual form, name="value", taken in one step: the "=" and the
        // value are the next two tokens, so the value is the name's, and no
        // earlier mark has one to come.
        if (!bTagName && c != u'=' && i + 1 < n && p[i] == u'=' && (p[i + 1] == u'"' || p[i + 1] == u'\'')) {
            ++i;
            scanQuoted(p[i]);
            if (back1)
                onValue(back1, i + 1, nQuoteEnd - 1, nQuoteEnd < n ? nQuoteEnd + 1 : n, bAmp);
            i = nQuoteEnd < n ? nQuoteEnd + 1 : n;
            back1 = back2 = Mark{};
        }
    }
}

const std::vector<CMarkup::TagAttribute> &CMarkup::TagAttributes(int iPos) const
{
    if (m_iTagAttributesPos == iPos)
        return m_aTagAttributes;
    m_aTagAttributes.clear();
    // A mark is the attribute's index plus one.
    WalkStartTag(
        iPos,
        [this](int nL, int nR) {
            TagAttribute attribute;
            attribute.nNameL = nL;
            attribute.nNameR = nR;
            m_aTagAttributes.push_back(attribute);
            return m_aTagAttributes.size();
        },
        [this](size_t mark, int nL, int nR, int nNext, bool bAmp) {
            TagAttribute &named = m_aTagAttributes[mark - 1];
            named.bValue = true;
            named.bAmp = bAmp;
            named.nValueL = nL;
            named.nValueR = nR;
            named.nValueNext = nNext;
        },
        [] { return false; });
    m_iTagAttributesPos = iPos;
    return m_aTagAttributes;
}

// The first attribute of that name counts; its value must be quoted.
template <class Name>
const CMarkup::TagAttribute *CMarkup::FindTagAttribute(int iPos, Name strName) const
{
    const QStringView doc(m_strDoc);
    const qsizetype nName = strName.size();
    for (const TagAttribute &attribute : TagAttributes(iPos)) {
        // Most names differ in length or first letter: both are checked here,
        // and a name of the same length is compared here without a call. A
        // shorter token is left to MatchName, which takes it only where the
        // name goes on with a blank, "=", "/" or "[": few names hold one.
        const qsizetype nToken = attribute.nNameR - attribute.nNameL + 1;
        if (nToken > nName || doc[attribute.nNameL] != strName[0])
            continue;
        const QStringView token = attribute.Name(doc);
        if (nToken == nName ? !std::equal(token.begin(), token.end(), strName.begin()) : !MatchName(token, strName))
            continue;
        return attribute.bValue ? &attribute : nullptr;
    }
    return nullptr;
}

template <class Name>
bool CMarkup::FindAttributeAs(int iPos, Name strName, MarkupToken &value) const
{
    const TagAttribute *attribute = FindTagAttribute(iPos, strName);
    if (!attribute)
        return false;
    value.strDoc = m_strDoc;
    value.nL = attribute->nValueL;
    value.nR = attribute->nValueR;
    value.nNext = attribute->nValueNext;
    value.bIsString = true;
    return true;
}

bool CMarkup::FindAttribute(int iPos, QStringView strName, MarkupToken &value) const
{
    return FindAttributeAs(iPos, strName, value);
}

bool CMarkup::FindAttribute(int iPos, QAnyStringView name, MarkupToken &value) const
{
    return WithName(name, [&](auto strName) { return FindAttributeAs(iPos, strName, value); });
}

QString CMarkup::GetAttribute(QAnyStringView name) const
{
    MarkupToken value;
    if (!m_iPos || name.isEmpty() || !FindAttribute(m_iPos, name, value))
        return {};
    return UnescapeText(value.Text());
}

QStringView CMarkup::GetAttributeView(QAnyStringView name) const
{
    if (!m_iPos || name.isEmpty())
        return {};
    // The walk of the start tag saw whether the value holds a "&": a plain
    // value is handed out without looking at it again.
    const TagAttribute *attribute = WithName(name, [&](auto strName) { return FindTagAttribute(m_iPos, strName); });
    if (!attribute)
        return {};
    // An empty value reads as a null view, as a token of no characters does.
    const int nValue = attribute->nValueR - attribute->nValueL + 1;
    if (nValue <= 0)
        return {};
    const QStringView text = QStringView(m_strDoc).sliced(attribute->nValueL, nValue);
    return attribute->bAmp ? UnescapedView(text) : text;
}

CMarkup::CAttributeNames::CAttributeNames(std::initializer_list<QLatin1StringView> names)
{
    Q_ASSERT(qsizetype(names.size()) <= kMaxNames);
    m_nNames = std::min(qsizetype(names.size()), kMaxNames);
    for (qsizetype k = 0; k < m_nNames; ++k) {
        const QLatin1StringView name = names.begin()[k];
        m_names[k] = name;
        m_wideAt[k] = qsizetype(m_wide.size());
        for (const char c : name)
            m_wide.push_back(static_cast<unsigned char>(c));
        const quint64 bit = quint64(1) << k;
        // The token lengths MatchName accepts: the whole name, or a length
        // followed by " =/[" in it. An empty name matches nothing.
        for (qsizetype i = 1; i <= name.size(); ++i) {
            if (i == name.size() || name[i] == ' ' || name[i] == '=' || name[i] == '/' || name[i] == '[') {
                m_byLength[std::min<qsizetype>(i, kBuckets - 1)] |= bit;
                m_matchable |= bit;
            }
        }
        if (!name.isEmpty())
            m_byFirst[static_cast<unsigned char>(name[0].toLatin1()) % kBuckets] |= bit;
    }
    for (qsizetype k = 0; k < m_nNames; ++k) {
        const qsizetype nName = m_names[k].size();
        if (nName >= kUnitsPerWord && nName <= 2 * kUnitsPerWord) {
            m_head[k] = Load64(m_wide.data() + m_wideAt[k]);
            m_tail[k] = Load64(m_wide.data() + m_wideAt[k] + nName - kUnitsPerWord);
        }
    }
}

// The names of candidates the token matches (MatchName's rule).
quint64 CMarkup::MatchCandidates(const CAttributeNames &names, quint64 candidates, QStringView token)
{
    quint64 taken = 0;
    for (; candidates; candidates &= candidates - 1) {
        const int k = std::countr_zero(candidates);
        const QLatin1StringView name = names.m_names[k];
        const bool bMatch = name.size() == token.size()
                                ? SameUnits(token.utf16(), names.m_wide.data() + names.m_wideAt[k], token.size())
                                : MatchName(token, name);
        if (bMatch)
            taken |= quint64(1) << k;
    }
    return taken;
}

void CMarkup::GetAttributeViews(const CAttributeNames &names, QStringView *values) const
{
    std::fill_n(values, names.m_nNames, QStringView());
    if (!m_iPos)
        return;
    const QStringView doc(m_strDoc);
    // Names not taken yet: only the first attribute of a name counts, with or
    // without a value. A mark is the set of names one attribute took.
    quint64 left = names.m_matchable;
    const auto take = [&](int nL, int nR) {
        const QStringView token = doc.sliced(nL, nR - nL + 1);
        const qsizetype nToken = token.size();
        quint64 candidates = left & names.m_byLength[std::min<qsizetype>(nToken, CAttributeNames::kBuckets - 1)]
                             & names.m_byFirst[token[0].unicode() % CAttributeNames::kBuckets];
        if (!candidates)
            return quint64(0);
        // A token of one or two words is compared with the one name of its
        // length and first letter, the usual case, by the name's first and
        // last word taken when the names were sorted; anything else out of line.
        const int k = std::countr_zero(candidates);
        if (!(candidates & (candidates - 1)) && nToken >= kUnitsPerWord && nToken <= 2 * kUnitsPerWord
            && names.m_names[k].size() == nToken) {
            const quint64 diff = (Load64(token.utf16()) ^ names.m_head[k])
                                 | (Load64(token.utf16() + nToken - kUnitsPerWord) ^ names.m_tail[k]);
            if (diff)
                return quint64(0);
            left &= ~candidates;
            return candidates;
        }
        const quint64 taken = MatchCandidates(names, candidates, token);
        left &= ~taken;
        return taken;
    };
    const auto give = [&](quint64 taken, int nL, int nR, bool bAmp) {
        const QStringView text = doc.sliced(nL, nR - nL + 1);
        const QStringView value = bAmp ? UnescapedView(text) : text;
        for (; taken; taken &= taken - 1)
            values[std::countr_zero(taken)] = value;
    };
    WalkStartTag(
        m_iPos, take, [&](quint64 taken, int nL, int nR, int, bool bAmp) { give(taken, nL, nR, bAmp); },
        [&left] { return left == 0; });
}

void CMarkup::GetAttributeViews(std::initializer_list<QLatin1StringView> names, QStringView *values) const
{
    GetAttributeViews(CAttributeNames(names), values);
}

QStringView CMarkup::UnescapedView(QStringView text) const
{
    // Values are short: a plain loop beats the vector search call.
    if (std::find(text.begin(), text.end(), u'&') == text.end())
        return text;
    m_aUnescaped.push_back(UnescapeText(text));
    return m_aUnescaped.back();
}

// ---------------------------------------------------------------- writing

bool CMarkup::AddElement(QAnyStringView name, QAnyStringView value)
{
    return InsertElement(name, value);
}

bool CMarkup::InsertElement(QAnyStringView name, QAnyStringView value)
{
    const CUtf16Arg argName(name);
    const QStringView strName = argName.View();
    const int iParent = m_iPosParent;
    if (strName.isEmpty() || (iParent == 0 && m_aPos[0].iElemChild))
        return false;

    const CUtf16Arg argValue(value);
    const bool bValued = !argValue.View().isEmpty();
    const QString strElem =
        bValued ? Concat({u"<", strName, u">", EscapeText(argValue.View(), false), u"</", strName, u">", kCrLf})
                : Concat({u"<", strName, u"/>"});
    const bool bParentEmpty = iParent && IsEmptyElement(iParent);
    const TextEdit edit = bParentEmpty ? PlanOpenParent(iParent, strElem) : PlanInsert(iParent, strElem);
    if (iParent == 0)
        m_aPos[0].nEndL = int(m_strDoc.size());
    if (!ApplyEdit(edit))
        return false;

    const int iNew = TakeRecord();
    const int nStart = edit.nPos + edit.nElemOffset;
    const int nName = int(strName.size());
    ElemPos &e = m_aPos[iNew];
    e = ElemPos();
    e.nStartL = nStart;
    if (bValued) {
        e.nStartR = nStart + nName + 1;
        e.nEndR = nStart + int(strElem.size() - kCrLf.size()) - 1;
        e.nEndL = e.nEndR - nName - 2;
    } else {
        e.nStartR = nStart + nName + 2;
        e.nEndL = e.nStartR - 1;
        e.nEndR = e.nStartR;
    }
    LinkElement(iNew, iParent, m_iPos);
    if (bParentEmpty) {
        ElemPos &p = m_aPos[iParent];
        p.nStartR = edit.nPos;
        p.nEndL = nStart + int(strElem.size());
        p.nEndR += edit.Shift();
        ShiftPositions(iParent, edit.Shift());
    } else {
        ShiftPositions(iNew, edit.Shift());
    }
    SetCursor(iParent, iNew, 0);
    return true;
}

// "<P/>" becomes "<P>", CR LF, the child, "</P>": the "/" is replaced.
CMarkup::TextEdit CMarkup::PlanOpenParent(int iParent, const QString &strElem) const
{
    TextEdit edit;
    edit.nPos = m_aPos[iParent].nEndL;
    edit.nRemove = 1;
    edit.nElemOffset = 1 + int(kCrLf.size());
    edit.strInsert = Concat({u">", kCrLf, strElem, u"</", TagNameAt(iParent)});
    return edit;
}

// After the current element, else at the end of the parent's content; blanks
// there are passed over when markup or the end of the text follows them.
CMarkup::TextEdit CMarkup::PlanInsert(int iParent, const QString &strElem) const
{
    const QStringView doc(m_strDoc);
    TextEdit edit;
    if (m_iPos)
        edit.nPos = m_aPos[m_iPos].nEndR + 1;
    else
        edit.nPos = iParent ? m_aPos[iParent].nEndL : int(doc.size());
    int nNext = edit.nPos;
    while (nNext < doc.size() && IsBlankUnit(doc[nNext].unicode()))
        ++nNext;
    if (nNext == doc.size() || doc[nNext] == u'<')
        edit.nPos = nNext;
    // "<P></P>" gets a line break after its start tag.
    if (iParent && !m_iPos && m_aPos[iParent].nStartR + 1 == m_aPos[iParent].nEndL) {
        edit.nElemOffset = int(kCrLf.size());
        edit.strInsert = Concat({kCrLf, strElem});
    } else {
        edit.strInsert = strElem;
    }
    return edit;
}

// After iAfter when given, else as the parent's last child.
void CMarkup::LinkElement(int iNew, int iParent, int iAfter)
{
    m_aPos[iNew].iElemParent = iParent;
    if (iAfter) {
        m_aPos[iNew].iElemNext = m_aPos[iAfter].iElemNext;
        m_aPos[iAfter].iElemNext = iNew;
        return;
    }
    int i = m_aPos[iParent].iElemChild;
    if (!i) {
        m_aPos[iParent].iElemChild = iNew;
        return;
    }
    while (m_aPos[i].iElemNext)
        i = m_aPos[i].iElemNext;
    m_aPos[i].iElemNext = iNew;
}

bool CMarkup::SetAttribute(QAnyStringView name, QAnyStringView value)
{
    return SetAttributeAt(m_iPos, name, value);
}

bool CMarkup::SetAttributeAt(int position, QAnyStringView name, QAnyStringView value)
{
    const CUtf16Arg argName(name);
    const QStringView strName = argName.View();
    if (position <= 0 || position >= m_iPosFree || m_nNodeType != 1 || strName.isEmpty())
        return false;
    const QString strValue = EscapeText(CUtf16Arg(value).View(), true);
    const ElemPos &e = m_aPos[position];

    TextEdit edit;
    MarkupToken found;
    if (FindAttribute(position, strName, found)) {
        // The quotes stay as they were; only the text between them changes.
        // A value whose closing quote is missing or lies past the start tag's
        // ">" cannot be replaced without breaking the index.
        if (found.nNext != found.nR + 2 || found.nR + 1 >= e.nStartR)
            return false;
        edit.nPos = found.nL;
        edit.nRemove = found.nR - found.nL + 1;
        edit.strInsert = strValue;
    } else {
        edit.nPos = IsEmptyElement(position) ? e.nEndL : e.nStartR;
        edit.strInsert = Concat({u" ", strName, u"=\"", strValue, u"\""});
    }
    if (!ApplyEdit(edit))
        return false;

    ElemPos &moved = m_aPos[position];
    moved.nStartR += edit.Shift();
    moved.nEndL += edit.Shift();
    moved.nEndR += edit.Shift();
    ShiftSiblings(moved.iElemChild, edit.Shift());
    ShiftPositions(position, edit.Shift());
    return true;
}

// ---------------------------------------------------------------- index upkeep

bool CMarkup::ApplyEdit(const TextEdit &edit)
{
    if (m_strDoc.size() + edit.Shift() > kMaxTextLength)
        return false;
    ReplaceText(edit.nPos, edit.nRemove, edit.strInsert);
    return true;
}

// Positions past the end are clamped to the text.
void CMarkup::ReplaceText(int nPos, int nRemove, QStringView strInsert)
{
    const int nLength = int(m_strDoc.size());
    nPos = std::clamp(nPos, 0, nLength);
    nRemove = std::clamp(nRemove, 0, nLength - nPos);
    m_strDoc.replace(nPos, nRemove, strInsert.data(), strInsert.size());
    m_iTagAttributesPos = 0;
    m_aUnescaped.clear();
}

// Moves everything behind element iPos: its following siblings with their
// contents, then each enclosing element's end tag and its own followers.
void CMarkup::ShiftPositions(int iPos, int nShift)
{
    if (!nShift)
        return;
    for (int i = iPos; i;) {
        ShiftSiblings(m_aPos[i].iElemNext, nShift);
        const int iParent = m_aPos[i].iElemParent;
        if (!iParent)
            break;
        m_aPos[iParent].nEndL += nShift;
        m_aPos[iParent].nEndR += nShift;
        i = iParent;
    }
}

// Moves iFirst, its following siblings and all their descendants, walking
// the links without recursion (edited documents may nest deeply).
void CMarkup::ShiftSiblings(int iFirst, int nShift)
{
    if (!iFirst || !nShift)
        return;
    const int iStop = m_aPos[iFirst].iElemParent;
    int i = iFirst;
    for (;;) {
        ElemPos &e = m_aPos[i];
        e.nStartL += nShift;
        e.nStartR += nShift;
        e.nEndL += nShift;
        e.nEndR += nShift;
        if (e.iElemChild) {
            i = e.iElemChild;
            continue;
        }
        while (!m_aPos[i].iElemNext) {
            i = m_aPos[i].iElemParent;
            if (i == iStop)
                return;
        }
        i = m_aPos[i].iElemNext;
    }
}

// ---------------------------------------------------------------- escaping

QString CMarkup::EscapeText(QStringView text, bool bAttribute)
{
    const qsizetype n = text.size();
    qsizetype nCapacity = n + n / kEscapeSlackDivisor + kEscapeSlack;
    QString out(nCapacity, Qt::Uninitialized);
    char16_t *p = reinterpret_cast<char16_t *>(out.data());
    qsizetype w = 0;
    const auto put = [&](QStringView s) {
        for (QChar c : s)
            p[w++] = c.unicode();
    };
    for (QChar qc : text) {
        if (nCapacity - w < kEscapeMinFree) {
            nCapacity *= 2;
            out.resize(nCapacity);
            p = reinterpret_cast<char16_t *>(out.data());
        }
        switch (qc.unicode()) {
        case u'<':
            put(u"&lt;");
            break;
        case u'&':
            put(u"&amp;");
            break;
        case u'>':
            put(u"&gt;");
            break;
        case u'\'':
            bAttribute ? put(u"&apos;") : void(p[w++] = u'\'');
            break;
        case u'"':
            bAttribute ? put(u"&quot;") : void(p[w++] = u'"');
            break;
        default:
            p[w++] = qc.unicode();
            break;
        }
    }
    out.truncate(w);
    return out;
}

namespace {

// Where the first "&" of the text stands, or its size. Most values are short:
// a plain loop beats the vector search; an element's text takes the vector
// search of this file, inline, where it fits its positions.
qsizetype FirstAmpersand(QStringView text)
{
    if (text.size() <= kShortScan)
        return std::find(text.begin(), text.end(), u'&') - text.begin();
    if (text.size() <= kMaxTextLength)
        return FindUnit(text.utf16(), 0, int(text.size()), u'&');
    const qsizetype nAmp = text.indexOf(u'&');
    return nAmp < 0 ? text.size() : nAmp;
}

// The character a named reference stands for and the length of its name,
// r pointing behind the "&" with n characters left; a "&" and 0 when no
// named reference starts there. Only the five named ones are known.
std::pair<char16_t, qsizetype> NamedReference(const char16_t *r, qsizetype n)
{
    const auto is = [&](QStringView name) { return n >= name.size() && std::equal(name.begin(), name.end(), r); };
    if (n > 0) {
        switch (r[0]) {
        case u'l':
            if (is(u"lt;"))
                return {u'<', 3};
            break;
        case u'g':
            if (is(u"gt;"))
                return {u'>', 3};
            break;
        case u'a':
            if (is(u"amp;"))
                return {u'&', 4};
            if (is(u"apos;"))
                return {u'\'', 5};
            break;
        case u'q':
            if (is(u"quot;"))
                return {u'"', 5};
            break;
        default:
            break;
        }
    }
    return {u'&', 0};
}

// The text with its named references decoded, written to w (room for the
// text's size: a reference only shortens it); its length. nAmp is where the
// first "&" stands. The runs between references are copied whole: message
// texts hold a reference every few words.
qsizetype Unescape(QStringView text, qsizetype nAmp, char16_t *w)
{
    const char16_t *p = text.utf16();
    const char16_t *const end = p + text.size();
    w = std::copy_n(p, nAmp, w);
    const char16_t *const start = w - nAmp;
    for (const char16_t *amp = p + nAmp; amp < end;) {
        const auto [decoded, nName] = NamedReference(amp + 1, end - amp - 1);
        *w++ = decoded;
        const char16_t *const run = amp + 1 + nName;
        amp = std::find(run, end, u'&');
        w = std::copy(run, amp, w);
    }
    return w - start;
}

} // namespace

QString CMarkup::UnescapeText(QStringView text)
{
    const qsizetype nAmp = FirstAmpersand(text);
    if (nAmp == text.size())
        return text.toString();
    QString out(text.size(), Qt::Uninitialized);
    out.truncate(Unescape(text, nAmp, reinterpret_cast<char16_t *>(out.data())));
    return out;
}

void CMarkup::UnescapeText(QStringView text, QString &out)
{
    if (!out.isDetached() || out.capacity() < text.size()) {
        out = UnescapeText(text);
        return;
    }
    out.resize(text.size()); // in place
    char16_t *w = reinterpret_cast<char16_t *>(out.data());
    const qsizetype nAmp = FirstAmpersand(text);
    if (nAmp == text.size()) {
        std::copy_n(text.utf16(), text.size(), w);
        return;
    }
    out.truncate(Unescape(text, nAmp, w));
}

} // namespace COM_TXT
