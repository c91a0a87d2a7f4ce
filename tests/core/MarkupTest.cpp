// The XML document class: exact bytes written, tolerant parsing, attribute and
// element reading, and the edited index staying equal to a fresh parse.
#include "core/Markup.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <functional>
#include <random>
#include <vector>

using COM_TXT::CMarkup;

// Readable failure output for texts.
void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// Reads the index the way a subclass (the protocol document) may.
class CMarkupProbe : public CMarkup
{
public:
    using CMarkup::CMarkup;

    // The four offsets of an element in the text and its depth. Top-level elements have depth 0.
    struct Node
    {
        int nStartL, nStartR, nEndL, nEndR, nDepth;
        // Compares all five members, which lets a test compare two whole indexes in one check.
        bool operator==(const Node &) const = default;
    };

    // Every indexed element in document order with its positions and depth.
    std::vector<Node> Walk() const
    {
        std::vector<Node> out;
        // Entry 0 of the index is no element but the holder of the top level, so the walk starts
        // at its first child.
        Walk(m_aPos[0].iElemChild, 0, out);
        return out;
    }
    // The cursor is a pair: the current element and the parent whose children are being visited. A
    // parent of 0 means the top level.
    int Current() const { return m_iPos; }
    int Parent() const { return m_iPosParent; }

private:
    // Siblings are followed by the loop and children by recursion, so an element comes before its
    // children. Index 0 ends a chain. The recursion goes as deep as the nesting, which the parser
    // limits to 256.
    void Walk(int i, int nDepth, std::vector<Node> &out) const
    {
        for (; i; i = m_aPos[i].iElemNext) {
            const ElemPos &e = m_aPos[i];
            out.push_back({e.nStartL, e.nStartR, e.nEndL, e.nEndR, nDepth});
            Walk(e.iElemChild, nDepth + 1, out);
        }
    }
};

// Nested(2) gives "<a><a></a></a>".
QString Nested(int nDepth)
{
    return u"<a>"_qs.repeated(nDepth) + u"</a>"_qs.repeated(nDepth);
}

// ------------------------------------------------------------ writing

struct WriteCase
{
    // The name becomes part of the test's name, so it may hold letters, digits and underscores
    // only and must not occur twice.
    const char *name;
    std::function<void(CMarkup &)> build;
    const char16_t *expected;
};

// The line breaks follow two rules. The first child of an empty element puts a line break after
// the parent's start tag, and an element with a value ends with one. An element without a value
// adds none, so "<LOGIN .../></USER></XML>" runs together while "<VER>" stands on a line of its
// own.
const WriteCase kWriteCases[] = {
    {"LoginRequest",
     [](CMarkup &x) {
         // AddElement makes the new element current, and IntoElement then makes it the parent of
         // what is added next. Without that step the next call would try to add a second root and
         // be refused.
         x.AddElement("XML");
         x.IntoElement();
         x.AddElement("VER", "20150915");
         x.AddElement("USER");
         x.IntoElement();
         x.AddElement("LOGIN");
         x.SetAttribute("ID", "a&b");
         x.SetAttribute("DOMAIN", "it's");
     },
     u"<XML>\r\n<VER>20150915</VER>\r\n<USER>\r\n<LOGIN ID=\"a&amp;b\" DOMAIN=\"it&apos;s\"/></USER></XML>"},
    {"ValuedChild",
     [](CMarkup &x) {
         // The attribute is set after the value was written, so it must be inserted into the start
         // tag and the text behind it has to move.
         x.AddElement("CHAT");
         x.IntoElement();
         x.AddElement("MSG", "hi <b>");
         x.SetAttribute("ROOMKEY", "1");
     },
     u"<CHAT>\r\n<MSG ROOMKEY=\"1\">hi &lt;b&gt;</MSG>\r\n</CHAT>"},
    {"EmptySiblingsAdjacent",
     [](CMarkup &x) {
         // There is no IntoElement between the two ROOM calls, so they become siblings. Each
         // SetAttribute works on the one just added.
         x.AddElement("P");
         x.IntoElement();
         x.AddElement("ROOM");
         x.SetAttribute("WHO", "k1");
         x.AddElement("ROOM");
         x.SetAttribute("WHO", "k2");
     },
     u"<P>\r\n<ROOM WHO=\"k1\"/><ROOM WHO=\"k2\"/></P>"},
    {"ValuedRoot", [](CMarkup &x) { x.AddElement("R", "v"); }, u"<R>v</R>\r\n"},
    {"TimeCardRequest",
     [](CMarkup &x) {
         x.AddElement("XML");
         x.IntoElement();
         x.AddElement("VER", "20150915");
         x.AddElement("ALARM");
         x.IntoElement();
         x.AddElement("TIMECARD");
     },
     u"<XML>\r\n<VER>20150915</VER>\r\n<ALARM>\r\n<TIMECARD/></ALARM></XML>"},
    {"ValuedSiblingsEachEndWithCrLf",
     [](CMarkup &x) {
         // A and B have values and end with a line break. C has none, so the end tag of L follows
         // it directly.
         x.AddElement("L");
         x.IntoElement();
         x.AddElement("A", "1");
         x.AddElement("B", "2");
         x.AddElement("C");
     },
     u"<L>\r\n<A>1</A>\r\n<B>2</B>\r\n<C/></L>"},
    {"AttributesInOrderSetAndReplaced",
     [](CMarkup &x) {
         // Setting b again replaces its value where it stands: b stays before a, and a moves by
         // the two extra characters.
         x.AddElement("R", "t");
         x.SetAttribute("b", "1");
         x.SetAttribute("a", "2");
         x.SetAttribute("b", "333");
     },
     u"<R b=\"333\" a=\"2\">t</R>\r\n"},
    {"ElementTextEscapesOnlyLtAmpGt", [](CMarkup &x) { x.AddElement("R", u"'\"<&>\r\n\u00e9\uac00"); },
     u"<R>'\"&lt;&amp;&gt;\r\n\u00e9\uac00</R>\r\n"},
    {"AttributeEscapesFive",
     [](CMarkup &x) {
         // All five special characters are escaped in an attribute, while element text in the case
         // before leaves both quotes as they are. Line breaks go in raw in either place.
         x.AddElement("R");
         x.SetAttribute("v", u"<&>'\"\u00e9 \r\n");
     },
     u"<R v=\"&lt;&amp;&gt;&apos;&quot;\u00e9 \r\n\"/>"},
    {"AddAfterCurrentBeforeLaterSibling",
     [](CMarkup &x) {
         // The new element goes right after the current one. A is current, so B lands between A
         // and C rather than at the end.
         x.SetDocument(u"<R>\r\n<A/><C/></R>"_qs);
         x.FindElement();
         x.IntoElement();
         x.FindElement("A");
         x.AddElement("B", "x");
     },
     u"<R>\r\n<A/><B>x</B>\r\n<C/></R>"},
    {"OutOfElementThenNextSibling",
     [](CMarkup &x) {
         // OutOfElement makes S current again, so U is added after S as its sibling and not inside
         // it.
         x.AddElement("R");
         x.IntoElement();
         x.AddElement("S");
         x.IntoElement();
         x.AddElement("T", "1");
         x.OutOfElement();
         x.AddElement("U");
     },
     u"<R>\r\n<S>\r\n<T>1</T>\r\n</S><U/></R>"},
};

class MarkupWrite : public ::testing::TestWithParam<WriteCase>
{};

TEST_P(MarkupWrite, WritesExactText)
{
    CMarkupProbe x;
    // An empty text holds no element, so SetDocument returns false. The object is still ready to
    // be written to.
    ASSERT_FALSE(x.SetDocument(QString()));
    GetParam().build(x);
    const QString expected = QString::fromUtf16(GetParam().expected);
    EXPECT_EQ(x.GetDocument(), expected);
    // The text written is also a document whose parse gives the same index.
    CMarkupProbe fresh;
    // This holds the written offsets to account: the writer shifts them by hand on every edit, and
    // a wrong shift would leave the text right but the index wrong.
    ASSERT_TRUE(fresh.SetDocument(x.GetDocument()));
    EXPECT_EQ(fresh.Walk(), x.Walk());
}

INSTANTIATE_TEST_SUITE_P(Markup, MarkupWrite, ::testing::ValuesIn(kWriteCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Markup, ParsedElementsGainChildrenWithLineBreaks)
{
    struct Case
    {
        const char16_t *doc, *expected;
    };
    // An element without content gets the line break before its first child, and "<P/>" is opened
    // into a pair of tags. If there is content already, the child goes straight before the end tag
    // with no break added: "text" becomes "text<C/>".
    const Case cases[] = {
        {u"<P></P>", u"<P>\r\n<C/></P>"},
        {u"<P/>", u"<P>\r\n<C/></P>"},
        {u"<P x='1' />", u"<P x='1' >\r\n<C/></P>"},
        {u"<P>\r\n  <A/>\r\n  </P>", u"<P>\r\n  <A/>\r\n  <C/></P>"},
        {u"<P>text</P>", u"<P>text<C/></P>"},
    };
    for (const Case &c : cases) {
        CMarkupProbe x;
        ASSERT_TRUE(x.SetDocument(QString::fromUtf16(c.doc)));
        ASSERT_TRUE(x.FindElement());
        // Going in selects no child. AddElement then appends at the end of the parent, which is
        // why C comes after A in the fourth case.
        ASSERT_TRUE(x.IntoElement());
        ASSERT_TRUE(x.AddElement("C"));
        EXPECT_EQ(x.GetDocument(), QString::fromUtf16(c.expected)) << QString::fromUtf16(c.doc).toStdString();
        CMarkupProbe fresh(x.GetDocument());
        EXPECT_EQ(fresh.Walk(), x.Walk());
    }
}

TEST(Markup, SecondRootIsRefusedWithoutChange)
{
    CMarkup x;
    ASSERT_TRUE(x.AddElement("R", "v"));
    EXPECT_FALSE(x.AddElement("S"));
    EXPECT_EQ(x.GetDocument(), u"<R>v</R>\r\n");
    // A parsed document has no current element at first. The second root must be refused here too,
    // not only right after the first was added.
    CMarkup parsed(u"<R/>"_qs);
    EXPECT_FALSE(parsed.AddElement("S"));
    EXPECT_EQ(parsed.GetDocument(), u"<R/>");
}

TEST(Markup, EmptyOrNullTextGivesEmptyDocumentThatTakesARoot)
{
    // A null string and an empty one are different states of QString but must behave alike here.
    for (const QString &text : {QString(), QString(u""_qs)}) {
        CMarkup x;
        EXPECT_FALSE(x.SetDocument(text));
        EXPECT_FALSE(x.FindElement());
        EXPECT_TRUE(x.AddElement("R"));
        EXPECT_EQ(x.GetDocument(), u"<R/>");
    }
}

TEST(Markup, TakesNamesAndValuesInEveryStringForm)
{
    const QByteArray longAscii(100, 'y');
    CMarkup x;
    ASSERT_TRUE(x.AddElement(QLatin1StringView("R"), u8"\u00e9\uac00 <"));
    ASSERT_TRUE(x.SetAttribute(u"a", longAscii));
    // The type of the argument decides how its bytes are read: in a Latin-1 view the byte E9 is
    // one letter, while the three bytes of the plain character string on the next line are read as
    // UTF-8 and make one syllable.
    ASSERT_TRUE(x.SetAttribute(QString(u"b"_qs), QLatin1StringView("\xe9")));
    ASSERT_TRUE(x.SetAttribute(u8"\uc774\ub984", "\xea\xb0\x80"));
    EXPECT_EQ(x.GetDocument(), u"<R a=\""_qs + QString::fromLatin1(longAscii)
                                   + u"\" b=\"\u00e9\" \uc774\ub984=\"\uac00\">\u00e9\uac00 &lt;</R>\r\n"_qs);
    EXPECT_EQ(x.GetAttribute(u8"\uc774\ub984"), u"\uac00");
    EXPECT_EQ(x.GetAttribute(QLatin1StringView("a")), QString::fromLatin1(longAscii));
}

TEST(Markup, WritingNeedsACurrentElementAndAName)
{
    CMarkup x;
    // No element exists yet, so there is nothing to set an attribute on or to go into.
    EXPECT_FALSE(x.SetAttribute("a", "1"));
    EXPECT_FALSE(x.IntoElement());
    EXPECT_FALSE(x.AddElement(""));
    EXPECT_FALSE(x.AddElement(nullptr));
    ASSERT_TRUE(x.AddElement("R"));
    EXPECT_FALSE(x.SetAttribute("", "1"));
    // Position 0 is the holder of the top level and has no start tag, and 99 lies outside the
    // index. Both must be refused before the text is touched.
    EXPECT_FALSE(x.SetAttributeAt(0, "a", "1"));
    EXPECT_FALSE(x.SetAttributeAt(99, "a", "1"));
    EXPECT_EQ(x.GetDocument(), u"<R/>");
}

// ------------------------------------------------------------ parsing

struct ParseCase
{
    // If the document is refused, the root is the empty text, since nothing becomes current.
    const char16_t *doc;
    bool bWellFormed;
    const char16_t *root;
};

class MarkupParse : public ::testing::TestWithParam<ParseCase>
{};

TEST_P(MarkupParse, AcceptsOrRefuses)
{
    const ParseCase &c = GetParam();
    const QString doc = QString::fromUtf16(c.doc);
    CMarkup x;
    EXPECT_EQ(x.SetDocument(doc), c.bWellFormed);
    // The text is kept as given even when it is refused. Only the index stays empty.
    EXPECT_EQ(x.GetDocument(), doc);
    EXPECT_EQ(x.FindElement(), c.bWellFormed);
    EXPECT_EQ(x.GetTagName(), QString::fromUtf16(c.root));
    EXPECT_FALSE(x.FindElement()); // only the root is indexed at the top level
}

// Text around the root and further top-level elements are passed over, so "tail<S/>" does no harm.
// End tags may hold blanks but must match in case. Start tags end at the first ">", even inside
// quotes: "<R\tx='>'>" is a start tag followed by text with no end tag, and so is refused. A
// comment, CDATA section or declaration is known only when its sign follows "<" directly.
const ParseCase kParseCases[] = {
    {u"abc<R a='1'>x</R>tail<S/>", true, u"R"},
    {u"<?xml version=\"1.0\"?>\r\n<!DOCTYPE R [ <!ENTITY e 'x>'> ]>\r\n<!-- c --><R/>", true, u"R"},
    {u"<!DOCTYPE R><R/>", true, u"R"},
    {u"<R><!-- a --><S/><!-- b --><?pi x?></R>", true, u"R"},
    {u"<R><![CDATA[</R>]]></R>", true, u"R"},
    {u"<R></ R >", true, u"R"},
    {u"<R>a & b > c</R>", true, u"R"},
    {u"<R\tx='>'>", false, u""}, // the start tag ends at the first ">"
    {u"<R x=\"1\"/>", true, u"R"},
    {u"<R x='/>'></R>", true, u"R"},
    {u"<R><!-- x</R>", false, u""},
    {u"<R></r>", false, u""},
    {u"<R><S></R>", false, u""},
    {u"<R></>", false, u""},
    {u"<R></R", false, u""},
    {u"<R>", false, u""},
    {u"<R", false, u""},
    {u"<", false, u""},
    {u"<?", false, u""},
    {u"<!x", false, u""},
    {u"<?xml", false, u""},
    {u"</R>", false, u""},
    {u"<'R'/>", false, u""},
    {u"text only", false, u""},
    {u"< ?xml?><R/>", false, u""},
    {u"<R>< !-- x --></R>", false, u""},
    {u"<R><!DOCTYPE [ ></R>", false, u""},
};

INSTANTIATE_TEST_SUITE_P(Markup, MarkupParse, ::testing::ValuesIn(kParseCases));

TEST(Markup, NestingIsLimitedTo256Levels)
{
    CMarkupProbe x;
    EXPECT_TRUE(x.SetDocument(Nested(256)));
    // Depth counts from 0, so the innermost of 256 elements has depth 255. One more level refuses
    // the whole document and leaves no part of it in the index.
    EXPECT_EQ(x.Walk().back().nDepth, 255);
    EXPECT_FALSE(x.SetDocument(Nested(257)));
    EXPECT_TRUE(x.Walk().empty());
    // Far deeper input is refused the same way, without exhausting the stack.
    EXPECT_FALSE(x.SetDocument(u"<a>"_qs.repeated(1000000)));
}

TEST(Markup, FailedParseKeepsTextAndCapacityForTheNext)
{
    CMarkup x;
    ASSERT_TRUE(x.SetDocument(u"<R><S/></R>"_qs));
    ASSERT_TRUE(x.FindElement("R"));
    // The cursor pointed into the old index when this parse failed. It must be reset with the
    // index, or GetTagName would read an element that is gone.
    EXPECT_FALSE(x.SetDocument(u"<R><S></R>"_qs));
    EXPECT_FALSE(x.FindElement());
    EXPECT_EQ(x.GetTagName(), QString());
    EXPECT_TRUE(x.SetDocument(u"<T/>"_qs));
    EXPECT_TRUE(x.FindElement("T"));
}

TEST(Markup, NavigatesTheIndex)
{
    CMarkupProbe x(u"<XML><VER>1</VER><USER><ITEM K='1'/><DIR K='2'/><ITEM K='3'/></USER></XML>"_qs);
    EXPECT_FALSE(x.OutOfElement());
    // A null name matches any element.
    ASSERT_TRUE(x.FindElement(nullptr));
    EXPECT_EQ(x.GetTagName(), u"XML");
    ASSERT_TRUE(x.IntoElement());
    // The search covers the children of the current parent only. The ITEM elements lie one level
    // deeper, inside USER.
    EXPECT_FALSE(x.FindElement("ITEM")); // not at this level
    ASSERT_TRUE(x.FindElement("USER"));
    ASSERT_TRUE(x.IntoElement());
    QStringList keys;
    // Each find starts after the current element, so the loop visits every ITEM once and passes
    // over DIR. This gives the keys 1 and 3.
    while (x.FindElement("ITEM"))
        keys << x.GetAttribute("K");
    EXPECT_EQ(keys, QStringList({"1", "3"}));
    const int last = x.Current();
    EXPECT_FALSE(x.FindElement("ITEM"));
    EXPECT_EQ(x.Current(), last); // a failed find leaves the cursor
    ASSERT_TRUE(x.OutOfElement());
    EXPECT_EQ(x.GetTagName(), u"USER");
    // Back inside, the search resumes after the child that was current.
    ASSERT_TRUE(x.IntoElement());
    EXPECT_FALSE(x.FindElement());
    ASSERT_TRUE(x.OutOfElement());
    // The first step out reaches USER and this one XML, whose parent is the top level. There is
    // nothing further to leave, so the last call is refused.
    ASSERT_TRUE(x.OutOfElement());
    EXPECT_EQ(x.GetTagName(), u"XML");
    EXPECT_EQ(x.Parent(), 0);
    EXPECT_FALSE(x.OutOfElement());
}

TEST(Markup, NameRuleLetsATrailingBlankFindTheName)
{
    CMarkup x(u"<update version='2' filesize='300'><x/></update>"_qs);
    // The name asked for ends at the blank, so "update " finds "update". A "=" or "[" ends it in
    // the same way, but a dot does not.
    ASSERT_TRUE(x.FindElement("update "));
    EXPECT_EQ(x.GetAttribute("filesize "), u"300");
    // A name must match as a whole: neither the beginning of a stored name nor a longer one finds
    // it.
    EXPECT_EQ(x.GetAttribute("file"), QString());
    EXPECT_EQ(x.GetAttribute("filesizes"), QString());
    EXPECT_EQ(x.GetAttribute("filesize=x"), u"300");
    EXPECT_EQ(x.GetAttribute("filesize[0]"), u"300");
    EXPECT_EQ(x.GetAttribute("filesize.x"), QString());
    CMarkup y(u"<updater/>"_qs);
    EXPECT_FALSE(y.FindElement("update"));
    EXPECT_FALSE(y.FindElement("updaters"));
}

TEST(Markup, CopyOwnsItsTextIndexAndCursor)
{
    CMarkup x(u"<R><A/><B/></R>"_qs);
    ASSERT_TRUE(x.FindElement());
    ASSERT_TRUE(x.IntoElement());
    ASSERT_TRUE(x.FindElement("A"));
    // The copy is taken while A is current and carries that cursor with it.
    CMarkup copy(x);
    ASSERT_TRUE(copy.SetAttribute("k", "1"));
    EXPECT_EQ(copy.GetDocument(), u"<R><A k=\"1\"/><B/></R>");
    EXPECT_EQ(x.GetDocument(), u"<R><A/><B/></R>");
    // The attribute moved B in the copy only. Each object must find B from its own index, starting
    // from its own cursor.
    EXPECT_TRUE(copy.FindElement("B"));
    EXPECT_TRUE(x.FindElement("B"));
    EXPECT_EQ(x.GetAttribute("k"), QString());
}

// ------------------------------------------------------------ reading

struct AttributeCase
{
    const char16_t *doc;
    const char *name;
    const char16_t *expected;
};

class MarkupAttribute : public ::testing::TestWithParam<AttributeCase>
{};

TEST_P(MarkupAttribute, ReadsQuotedValuesOnly)
{
    const AttributeCase &c = GetParam();
    CMarkup x(QString::fromUtf16(c.doc));
    ASSERT_TRUE(x.FindElement());
    EXPECT_EQ(x.GetAttribute(c.name), QString::fromUtf16(c.expected));
    EXPECT_EQ(x.GetAttributeView(c.name), QString::fromUtf16(c.expected));
    EXPECT_EQ(x.GetAttributeView(QString::fromLatin1(c.name)), QString::fromUtf16(c.expected));
    // The one-walk reader gives the same, whatever else is asked beside it.
    QStringView values[3];
    // The tested name stands between two others, and it may equal one of them, so answers must go
    // to the slots of their own names and a repeated name must fill both.
    x.GetAttributeViews({QLatin1StringView("b"), QLatin1StringView(c.name), QLatin1StringView("a")}, values);
    EXPECT_EQ(values[0], x.GetAttribute("b"));
    EXPECT_EQ(values[1], QString::fromUtf16(c.expected));
    EXPECT_EQ(values[2], x.GetAttribute("a"));
    // A list sorted once gives the same, with a name twice and an empty one.
    static const CMarkup::CAttributeNames kNames{QLatin1StringView("a"), QLatin1StringView(""),
                                                 QLatin1StringView("KEY "), QLatin1StringView("a"),
                                                 QLatin1StringView("b")};
    // The list is sorted inside for speed of lookup, but slot i still belongs to the name given at
    // place i.
    QStringView sorted[5];
    x.GetAttributeViews(kNames, sorted);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(sorted[i], x.GetAttribute(kNames.Name(i))) << i;
}

// The reader takes the name, skips one token and uses the next if it is quoted. In 'a b="1"' the
// tokens after a are b and "=", so a is empty; in 'a "x" "y"' the second is "y". The first
// occurrence of a name decides even when its value is unquoted, so "a=1 a='2'" gives nothing.
// Numeric references and those without a semicolon stay as they are.
const AttributeCase kAttributeCases[] = {
    {u"<R a=1/>", "a", u""},
    {u"<R a = 'x'/>", "a", u"x"},
    {u"<R a=\"it's\"/>", "a", u"it's"},
    {u"<R ab=\"1\" a=\"2\"/>", "a", u"2"},
    {u"<R a=\"&lt;&#65;&amp\"/>", "a", u"<&#65;&amp"},
    {u"<R a='&lt;&amp;&gt;&apos;&quot;&unknown;&'/>", "a", u"<&>'\"&unknown;&"},
    {u"<R a=''/>", "a", u""},
    {u"<R b=\"a\" a=\"3\"/>", "a", u"3"},
    {u"<R a=\"\u00e9\uac00\"/>", "a", u"\u00e9\uac00"},
    {u"<R a=\"1\"/>", "b", u""},
    {u"<R a=\"1\"/>", "", u""},
    {u"<R a=\"1\"/>", "R", u""},
    {u"<R x='1'><S a='2'/></R>", "a", u""},
    {u"<R a=1 a='2'/>", "a", u""},
    {u"<R\r\n\ta\r\n=\r\n\"v\"></R>", "a", u"v"},
    // The value is the token two places after the name, whatever stands between.
    {u"<R a \"x\" \"y\"/>", "a", u"y"},
    {u"<R a b 'z'/>", "a", u"z"},
    {u"<R b=\"1\" a=\"2&amp;3\" b=\"4\"/>", "b", u"1"},
    {u"<R a=\"1\" a=\"2\"/>", "a", u"1"},
    {u"<R \\=\"1\" a=\"2\"/>", "a", u"2"},
    {u"<R a=\"1\" / a=\"2\"/>", "a", u"1"},
    {u"<R x=\"1/>2\" a=\"3\"/>", "a", u"3"},
    {u"<R KEY=\"k\"/>", "KEY ", u"k"},
    {u"<R a b=\"1\"/>", "a", u""},
    {u"<R a b=\"1\"/>", "b", u"1"},
    {u"<R a=\"1\"b='2'/>", "b", u"2"},
    {u"<R b \"q\" a=\"2\"/>", "b", u""},
    {u"<R b=\"x\" a=\"&quot;\"/>", "a", u"\""},
    // A shorter name matches only where the asked name goes on with a blank, "=", "/" or "[".
    {u"<R FONT=\"1\" FONTSIZE=\"2\"/>", "FONTSIZE", u"2"},
    {u"<R ab=\"0\" a=\"1\"/>", "a b", u"1"},
    {u"<R a=\"1\"/>", "a[0]", u"1"},
    // A value whose closing quote never comes runs to the end of the text.
    {u"<R a=\"x&amp;/>", "a", u"x&/>"},
    {u"<R a=\"x/>", "a", u"x/>"},
};

INSTANTIATE_TEST_SUITE_P(Markup, MarkupAttribute, ::testing::ValuesIn(kAttributeCases));

TEST(Markup, ElementData)
{
    struct Case
    {
        const char16_t *doc, *expected;
    };
    // An element with child elements gives no text at all. CDATA counts only when nothing but
    // blanks stands before it, and its content comes back escaped: "a<b" is returned as "a&lt;b",
    // and text after the section is dropped. In other text the references are decoded, and
    // comments and later CDATA sections are returned as they stand.
    const Case cases[] = {
        {u"<R>a<S/>b</R>", u""},
        {u"<R/>", u""},
        {u"<R></R>", u""},
        {u"<R> <![CDATA[a<b]]></R>", u"a&lt;b"},
        {u"<R><![CDATA[x & <y> ]]></R>", u"x &amp; &lt;y&gt; "},
        {u"<R><![CDATA[]]></R>", u""},
        {u"<R>\r\n<![CDATA[a]]>tail</R>", u"a"},
        {u"<R>x<![CDATA[a]]></R>", u"x<![CDATA[a]]>"},
        {u"<R><!--c-->t</R>", u"<!--c-->t"},
        {u"<R> <!-- a longer comment -->t</R>", u" <!-- a longer comment -->t"},
        {u"<R>x &amp; y &lt;z&gt; &#65; &quot;</R>", u"x & y <z> &#65; \""},
        {u"<R>  two\r\nlines  </R>", u"  two\r\nlines  "},
    };
    for (const Case &c : cases) {
        CMarkup x(QString::fromUtf16(c.doc));
        EXPECT_EQ(x.GetElementData(), QString()); // no current element yet
        ASSERT_TRUE(x.FindElement());
        EXPECT_EQ(x.GetElementData(), QString::fromUtf16(c.expected)) << QString::fromUtf16(c.doc).toStdString();
    }
}

// Only the five named references are decoded, wherever they stand and
// however they are cut short; both forms of the call agree.
TEST(Markup, UnescapeTextDecodesTheNamedReferencesOnly)
{
    struct Case
    {
        const char16_t *text, *expected;
    };
    // The text is decoded in one pass and the result is not looked at again: "&amp;amp;" gives
    // "&amp;", not "&". The names are matched in lower case only, and a reference without its
    // semicolon stays.
    const Case cases[] = {
        {u"", u""},
        {u"plain", u"plain"},
        {u"&", u"&"},
        {u"a&", u"a&"},
        {u"&l", u"&l"},
        {u"&lt", u"&lt"},
        {u"&lt;", u"<"},
        {u"&gt;&lt;", u"><"},
        {u"&&amp;", u"&&"},
        {u"&amp;amp;", u"&amp;"},
        {u"&apos", u"&apos"},
        {u"&apos;&quot;", u"'\""},
        {u"&quot", u"&quot"},
        {u"&am;&ap;&qu;&#60;&LT;", u"&am;&ap;&qu;&#60;&LT;"},
        {u"x &amp; y &lt;z&gt; tail", u"x & y <z> tail"},
        // Longer than a short value, with references at both ends and cut at the end.
        {u"&lt;are we still on for 3 &amp; the report \uac00\r\n&gt;&amp",
         u"<are we still on for 3 & the report \uac00\r\n>&amp"},
        {u"a long text with no reference in it at all, well past a short value",
         u"a long text with no reference in it at all, well past a short value"},
    };
    for (const Case &c : cases) {
        const QString text = QString::fromUtf16(c.text);
        const QString expected = QString::fromUtf16(c.expected);
        EXPECT_EQ(CMarkup::UnescapeText(text), expected) << text.toStdString();
        // A buffer of its own with room: written in place.
        QString reused = u"old"_qs;
        // The target starts with other text, so the call must replace it and set the length anew.
        // The reserved room covers the result, since decoding can only shorten a text.
        reused.reserve(text.size() + 1);
        CMarkup::UnescapeText(text, reused);
        EXPECT_EQ(reused, expected) << text.toStdString();
    }
}

TEST(Markup, ReadsItsOwnWritingBack)
{
    // The last part already looks like a reference. It is written as "&amp;amp;", and reading it
    // back must undo exactly one level.
    const QString value = u"a<b>&'\"\r\n\u00e9 &amp;"_qs;
    CMarkup x;
    x.AddElement("R", value);
    x.SetAttribute("v", value);
    CMarkup y(x.GetDocument());
    ASSERT_TRUE(y.FindElement("R"));
    EXPECT_EQ(y.GetElementData(), value);
    EXPECT_EQ(y.GetAttribute("v"), value);
}

// ------------------------------------------------------------ SetAttribute

TEST(Markup, SetAttributeKeepsTheQuotesAndMovesWhatFollows)
{
    struct Case
    {
        // The path is "R" for the root itself, or else the name of a child of the root.
        const char16_t *doc;
        const char *path;
        const char16_t *value, *expected;
    };
    // An existing value keeps its kind of quotes, and a quote of that kind inside the new value is
    // escaped. A new attribute gets double quotes and a blank of its own in front, so "<S />" ends
    // up with two blanks.
    const Case cases[] = {
        {u"<R a='v'/>", "R", u"it's", u"<R a='it&apos;s'/>"},
        {u"<R a=\"v\"/>", "R", u"", u"<R a=\"\"/>"},
        {u"<R a=''/>", "R", u"x", u"<R a='x'/>"},
        {u"<R a = 'v' b='w'>t</R>", "R", u"longer", u"<R a = 'longer' b='w'>t</R>"},
        {u"<R><S a='1'><T/></S><U/></R>", "S", u"\"22\"", u"<R><S a='&quot;22&quot;'><T/></S><U/></R>"},
        {u"<R><S><T/></S><U/></R>", "S", u"n", u"<R><S a=\"n\"><T/></S><U/></R>"},
        {u"<R><S /><U/></R>", "S", u"n", u"<R><S  a=\"n\"/><U/></R>"},
    };
    for (const Case &c : cases) {
        CMarkupProbe x(QString::fromUtf16(c.doc));
        ASSERT_TRUE(x.FindElement());
        if (QString::fromLatin1(c.path) != u"R") {
            ASSERT_TRUE(x.IntoElement());
            ASSERT_TRUE(x.FindElement(c.path));
        }
        EXPECT_TRUE(x.SetAttribute("a", QString::fromUtf16(c.value)));
        EXPECT_EQ(x.GetDocument(), QString::fromUtf16(c.expected));
        EXPECT_EQ(x.GetAttribute("a"), QString::fromUtf16(c.value));
        // The new values are longer and shorter than the old ones, so everything behind them moves
        // in both directions. The index must have moved by the same amount.
        CMarkupProbe fresh(x.GetDocument());
        EXPECT_EQ(fresh.Walk(), x.Walk()) << QString::fromUtf16(c.doc).toStdString();
    }
}

TEST(Markup, SetAttributeRefusesAValueThatRunsPastTheStartTag)
{
    // Both parse (the start tag ends at the first ">"), but replacing the
    // value would cut through the index.
    for (const QString &doc : {u"<R a=\"x>y\"></R>"_qs, u"<R a=\"x></R>"_qs}) {
        // In the first text the start tag ends at the ">" after x, but the quoted value runs on to
        // y. The closing quote therefore lies outside the tag that the index knows.
        CMarkupProbe x(doc);
        ASSERT_TRUE(x.FindElement());
        EXPECT_FALSE(x.SetAttribute("a", "z"));
        EXPECT_EQ(x.GetDocument(), doc);
    }
}

// ------------------------------------------------------------ property

// Any sequence of edits leaves the index exactly as a fresh parse of the text.
class MarkupEditProperty : public ::testing::TestWithParam<int>
{};

TEST_P(MarkupEditProperty, EditedIndexEqualsFreshParse)
{
    // A and A1 begin alike, so a comparison that stops at the shorter name would pick the wrong
    // attribute or element.
    static const char *const kNames[] = {"A", "BB", "A1", "CCC", "D"};
    static const char16_t *const kValues[] = {
        u"", u"", u"x", u"it's", u"<a&b>", u"\"q\"", u"\r\n", u"\u00e9\uac00", u"long value here"};
    static const char16_t *const kSeeds[] = {
        u"",
        u"<R/>",
        u"<R></R>",
        u"<?xml version='1.0'?>\r\n<R a='1'>\r\n  <S b=\"2\">t</S>\r\n  <!-- c -->\r\n  <T/>\r\n</R>\r\ntail",
        u"<XML>\r\n<VER>20150915</VER>\r\n<USER>\r\n<LOGIN ID=\"x\"/></USER></XML>",
    };
    // The test's number seeds the generator, so a failing number can be run again to repeat its
    // edits.
    std::mt19937 rng(GetParam());
    // Gives a number from 0 to n - 1. n must not be 0.
    const auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    for (const char16_t *seed : kSeeds) {
        CMarkupProbe x;
        // The result is not checked, because the first seed text is empty and gives false.
        x.SetDocument(QString::fromUtf16(seed));
        std::string trace;
        for (int step = 0; step < 80; ++step) {
            switch (pick(6)) {
            case 0:
            case 1:
                trace += "A";
                // Results are ignored on purpose in all these steps. Many calls are refused, such
                // as a second root, and a refused call must leave text and index in agreement as
                // well.
                x.AddElement(kNames[pick(5)], QString::fromUtf16(kValues[pick(9)]));
                break;
            case 2:
                trace += "S";
                x.SetAttribute(kNames[pick(5)], QString::fromUtf16(kValues[pick(9)]));
                break;
            case 3:
                trace += "I";
                x.IntoElement();
                break;
            case 4:
                trace += "O";
                x.OutOfElement();
                break;
            default:
                trace += "F";
                // Half of the searches take any element and half ask for a name, which may not
                // exist. Moving the cursor changes where the next edit lands.
                x.FindElement(pick(2) ? nullptr : kNames[pick(5)]);
                break;
            }
            CMarkupProbe fresh(x.GetDocument());
            ASSERT_EQ(fresh.Walk(), x.Walk())
                << "seed text " << QString::fromUtf16(seed).toStdString() << " ops " << trace << "\n"
                << x.GetDocument().toStdString();
        }
    }
}

// The end of the range is excluded, so the numbers run from 1 to 40. With 5 seed texts and 80
// steps each this makes 16000 comparisons.
INSTANTIATE_TEST_SUITE_P(Markup, MarkupEditProperty, ::testing::Range(1, 41));

} // namespace

// Names are compared a word of four units at a time: at every length up to
// past four words, a name that differs in one unit, wherever it stands, is
// told from the one asked, for attributes and for end tags alike.
TEST(Markup, NamesOfEveryLengthAreComparedWhole)
{
    // With 22 letters the names reach past four words of four units, and every possible remainder
    // after the last full word occurs.
    const QByteArray kLetters = "ABCDEFGHIJKLMNOPQRSTUV";
    for (qsizetype nName = 1; nName <= kLetters.size(); ++nName) {
        const QByteArray name = kLetters.left(nName);
        for (qsizetype k = 0; k < nName; ++k) {
            QByteArray nearly = name;
            // The letters are all upper case, so the lower-case z makes the name differ at place k
            // and nowhere else.
            nearly[k] = 'z';
            // The similar name comes first with the value "no". A comparison that missed the
            // differing unit would stop there and give the wrong value.
            CMarkup x(QString::fromLatin1("<" + name + " " + nearly + "=\"no\" " + name + "=\"yes\"></" + name + ">"));
            ASSERT_TRUE(x.FindElement()) << nName << " " << k;
            // Alone, and beside the other name, of the same length and most
            // often the same first letter.
            QStringView value;
            x.GetAttributeViews({QLatin1StringView(name)}, &value);
            EXPECT_EQ(value, u"yes") << nName << " " << k;
            QStringView values[2];
            x.GetAttributeViews({QLatin1StringView(nearly), QLatin1StringView(name)}, values);
            EXPECT_EQ(values[0], u"no") << nName << " " << k;
            EXPECT_EQ(values[1], u"yes") << nName << " " << k;
            EXPECT_EQ(x.GetAttributeView(QLatin1StringView(name)), u"yes") << nName << " " << k;
            EXPECT_EQ(x.GetAttributeView(QLatin1StringView(nearly)), u"no") << nName << " " << k;
            // The end tag differs in one unit, so the document must be refused. For a name of five
            // letters and k = 4, the difference lies outside the first word.
            EXPECT_FALSE(CMarkup().SetDocument(QString::fromLatin1("<" + name + "></" + nearly + ">")))
                << nName << " " << k;
        }
    }
}

// A value without a reference is read in place; values with references stay
// readable beside later reads.
TEST(Markup, AttributeViewsPointIntoTheTextOrAKeptCopy)
{
    const QString doc = QStringLiteral("<R a=\"plain\" b=\"x&amp;y\" c=\"&lt;\"/>");
    CMarkup x(doc);
    ASSERT_TRUE(x.FindElement());
    const QStringView a = x.GetAttributeView("a");
    const QStringView b = x.GetAttributeView("b");
    // Read while b is still held: both values need a decoded copy, and making the second must not
    // overwrite or move the first.
    const QStringView c = x.GetAttributeView(u"c");
    EXPECT_EQ(a, u"plain");
    // Compares addresses, not texts: the view must point into the document's own buffer, at the
    // place where the value stands.
    EXPECT_EQ(a.data(), x.GetDocument().constData() + doc.indexOf(u"plain"));
    EXPECT_EQ(b, u"x&y");
    EXPECT_EQ(c, u"<");
    EXPECT_EQ(x.GetTagNameView(), u"R");
    EXPECT_TRUE(x.GetAttributeView("missing").isNull());
    // An empty value reads as no value, as an absent one does.
    CMarkup empty(QStringLiteral("<R e=\"\" f='&amp;'/>"));
    ASSERT_TRUE(empty.FindElement());
    // Callers cannot tell an empty attribute from an absent one by the view, as both are null.
    EXPECT_TRUE(empty.GetAttributeView("e").isNull());
    EXPECT_EQ(empty.GetAttributeView("f"), u"&");
}

// Attributes read in any order, between elements and between edits, give the
// text's values of the moment: the first of a name, quoted values only.
TEST(Markup, AttributeReadsFollowTheCurrentElementAndEdits)
{
    CMarkup x(QStringLiteral("<R><A k=\"1\" n=\"x\" k=\"2\" bare=3 e=\"a&amp;b\"/><B k='9' n=\"y\"/></R>"));
    ASSERT_TRUE(x.FindElement());
    ASSERT_TRUE(x.IntoElement());
    ASSERT_TRUE(x.FindElement());
    // The order differs from the text and k is asked for twice, so a reader that only moves
    // forward, or keeps a place from the last read, would miss some. For k the first value, 1,
    // counts.
    const std::pair<const char *, const char *> reads[] = {{"n", "x"},   {"k", "1"},      {"e", "a&b"},
                                                           {"bare", ""}, {"missing", ""}, {"k", "1"}};
    for (const auto &[name, value] : reads)
        EXPECT_EQ(x.GetAttribute(name), QLatin1String(value)) << name;
    ASSERT_TRUE(x.SetAttribute("n", "longer value"));
    EXPECT_EQ(x.GetAttribute("n"), u"longer value");
    // The longer value before it has moved e in the text. A position remembered from the earlier
    // read would now point to the wrong place.
    EXPECT_EQ(x.GetAttribute("e"), u"a&b");
    ASSERT_TRUE(x.SetAttribute("z", "new"));
    EXPECT_EQ(x.GetAttribute("z"), u"new");
    // B has attributes with the same names as A, so a value kept from A would show up in the next
    // two checks.
    ASSERT_TRUE(x.FindElement());
    EXPECT_EQ(x.GetAttribute("k"), u"9");
    EXPECT_EQ(x.GetAttribute("n"), u"y");
    // A new text on the same object must also drop what was remembered about the old one, though
    // the name n occurs in both.
    ASSERT_TRUE(x.SetDocument(QStringLiteral("<R n=\"other\"/>")));
    ASSERT_TRUE(x.FindElement());
    EXPECT_EQ(x.GetAttribute("n"), u"other");
}
