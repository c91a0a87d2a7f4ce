// The one XML document class: the whole document as one UTF-16 text plus an
// index of element positions; reading walks the index, writing edits the text
// in place and shifts the index, so a built request is exactly the edited text.
#pragma once

#include <QAnyStringView>
#include <QString>
#include <QStringView>
#include <initializer_list>
#include <vector>

namespace COM_TXT {

class CMarkup
{
public:
    // One indexed element; positions are UTF-16 indexes into the document text.
    // Record 0 stands for the document itself (its first child is the root).
    struct ElemPos
    {
        int nStartL = 0;     // "<" that opens the start tag
        int nStartR = 0;     // ">" that closes the start tag
        int nEndL = 0;       // "<" of the end tag; the "/" of an empty element
        int nEndR = 0;       // ">" of the end tag; nStartR for an empty element
        int nReserved = 0;   // always 0
        int iElemParent = 0; // record of the parent, 0 = the document
        int iElemChild = 0;  // record of the first child, 0 = none
        int iElemNext = 0;   // record of the next sibling, 0 = none
    };

    CMarkup();
    explicit CMarkup(const QString &text);
    CMarkup(const CMarkup &other) = default;
    CMarkup &operator=(const CMarkup &other) = default;
    virtual ~CMarkup();

    // True when the text holds a well-formed root element; the text is kept
    // either way.
    bool SetDocument(const QString &text);
    QString GetDocument() const { return m_strDoc; }

    // A null or empty name matches any element.
    bool FindElement(QAnyStringView name = {});
    int FindElementAt(int parent, int from, QAnyStringView name) const;
    QString GetTagName() const;
    bool IntoElement();
    bool OutOfElement();

    QString GetElementData() const;
    // The same into text, in the room it already has when that is its own
    // and large enough: a reader filling the same record from every document.
    void GetElementData(QString &text) const;
    QString GetAttribute(QAnyStringView name) const;
    // The same value without a copy: a view into the text, or into an
    // unescaped copy kept with the document when the value holds a "&".
    // Valid until the document is set or edited.
    QStringView GetAttributeView(QAnyStringView name) const;
    // A fixed list of at most kMaxNames attribute names read together, sorted
    // once by length and first letter (a static beside its reader), so that
    // reading them is one walk of the start tag with a table look-up per
    // attribute.
    class CAttributeNames
    {
    public:
        static constexpr qsizetype kMaxNames = 64; // one bit each in a 64-bit mask

        CAttributeNames(std::initializer_list<QLatin1StringView> names);
        qsizetype size() const { return m_nNames; }
        QLatin1StringView Name(qsizetype i) const { return m_names[i]; }

    private:
        friend class CMarkup;
        // Tokens are sorted into these by length (the last one: that long or
        // longer) and by their first character folded to as many values.
        static constexpr int kBuckets = 64;

        QLatin1StringView m_names[kMaxNames];
        // The names widened to UTF-16 once, each at m_wideAt[k]: a token is
        // compared with its name four units at a step.
        std::vector<char16_t> m_wide;
        qsizetype m_wideAt[kMaxNames] = {};
        qsizetype m_nNames = 0;
        // The first and the last four units of a name four to eight units
        // long, as a token of its length is loaded to compare with it.
        quint64 m_head[kMaxNames] = {};
        quint64 m_tail[kMaxNames] = {};
        quint64 m_byLength[kBuckets] = {}; // names a token of that length may match
        quint64 m_byFirst[kBuckets] = {};  // names starting with that character
        quint64 m_matchable = 0;           // names some token can match at all
    };

    // Several attributes of the current element in one walk of its start tag:
    // values[i] becomes what GetAttributeView(names[i]) gives, with the same
    // validity. For readers that fill a record from most of a tag.
    void GetAttributeViews(const CAttributeNames &names, QStringView *values) const;
    // The same, sorting the names on every call: a list read often is kept sorted.
    void GetAttributeViews(std::initializer_list<QLatin1StringView> names, QStringView *values) const;
    // The current element's name as it stands in the text; same validity.
    QStringView GetTagNameView() const { return m_iPos ? TagNameAt(m_iPos) : QStringView(); }

    bool AddElement(QAnyStringView name, QAnyStringView value = {});
    bool InsertElement(QAnyStringView name, QAnyStringView value);
    bool SetAttribute(QAnyStringView name, QAnyStringView value);
    bool SetAttributeAt(int position, QAnyStringView name, QAnyStringView value);

    // Element text escapes "<", "&", ">"; attribute values also "'" and '"'.
    static QString EscapeText(QStringView text, bool bAttribute);
    // Only the five named references are decoded; any other "&" stays.
    static QString UnescapeText(QStringView text);
    // The same into out, in the room it already has when that is its own and
    // large enough.
    static void UnescapeText(QStringView text, QString &out);

protected:
    // Scan state of the tokenizer; the token is nL..nR inclusive.
    struct MarkupToken
    {
        int nL = 0;
        int nR = -1;
        int nNext = 0;
        QStringView strDoc;
        bool bIsString = false;

        QStringView Text() const { return nR >= nL ? strDoc.sliced(nL, nR - nL + 1) : QStringView(); }
        bool Is(char16_t c) const { return !bIsString && nL == nR && strDoc[nL] == c; }
    };

    static bool ScanToken(MarkupToken &token);
    // A blank or one of < > = \\ / ? ! ends a name token and is a token alone.
    // All of them but "\\" lie below "@": one bit each in a 64-bit mask, so
    // that a name is scanned with a shift and a test per character.
    static constexpr quint64 kDelimitersBelow64 = (quint64(1) << u' ') | (quint64(1) << u'\t') | (quint64(1) << u'\n')
                                                  | (quint64(1) << u'\r') | (quint64(1) << u'<') | (quint64(1) << u'>')
                                                  | (quint64(1) << u'=') | (quint64(1) << u'/') | (quint64(1) << u'?')
                                                  | (quint64(1) << u'!');
    static constexpr quint64 kBlanks =
        (quint64(1) << u' ') | (quint64(1) << u'\t') | (quint64(1) << u'\n') | (quint64(1) << u'\r');
    static constexpr char16_t kMaskUnits = 64; // units the masks above cover
    static constexpr bool IsDelimiter(char16_t c)
    {
        return c < kMaskUnits ? ((kDelimitersBelow64 >> c) & 1) != 0 : c == u'\\';
    }
    static constexpr bool IsBlankUnit(char16_t c) { return c < kMaskUnits && ((kBlanks >> c) & 1) != 0; }
    // The first delimiter of p from `from` on (up to n), n when none: where a
    // name that goes on to `from` ends.
    static int DelimiterFrom(const char16_t *p, int from, int n);
    static bool MatchName(QStringView token, QStringView name);
    // The same rule for an 8-bit ASCII name, without widening it first.
    static bool MatchName(QStringView token, QLatin1StringView name);
    // Out of line: the usual attribute is settled before it is needed.
    Q_NEVER_INLINE static quint64 MatchCandidates(const CAttributeNames &names, quint64 candidates, QStringView token);

    int ParseDocument();
    // The next node at the level of iParent from its nEndL on (which it
    // moves there): the "<" it starts at, with bEndTag telling an end tag and
    // token the name of any other; -1 on error.
    int NextNode(int iParent, MarkupToken &token, bool &bEndTag);
    bool ParseEndTag(int iPos, QStringView strName);
    bool SkipNode(int &nPos) const;
    int TakeRecord();
    QStringView TagNameAt(int iPos) const;
    bool FindAttribute(int iPos, QStringView strName, MarkupToken &value) const;
    bool FindAttribute(int iPos, QAnyStringView name, MarkupToken &value) const;
    // The value as it stands when it holds no "&", else an unescaped copy kept with the document.
    QStringView UnescapedView(QStringView text) const;

    // One attribute name of a start tag: any plain token but "=" after the tag
    // name. Its value is the token two places on, when that one is quoted.
    struct TagAttribute
    {
        int nNameL = 0;
        int nNameR = -1;
        int nValueL = 0;
        int nValueR = -1;
        int nValueNext = 0;
        bool bValue = false;
        bool bAmp = false; // the value holds a "&"
        QStringView Name(QStringView doc) const { return doc.sliced(nNameL, nNameR - nNameL + 1); }
    };
    // The start tag of iPos, read once for all the attributes asked of it; kept
    // until the next element is asked or the text changes.
    const std::vector<TagAttribute> &TagAttributes(int iPos) const;
    template <class NameFn, class ValueFn, class DoneFn>
    void WalkStartTag(int iPos, NameFn onName, ValueFn onValue, DoneFn done) const;
    // WalkStartTag's usual tag: a name right behind "<" (at i) and attributes
    // of the form name="value" between blanks. False once the walk is over;
    // true where the general walk takes over, at i.
    template <class NameFn, class ValueFn, class DoneFn>
    bool WalkUsualTag(int &i, NameFn &onName, ValueFn &onValue, DoneFn &done) const;
    // The first attribute of that name when it has a value, else null; valid
    // as TagAttributes' list is.
    template <class Name>
    const TagAttribute *FindTagAttribute(int iPos, Name strName) const;
    template <class Name>
    bool FindAttributeAs(int iPos, Name strName, MarkupToken &value) const;
    bool IsEmptyElement(int iPos) const { return m_aPos[iPos].nStartR == m_aPos[iPos].nEndL + 1; }

    // One change of the text: nRemove characters at nPos replaced by
    // strInsert; a new element starts nElemOffset into strInsert.
    struct TextEdit
    {
        int nPos = 0;
        int nRemove = 0;
        int nElemOffset = 0;
        QString strInsert;

        int Shift() const { return int(strInsert.size()) - nRemove; }
    };

    TextEdit PlanOpenParent(int iParent, const QString &strElem) const;
    TextEdit PlanInsert(int iParent, const QString &strElem) const;
    bool ApplyEdit(const TextEdit &edit);
    void ReplaceText(int nPos, int nRemove, QStringView strInsert);
    void ShiftPositions(int iPos, int nShift);
    void ShiftSiblings(int iFirst, int nShift);
    void LinkElement(int iNew, int iParent, int iAfter);
    void SetCursor(int iParent, int iPos, int iChild);
    void ClearIndex();

    std::vector<ElemPos> m_aPos;
    QString m_strDoc;
    int m_iPosParent = 0;
    int m_iPos = 0;
    int m_iPosChild = 0;
    int m_iPosFree = 1;
    int m_nNodeType = 0;

private:
    mutable std::vector<TagAttribute> m_aTagAttributes;
    mutable int m_iTagAttributesPos = 0; // the element they belong to, 0 for none
    // Unescaped values handed out as views; each keeps its buffer when the
    // list grows. Dropped with the text they were read from.
    mutable std::vector<QString> m_aUnescaped;
};

// Inline: every read and the parser run on it, token after token.
inline bool CMarkup::ScanToken(MarkupToken &token)
{
    const char16_t *p = token.strDoc.utf16();
    const int n = int(token.strDoc.size());
    int i = token.nNext;
    while (i < n && IsBlankUnit(p[i]))
        ++i;
    token.bIsString = false;
    if (i >= n) {
        token.nL = token.nNext = n;
        token.nR = n - 1;
        return false;
    }
    const char16_t c = p[i];
    if (c == u'"' || c == u'\'') {
        // Attribute values are short: a plain loop beats a vector search call.
        token.bIsString = true;
        token.nL = i + 1;
        int j = i + 1;
        while (j < n && p[j] != c)
            ++j;
        token.nR = j - 1;
        token.nNext = j < n ? j + 1 : n;
        return true;
    }
    token.nL = i;
    int j = i + 1;
    if (!IsDelimiter(c)) {
        while (j < n && !IsDelimiter(p[j]))
            ++j;
    }
    token.nR = j - 1;
    token.nNext = j;
    return true;
}

} // namespace COM_TXT
