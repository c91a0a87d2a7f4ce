#include "controls/OutsideHtml.h"

#include "controls/OutsideJudges.h"
#include "controls/OutsideResources.h"

#include <QHash>
#include <QMimeData>
#include <QSize>
#include <QTextBoundaryFinder>
#include <QUrl>

#include <algorithm>
#include <optional>
#include <utility>

namespace COM_CONTROL {

namespace {

using namespace OutsideJudges;
using OutsideResources::ViewPictureSize;

// Tags the engine knows and that only format: everything else is left out.
constexpr const char *kKeptTags[] = {
    "a",     "address", "b",     "big",   "blockquote", "br",     "center", "cite", "code", "dd",
    "dfn",   "div",     "dl",    "dt",    "em",         "font",   "h1",     "h2",   "h3",   "h4",
    "h5",    "h6",      "hr",    "i",     "img",        "kbd",    "li",     "nobr", "ol",   "p",
    "pre",   "s",       "samp",  "small", "span",       "strike", "strong", "sub",  "sup",  "table",
    "tbody", "td",      "tfoot", "th",    "thead",      "tr",     "tt",     "u",    "ul",   "var"};
// Kept tags that belong inside a table.
constexpr const char *kTableParts[] = {"tbody", "td", "tfoot", "th", "thead", "tr"};
// Kept tags that begin a new block (or line): a run of text ends at them.
constexpr const char *kBlockTags[] = {"address", "blockquote", "br",    "center", "dd",    "div", "dl",    "dt", "h1",
                                      "h2",      "h3",         "h4",    "h5",     "h6",    "hr",  "li",    "ol", "p",
                                      "pre",     "table",      "tbody", "td",     "tfoot", "th",  "thead", "tr", "ul"};
// Kept tags that stand alone.
constexpr const char *kVoidTags[] = {"br", "hr", "img"};
// Tags whose whole content goes with them: it is code, style or a world of its own.
constexpr const char *kDroppedWithContent[] = {"script",   "style", "title",  "textarea", "select",  "iframe",
                                               "object",   "embed", "applet", "noscript", "noembed", "noframes",
                                               "template", "svg",   "math",   "xmp",      "frameset"};
// Attributes of presentation, links and pictures; not "background" (a picture
// read at once) nor "title" (a tool tip, shown as markup when it looks like it).
constexpr const char *kKeptAttributes[] = {
    "align", "alt",   "bgcolor", "border", "cellpadding", "cellspacing", "class",  "color",   "colspan",
    "dir",   "face",  "height",  "href",   "id",          "name",        "nowrap", "rowspan", "size",
    "src",   "start", "style",   "type",   "valign",      "value",       "width"};
// Longest character reference the engine reads in text, between "&" and
// ";": a longer one it shows as written.
constexpr qsizetype kMaxTextReferenceChars = 8;
// Numbers the engine reads in text as the characters of the Windows Latin-1
// code page at those places, not as the characters they are.
constexpr uint kFirstCodePageNumber = 0x80;
constexpr uint kLastCodePageNumber = 0x9F;
// What a reference in text stands for when its runs are judged while the
// character the engine reads for it is not known here: a joiner, beside
// which no line breaks, so that no place to break is taken for one that may
// not be there; it counts as long as the reference is written.
constexpr char16_t kUnknownCharacter = u'\u2060';
// What the lines of a table's text are judged with: the narrowest a read
// view usually is, and the width of an average character in it, in pixels.
// A table of many columns gives each of its cells a share of the view; in
// a cell narrower than a character, every character is a line.
constexpr qint64 kJudgedViewPx = 600;
constexpr qint64 kJudgedCharPx = 7;

// A table judged to take too many lines, by its place among the body's
// tables, and the bounds the body had spent when it closed (kept whole).
struct CHeavyTable
{
    int ordinal = 0;
    int tagsAfter = 0;
    qint64 bodyCellsAfter = 0;
    int tablesAfter = 0;
    int imagesAfter = 0;
};

class CReducer
{
public:
    // The tables listed are written without their grid, and so is every table inside them.
    CReducer(const QString &html, EOutsideNewlines newlines, QList<CHeavyTable> flattened = {})
        : m_in(html), m_newlines(newlines), m_flattened(std::move(flattened))
    {}

    // The tables that would take the engine more lines than it may lay out:
    // the body is reduced again with these flattened. Each one spends in
    // the second reduction what it spent in the first, so that whatever
    // follows it is kept or left out as it was.
    const QList<CHeavyTable> &HeavyTables() const { return m_heavy; }

    // Whether the rest of the body was left out: a block that keeps its line
    // ends had more of them than the body may hold.
    bool IsCut() const { return m_bCut; }

    QString Run()
    {
        m_out.reserve(m_in.size());
        qsizetype pos = 0;
        while (pos < m_in.size()) {
            const qsizetype lt = m_in.indexOf(u'<', pos);
            const qsizetype textEnd = lt < 0 ? m_in.size() : lt;
            AppendText(QStringView(m_in).mid(pos, textEnd - pos));
            if (lt < 0 || m_bCut)
                break;
            pos = Markup(lt);
        }
        while (!m_open.isEmpty())
            Pop();
        EndRun();
        return Edited();
    }

private:
    struct COpen
    {
        QString name;
        bool kept;
        bool keepsLineEnds; // its text's line ends are lines (a "pre", or a white-space that keeps them)
    };
    struct CTag
    {
        QString name;
        QString attributes; // as they are written out, each with its leading blank
        bool selfClosed = false;
        int colspan = 1; // written out with the cell, once its place in the grid is known
        int rowspan = 1;
        // A picture's address as the engine reads it, and its width and
        // height in pixels, written out once the side not given is known.
        QString src;
        std::optional<int> width;
        std::optional<int> height;
        bool extentShare = false; // a side is given as a share of the width
        // Whether its style keeps the line ends of its text, where it says.
        std::optional<bool> styleKeepsLineEnds;
    };
    // One character of the open line as the engine reads it, and where it
    // was written: a reference is written as several, and read as one or two.
    struct CUnit
    {
        qsizetype from;
        qsizetype to;
        int weight; // what it counts in a run: a reference not known here, its length as written
    };
    // A change to the body as written, made once its lines are judged: an
    // invisible break put in at `at` (length 0), or `length` characters left out there.
    struct CEdit
    {
        qsizetype at;
        qsizetype length;
    };
    // What the engine will make of one open table: its grid so far and the
    // row being filled, so that its cells are counted as the engine places them.
    struct CTable
    {
        enum class ERow { None, Kept, Dropped };
        bool kept = false;
        ERow row = ERow::None;
        int rows = 0;
        int columns = 0;
        int column = 0;          // where the next cell of the open row starts looking
        QList<int> covered;      // for each column, the rows below the open one a cell above still spans
        QList<bool> taken;       // for each column, whether the open row's place is taken
        int ordinal = 0;         // its place among the body's tables
        int load = -1;           // its text's count in m_loads, when kept
        bool flattening = false; // written without its grid, or inside one that is
        qint64 Cells() const { return qint64(rows) * std::max(columns, 1); }
    };
    // The text of one kept table, counted to judge the lines it takes.
    struct CTableLoad
    {
        qint64 chars = 0; // in its own cells, not those of a table inside
        qint64 cells = 0;
        int columns = 1;
        int parent = -1; // the kept table it is in
    };

    // Whether the text written now keeps its line ends: the engine makes
    // each a line (each a paragraph of its own, as it lays them out).
    bool KeepsLineEnds() const { return !m_open.isEmpty() && m_open.last().keepsLineEnds; }

    // Text as written; with line ends as line breaks when asked, while tags
    // are left for them. In a block that keeps its line ends, each counts as
    // a tag too; past the tags left the body is cut there: its lines are no
    // longer lines when they run together.
    void AppendText(QStringView text)
    {
        const bool keepsLineEnds = KeepsLineEnds();
        if (m_newlines == EOutsideNewlines::AsLineBreaks || keepsLineEnds) {
            qsizetype from = 0;
            for (qsizetype at = text.indexOf(u'\n'); at >= 0; at = text.indexOf(u'\n', from)) {
                if (!HasRoom(true)) {
                    if (!keepsLineEnds)
                        break;
                    WriteText(text.mid(from, at - from));
                    m_bCut = true;
                    return;
                }
                if (m_newlines == EOutsideNewlines::AsLineBreaks) {
                    WriteText(text.mid(from, at - from));
                    CTag lineBreak;
                    lineBreak.name = QStringLiteral("br");
                    Open(lineBreak);
                } else {
                    WriteText(text.mid(from, at + 1 - from));
                    ++m_nTags;
                }
                from = at + 1;
            }
            text = text.mid(from);
        }
        WriteText(text);
    }

    // Text as written; its characters as the engine will read them go to the
    // open line, whose runs are judged when it ends. A reference left open at
    // the end of the text would be closed by the text after markup left out
    // (the engine would read one never written): its "&" is written as one.
    void WriteText(QStringView text)
    {
        const qsizetype open = text.lastIndexOf(u'&');
        if (open < 0 || text.size() - open - 1 > kMaxTextReferenceChars
            || std::any_of(text.begin() + open, text.end(), [](QChar c) { return c == u';' || c.isSpace(); })) {
            WriteCharacters(text);
            return;
        }
        WriteCharacters(text.left(open));
        WriteCharacters(u"&amp;");
        WriteCharacters(text.mid(open + 1));
    }

    void WriteCharacters(QStringView text)
    {
        const qsizetype base = m_out.size();
        m_out += text;
        for (qsizetype i = 0; i < text.size();) {
            const qsizetype end = text[i] == u'&' ? ReferenceEnd(text, i) : -1;
            if (end < 0) {
                AddUnit(text[i], {base + i, base + i + 1, 1});
                ++i;
                continue;
            }
            const QString read = ReadReference(text.mid(i, end - i));
            if (read.isEmpty())
                AddUnit(QChar(kUnknownCharacter), {base + i, base + end, int(end - i)});
            for (qsizetype c = 0; c < read.size(); ++c)
                AddUnit(read[c], {base + i, base + end, c == 0 ? 1 : 0});
            i = end;
        }
    }

    // The position after a character reference the engine reads at i ("&",
    // a few characters without a blank, ";"), or -1.
    static qsizetype ReferenceEnd(QStringView text, qsizetype i)
    {
        for (qsizetype at = i + 1; at < text.size() && at - i <= kMaxTextReferenceChars + 1; ++at) {
            if (text[at] == u';')
                return at > i + 1 ? at + 1 : -1;
            if (text[at].isSpace())
                return -1;
        }
        return -1;
    }

    // The characters the engine reads for a reference, "&" to ";"; empty
    // when they are not known here (the engine knows names of its own, and
    // reads a few numbers as other characters).
    static QString ReadReference(QStringView reference)
    {
        static constexpr std::pair<const char *, char16_t> kNamed[] = {
            {"amp", u'&'},   {"AMP", u'&'},       {"lt", u'<'},       {"LT", u'<'},
            {"gt", u'>'},    {"GT", u'>'},        {"quot", u'"'},     {"QUOT", u'"'},
            {"apos", u'\''}, {"nbsp", u'\u00A0'}, {"zwj", u'\u200D'}, {"zwnj", u'\u200C'}};
        QStringView name = reference.mid(1, reference.size() - 2);
        for (const auto &[written, character] : kNamed) {
            if (name == QLatin1String(written))
                return QString(QChar(character));
        }
        if (name.size() < 2 || name[0] != u'#')
            return QString();
        name = name.mid(1);
        const bool hex = name.startsWith(u'x', Qt::CaseInsensitive);
        bool ok = false;
        const uint code = name.mid(hex ? 1 : 0).toUInt(&ok, hex ? 16 : 10);
        if (!ok || code == 0 || code > kMaxCodePoint || (code >= kFirstSurrogate && code <= kLastSurrogate)
            || (code >= kFirstCodePageNumber && code <= kLastCodePageNumber))
            return QString();
        const char32_t character = code;
        return QString::fromUcs4(&character, 1);
    }

    void AddUnit(QChar character, const CUnit &unit)
    {
        m_line += character;
        m_lineUnits.append(unit);
        if (m_nLoad >= 0)
            ++m_loads[m_nLoad].chars;
    }

    // The lines the kept table with the load just closed and the tables in
    // it take, as judged: a line for each cell, and the characters each at
    // its share of the cell's width (the columns of the tables around it
    // narrow it too), at most one a line.
    qint64 JudgedLines(int top) const
    {
        qint64 lines = 0;
        for (qsizetype i = top; i < m_loads.size(); ++i) {
            qint64 columns = 1;
            for (int at = int(i); at >= top; at = m_loads[at].parent)
                columns = std::min(columns * m_loads[at].columns, kJudgedViewPx);
            const qint64 perChar = std::min(columns * kJudgedCharPx, kJudgedViewPx);
            lines += m_loads[i].cells + m_loads[i].chars * perChar / kJudgedViewPx;
        }
        return lines;
    }

    // Whether what was written last, blanks aside, ends a block or a line.
    bool AtBlockEnd() const
    {
        qsizetype end = m_out.size();
        while (end > 0 && m_out[end - 1] == u' ')
            --end;
        if (end == 0)
            return true;
        if (m_out[end - 1] != u'>')
            return false;
        const qsizetype lt = m_out.lastIndexOf(u'<', end - 1);
        const QStringView tag = QStringView(m_out).mid(lt + 1, end - lt - 2);
        if (tag == u"br")
            return true;
        return tag.startsWith(u'/') && InList(tag.mid(1).toString(), kBlockTags);
    }

    bool IsFlattened(int ordinal) const
    {
        return std::any_of(m_flattened.begin(), m_flattened.end(),
                           [ordinal](const CHeavyTable &t) { return t.ordinal == ordinal; });
    }

    // Where in the open line the engine finds a boundary of the kind: one
    // flag for each place, its end included.
    QList<bool> Boundaries(QTextBoundaryFinder::BoundaryType type) const
    {
        QList<bool> at(m_line.size() + 1, false);
        QTextBoundaryFinder finder(type, m_line);
        for (qsizetype p = finder.toNextBoundary(); p >= 0; p = finder.toNextBoundary())
            at[p] = true;
        return at;
    }

    // A blank the engine may end a line at (not one that binds its
    // neighbours, as a no-break space does).
    static bool IsBreakingBlank(QChar c) { return c.isSpace() && c.decompositionTag() != QChar::NoBreak; }

    // The open line ends (a block, a cell, a line break): each run in which
    // the engine finds no place to break gets an invisible break when it
    // grows past its bound, and each letter keeps its first marks only;
    // never inside a reference, a pair of surrogates or a letter's marks.
    void EndRun()
    {
        const qsizetype n = m_line.size();
        if (n == 0)
            return;
        const QList<bool> breakAt = Boundaries(QTextBoundaryFinder::Line);
        const QList<bool> clusterAt = Boundaries(QTextBoundaryFinder::Grapheme);
        qsizetype run = 0;
        for (qsizetype k = 0; k < n;) {
            qsizetype end = k + 1;
            while (end < n && !clusterAt[end])
                ++end;
            if (k > 0 && (breakAt[k] || IsBreakingBlank(m_line[k - 1]))) {
                run = 0;
            } else if (run >= kMaxOutsideWordChars) {
                m_edits.append({m_lineUnits[k].from, 0});
                run = 0;
            }
            qsizetype kept = std::min(end, k + kMaxOutsideClusterChars);
            while (kept < end && kept > k + 1
                   && (m_line[kept].isLowSurrogate() || m_lineUnits[kept].from == m_lineUnits[kept - 1].from))
                --kept;
            for (qsizetype u = k; u < kept; ++u)
                run += m_lineUnits[u].weight;
            LeaveOut(kept, end);
            k = end;
        }
        m_line.clear();
        m_lineUnits.clear();
    }

    // The characters of the open line from..to, as written, are left out.
    void LeaveOut(qsizetype from, qsizetype to)
    {
        for (qsizetype u = from; u < to; ++u) {
            const CUnit &unit = m_lineUnits[u];
            if (u > from && unit.from == m_lineUnits[u - 1].from)
                continue; // the second character of one reference
            if (!m_edits.isEmpty() && m_edits.last().length > 0
                && m_edits.last().at + m_edits.last().length == unit.from) {
                m_edits.last().length += unit.to - unit.from;
                continue;
            }
            m_edits.append({unit.from, unit.to - unit.from});
        }
    }

    // The body as written, with the edits its lines were judged to need.
    QString Edited() const
    {
        if (m_edits.isEmpty())
            return m_out;
        const QStringView wordBreak(kOutsideWordBreak);
        QString out;
        out.reserve(m_out.size() + m_edits.size() * wordBreak.size());
        qsizetype at = 0;
        for (const CEdit &edit : m_edits) {
            out += QStringView(m_out).mid(at, edit.at - at);
            if (edit.length == 0)
                out += wordBreak;
            at = edit.at + edit.length;
        }
        out += QStringView(m_out).mid(at);
        return out;
    }

    // Everything that starts with "<" at lt; gives the position after it.
    qsizetype Markup(qsizetype lt)
    {
        const QStringView rest = QStringView(m_in).mid(lt);
        if (rest.startsWith(QLatin1String("<!--"))) {
            const qsizetype end = m_in.indexOf(QLatin1String("-->"), lt + 4);
            return end < 0 ? m_in.size() : end + 3;
        }
        const QChar next = rest.size() > 1 ? rest[1] : QChar();
        const bool closing = next == u'/';
        if (next == u'!' || next == u'?' || (closing && !(rest.size() > 2 && IsAsciiLetter(rest[2])))) {
            if (closing && rest.size() <= 2) {
                WriteText(u"&lt;/");
                return m_in.size();
            }
            const qsizetype end = m_in.indexOf(u'>', lt);
            return end < 0 ? m_in.size() : end + 1;
        }
        if (!closing && !IsAsciiLetter(next)) {
            WriteText(u"&lt;"); // part of its run of text, as the engine reads it
            return lt + 1;
        }
        CTag tag;
        const qsizetype end = ParseTag(lt + (closing ? 2 : 1), tag);
        if (end < 0)
            return m_in.size(); // a tag that never ends takes the rest with it
        if (closing)
            Close(tag.name);
        else if (InList(tag.name, kDroppedWithContent) && !tag.selfClosed)
            return SkipContent(tag.name, end);
        else if (InList(tag.name, kKeptTags))
            Open(tag);
        return end;
    }

    // Name and attributes from the name's first character; the position after
    // ">", or -1 when the tag is not closed.
    qsizetype ParseTag(qsizetype pos, CTag &tag)
    {
        const qsizetype n = m_in.size();
        const qsizetype nameStart = pos;
        while (pos < n && IsNameChar(m_in[pos]))
            ++pos;
        tag.name = m_in.mid(nameStart, pos - nameStart).toLower();
        for (;;) {
            while (pos < n && (m_in[pos].isSpace() || m_in[pos] == u'/')) {
                tag.selfClosed = m_in[pos] == u'/';
                ++pos;
            }
            if (pos >= n)
                return -1;
            if (m_in[pos] == u'>')
                return pos + 1;
            tag.selfClosed = false;
            const qsizetype attrStart = pos++;
            while (pos < n && !m_in[pos].isSpace() && m_in[pos] != u'/' && m_in[pos] != u'>' && m_in[pos] != u'=')
                ++pos;
            const QString name = m_in.mid(attrStart, pos - attrStart).toLower();
            while (pos < n && m_in[pos].isSpace())
                ++pos;
            bool hasValue = false;
            QString value;
            if (pos < n && m_in[pos] == u'=') {
                ++pos;
                while (pos < n && m_in[pos].isSpace())
                    ++pos;
                if (pos >= n)
                    return -1;
                hasValue = true;
                const QChar quote = m_in[pos];
                if (quote == u'"' || quote == u'\'') {
                    const qsizetype close = m_in.indexOf(quote, pos + 1);
                    if (close < 0)
                        return -1;
                    value = m_in.mid(pos + 1, close - pos - 1);
                    pos = close + 1;
                } else {
                    const qsizetype valueStart = pos;
                    while (pos < n && !m_in[pos].isSpace() && m_in[pos] != u'>')
                        ++pos;
                    value = m_in.mid(valueStart, pos - valueStart);
                }
            }
            KeepAttribute(tag, name, hasValue, value);
        }
    }

    static void KeepAttribute(CTag &tag, const QString &name, bool hasValue, QString value)
    {
        if (!InList(name, kKeptAttributes))
            return;
        const bool picture = tag.name == u"img";
        if (picture && name == u"src")
            tag.src = DecodeReferences(value);
        if (name == u"colspan" || name == u"rowspan") {
            bool ok = false;
            const qlonglong span = DecodeReferences(value).trimmed().toLongLong(&ok);
            if (ok)
                (name == u"colspan" ? tag.colspan : tag.rowspan) = int(std::clamp<qlonglong>(span, 1, kMaxOutsideSpan));
            return;
        }
        if (hasValue) {
            value = JudgeAttribute(name, value);
            if (value.isEmpty())
                return;
        }
        if (name == u"style")
            tag.styleKeepsLineEnds = StyleKeepsLineEnds(value);
        if (picture && hasValue && (name == u"width" || name == u"height")) {
            tag.extentShare = tag.extentShare || value.endsWith(u'%');
            if (!value.endsWith(u'%')) {
                (name == u"width" ? tag.width : tag.height) = value.toInt();
                return;
            }
        }
        tag.attributes += u' ' + name;
        if (hasValue)
            tag.attributes += QStringLiteral("=\"") + EscapeAttribute(value) + u'"';
    }

    qsizetype SkipContent(const QString &name, qsizetype pos)
    {
        const QString closer = QStringLiteral("</") + name;
        for (;;) {
            const qsizetype at = m_in.indexOf(closer, pos, Qt::CaseInsensitive);
            if (at < 0)
                return m_in.size();
            const qsizetype after = at + closer.size();
            if (after < m_in.size() && IsNameChar(m_in[after])) {
                pos = after; // "</scripts" is no end of a script
                continue;
            }
            const qsizetype end = m_in.indexOf(u'>', after);
            return end < 0 ? m_in.size() : end + 1;
        }
    }

    // A new cell, item or paragraph ends the open one of its kind, as it does in a browser.
    void CloseImplied(const QString &name)
    {
        auto topIs = [this](std::initializer_list<const char *> names) {
            return !m_open.isEmpty() && std::any_of(names.begin(), names.end(), [this](const char *n) {
                return m_open.last().name == QLatin1String(n);
            });
        };
        if (name == u"td" || name == u"th" || name == u"tr") {
            if (topIs({"td", "th"}))
                Pop();
            if (name == u"tr" && topIs({"tr"}))
                Pop();
        } else if ((name == u"li" && topIs({"li"})) || (name == u"p" && topIs({"p"}))
                   || ((name == u"dt" || name == u"dd") && topIs({"dt", "dd"}))) {
            Pop();
        }
    }

    // The nearest open element kept of one of the names, from the top down
    // (to the innermost kept table's own element when withinTable), or -1.
    qsizetype NearestOpen(std::initializer_list<const char *> names, bool withinTable) const
    {
        for (qsizetype i = m_open.size() - 1; i >= 0; --i) {
            const COpen &open = m_open[i];
            if (!open.kept)
                continue;
            if (std::any_of(names.begin(), names.end(), [&](const char *n) { return open.name == QLatin1String(n); }))
                return i;
            if (withinTable && open.name == u"table")
                return -1;
        }
        return -1;
    }

    void PopAbove(qsizetype index)
    {
        if (index < 0)
            return;
        while (m_open.size() > index + 1)
            Pop();
    }

    // The engine gives a row, a cell, a table's section or a definition the
    // nearest open element of the kind it belongs in as its parent, whatever
    // is open inside that one: the elements between are closed here first, so
    // that what is counted is what the engine builds. False when the element
    // has no such place (a definition outside a list, a table between the
    // cells of another) and is left out.
    bool TakeContext(const QString &name)
    {
        const bool inKeptTable = !m_tables.isEmpty() && m_tables.last().kept;
        const bool isCell = name == u"td" || name == u"th";
        if (inKeptTable && (name == u"thead" || name == u"tbody" || name == u"tfoot")) {
            PopAbove(NearestOpen({"table"}, true));
        } else if (inKeptTable && (name == u"tr" || (isCell && m_tables.last().row == CTable::ERow::None))) {
            PopAbove(NearestOpen({"table", "thead", "tbody", "tfoot"}, true));
        } else if (inKeptTable && isCell && m_tables.last().row == CTable::ERow::Kept) {
            PopAbove(NearestOpen({"tr"}, true));
        } else if (name == u"dt" || name == u"dd") {
            const qsizetype at = name == u"dt" ? NearestOpen({"dl"}, false) : NearestOpen({"dl", "dt"}, false);
            if (at < 0)
                return false;
            PopAbove(at);
        } else if (name == u"table") {
            const qsizetype at = NearestOpen({"td", "th", "tr", "table", "thead", "tbody", "tfoot"}, false);
            return at < 0 || m_open[at].name == u"td" || m_open[at].name == u"th";
        }
        return true;
    }

    // Room for one more element, and for the elements inside it.
    bool HasRoom(bool isVoid, int inside = 0) const
    {
        return m_nTags + inside < kMaxOutsideHtmlTags && (isVoid || m_nDepth + inside < kMaxOutsideHtmlDepth);
    }

    // Counts a new row into the table's grid; false when the grid has no room for it.
    bool AddRow(CTable &table)
    {
        const qint64 cells = qint64(table.rows + 1) * std::max(table.columns, 1);
        if (cells > kMaxOutsideTableCells || m_nBodyCells - table.Cells() + cells > kMaxOutsideBodyCells)
            return false;
        m_nBodyCells += cells - table.Cells();
        ++table.rows;
        for (qsizetype c = 0; c < table.columns; ++c) {
            table.taken[c] = table.covered[c] > 0;
            table.covered[c] = std::max(table.covered[c] - 1, 0);
        }
        table.column = 0;
        return true;
    }

    // Places a cell in the open row, as the engine does, beside the places
    // cells above still span; a cell that would widen the grid past its
    // bound spans less. False when not even one column is left for it.
    bool AddCell(CTable &table, CTag &tag)
    {
        qsizetype at = table.column;
        while (at < table.columns && table.taken[at])
            ++at;
        const qint64 bodyRoom = kMaxOutsideBodyCells - m_nBodyCells + table.Cells();
        const qint64 widest = std::min<qint64>(kMaxOutsideTableCells, bodyRoom) / table.rows;
        if (at >= widest)
            return false;
        tag.colspan = int(std::min<qint64>(tag.colspan, widest - at));
        const int columns = std::max(table.columns, int(at) + tag.colspan);
        m_nBodyCells += qint64(table.rows) * columns - table.Cells();
        ++m_loads[table.load].cells;
        table.columns = columns;
        table.taken.resize(columns);
        table.covered.resize(columns);
        for (qsizetype c = at; c < at + tag.colspan; ++c) {
            table.taken[c] = true;
            table.covered[c] = std::max(table.covered[c], tag.rowspan - 1);
        }
        table.column = int(at) + tag.colspan;
        return true;
    }

    // Whether a row or cell is kept, counting it into its table's grid. A
    // cell outside any row opens one, as the engine would.
    bool KeepTablePart(CTag &tag)
    {
        CTable &table = m_tables.last();
        if (tag.name == u"tr") {
            const bool keep = AddRow(table);
            table.row = keep ? CTable::ERow::Kept : CTable::ERow::Dropped;
            return keep;
        }
        if (tag.name != u"td" && tag.name != u"th")
            return true;
        if (table.row == CTable::ERow::None) {
            if (!HasRoom(false, 1) || !AddRow(table))
                return false;
            table.row = CTable::ERow::Kept;
            ++m_nTags;
            ++m_nDepth;
            m_out += QLatin1String("<tr>");
            m_open.append({QStringLiteral("tr"), true, KeepsLineEnds()});
            ++m_openCount[QStringLiteral("tr")];
        }
        return table.row == CTable::ERow::Kept && AddCell(table, tag);
    }

    // Whether a row or cell the rest of Open would keep (keep) is kept:
    // only inside a kept table, and within its grid.
    bool OpenTablePart(CTag &tag, bool keep)
    {
        const bool inKeptTable = !m_tables.isEmpty() && m_tables.last().kept;
        if (keep && inKeptTable)
            keep = KeepTablePart(tag);
        else if (inKeptTable && tag.name == u"tr")
            m_tables.last().row = CTable::ERow::Dropped; // and its cells with it
        keep = keep && inKeptTable;
        // A flattened table's rows each begin a line, room given (the
        // first one's line has begun when a block ended before it).
        if (!keep && tag.name == u"tr" && !m_tables.isEmpty() && m_tables.last().flattening && HasRoom(true)
            && !AtBlockEnd()) {
            EndRun();
            ++m_nTags;
            m_out += QLatin1String("<br>");
        }
        return keep;
    }

    // Writes a kept tag's start, a picture's extent and the spans kept included.
    void WriteStart(CTag &tag)
    {
        ++m_nTags;
        if (InList(tag.name, kBlockTags))
            EndRun();
        if (tag.name == u"img")
            tag.attributes += PictureExtent(tag);
        m_out += u'<' + tag.name + tag.attributes;
        if (tag.colspan > 1)
            m_out += QStringLiteral(" colspan=\"%1\"").arg(tag.colspan);
        if (tag.rowspan > 1)
            m_out += QStringLiteral(" rowspan=\"%1\"").arg(tag.rowspan);
        m_out += u'>';
    }

    void Open(CTag tag)
    {
        const bool isVoid = InList(tag.name, kVoidTags);
        const bool placed = TakeContext(tag.name);
        if (!isVoid)
            CloseImplied(tag.name);
        const bool isTable = tag.name == u"table";
        const int ordinal = isTable ? m_nTableTags++ : -1;
        const bool flattening = isTable && (m_nFlattening > 0 || IsFlattened(ordinal));
        bool keep = placed && HasRoom(isVoid);
        if (tag.name == u"img")
            keep = keep && m_nImages++ < kMaxOutsideImages;
        // A table with no cell would lose its text: past the cells of the body none is begun.
        if (isTable)
            keep = keep && !flattening && m_nTableDepth < kMaxOutsideTableDepth && m_nTables < kMaxOutsideTables
                   && m_nBodyCells < kMaxOutsideBodyCells;
        // Rows and cells go with their table: outside one the engine drops their text.
        const bool isTablePart = InList(tag.name, kTableParts);
        if (isTablePart)
            keep = OpenTablePart(tag, keep);
        if (keep) {
            WriteStart(tag);
        } else if (isTablePart) {
            m_out += u' '; // the cells of a table left out do not run into one word
            EndRun();
        }
        if (isVoid)
            return;
        // As the engine reads it: a "pre" keeps its line ends, its style
        // then decides, and an element that says nothing (or is left out)
        // does as the one it is in.
        bool keepsLineEnds = KeepsLineEnds();
        if (keep) {
            keepsLineEnds = keepsLineEnds || tag.name == u"pre";
            keepsLineEnds = tag.styleKeepsLineEnds.value_or(keepsLineEnds);
        }
        m_open.append({tag.name, keep, keepsLineEnds});
        ++m_openCount[tag.name];
        if (isTable) {
            CTable table;
            table.kept = keep;
            table.ordinal = ordinal;
            table.flattening = flattening;
            m_nFlattening += flattening ? 1 : 0;
            if (flattening) {
                m_out += u' ';
                EndRun();
            }
            if (keep) {
                table.load = int(m_loads.size());
                m_loads.append({0, 0, 1, m_nLoad});
                m_nLoad = table.load;
            }
            m_tables.append(table);
        }
        if (keep) {
            ++m_nDepth;
            m_nTableDepth += isTable ? 1 : 0;
            m_nTables += isTable ? 1 : 0;
        }
    }

    // The width and height a kept picture is written with: those given, and
    // for the side not given while the other is, what the engine would make
    // of it with the picture's own proportions, the two then bounded
    // together. A share of the width leaves both as given.
    QString PictureExtent(const CTag &tag)
    {
        std::optional<int> width = tag.width;
        std::optional<int> height = tag.height;
        if (!tag.extentShare && width.has_value() != height.has_value()) {
            const QSize own = PictureSize(tag.src);
            // As the engine computes it, so that a picture within the bounds shows as it would.
            const qreal w = width ? *width : *height * (own.width() / qreal(own.height()));
            const qreal h = height ? *height : *width * (own.height() / qreal(own.width()));
            const qreal scale = std::min(
                {qreal(1), kMaxOutsideExtentPx / std::max(w, qreal(1)), kMaxOutsideExtentPx / std::max(h, qreal(1))});
            width = qRound(w * scale);
            height = qRound(h * scale);
        }
        QString extent;
        if (width)
            extent += QStringLiteral(" width=\"%1\"").arg(*width);
        if (height)
            extent += QStringLiteral(" height=\"%1\"").arg(*height);
        return extent;
    }

    QSize PictureSize(const QString &src)
    {
        auto known = m_pictureSizes.constFind(src);
        if (known == m_pictureSizes.cend())
            known = m_pictureSizes.insert(src, ViewPictureSize(QUrl(src)));
        return *known;
    }

    void Pop()
    {
        const COpen top = m_open.takeLast();
        --m_openCount[top.name];
        if (top.name == u"table")
            CloseTable(m_tables.takeLast());
        else if (top.name == u"tr" && !m_tables.isEmpty())
            m_tables.last().row = CTable::ERow::None;
        if (!top.kept)
            return;
        if (InList(top.name, kBlockTags))
            EndRun();
        m_out += QStringLiteral("</") + top.name + u'>';
        --m_nDepth;
        m_nTableDepth -= top.name == u"table" ? 1 : 0;
    }

    // A kept table judged at the end of the outermost one; a flattened one
    // spends what it spent in the reduction that judged it.
    void CloseTable(const CTable &table)
    {
        if (table.load >= 0) {
            CTableLoad &load = m_loads[table.load];
            load.columns = std::max(table.columns, 1);
            m_nLoad = load.parent;
            if (load.parent < 0) {
                if (JudgedLines(table.load) > kMaxOutsideTableLines)
                    m_heavy.append({table.ordinal, m_nTags, m_nBodyCells, m_nTables, m_nImages});
                m_loads.clear();
            }
        }
        if (!table.flattening)
            return;
        --m_nFlattening;
        for (const CHeavyTable &heavy : std::as_const(m_flattened)) {
            if (heavy.ordinal != table.ordinal)
                continue;
            m_nTags = std::max(m_nTags, heavy.tagsAfter);
            m_nBodyCells = std::max(m_nBodyCells, heavy.bodyCellsAfter);
            m_nTables = std::max(m_nTables, heavy.tablesAfter);
            m_nImages = std::max(m_nImages, heavy.imagesAfter);
        }
        m_out += u' ';
        EndRun();
    }

    void Close(const QString &name)
    {
        if (m_openCount.value(name) <= 0)
            return;
        while (!m_open.isEmpty()) {
            const bool match = m_open.last().name == name;
            Pop();
            if (match)
                return;
        }
    }

    const QString &m_in;
    bool m_bCut = false;
    QString m_out;
    QList<COpen> m_open;
    QHash<QString, int> m_openCount;
    QList<CTable> m_tables;  // each open table, kept or left out
    qint64 m_nBodyCells = 0; // the cells of every table's grid so far
    int m_nDepth = 0;
    int m_nTableDepth = 0;
    int m_nTables = 0;
    int m_nTags = 0;
    int m_nImages = 0;
    int m_nTableTags = 0;      // tables begun, kept or not: their places
    int m_nFlattening = 0;     // open tables written without their grid
    int m_nLoad = -1;          // the innermost kept table's text count
    QList<CTableLoad> m_loads; // of the outermost kept table open and the tables in it
    EOutsideNewlines m_newlines;
    QList<CHeavyTable> m_flattened;
    QList<CHeavyTable> m_heavy;
    QString m_line;                       // the open line's text as the engine reads it
    QList<CUnit> m_lineUnits;             // for each of its characters
    QList<CEdit> m_edits;                 // in the order of the body
    QHash<QString, QSize> m_pictureSizes; // by address, for pictures given one side only
};
} // namespace

QString ReduceOutsideHtml(const QString &html, EOutsideNewlines newlines, bool *cut)
{
    QString start = html.left(kMaxOutsideHtmlChars);
    if (!start.isEmpty() && start.back().isHighSurrogate())
        start.chop(1);
    CReducer reducer(start, newlines);
    QString reduced = reducer.Run();
    bool reducerCut = reducer.IsCut();
    if (!reducer.HeavyTables().isEmpty()) {
        CReducer again(start, newlines, reducer.HeavyTables());
        reduced = again.Run();
        reducerCut = again.IsCut();
    }
    if (cut)
        *cut = reducerCut || start.size() < html.size();
    return reduced;
}

QString WithoutOutsideWordBreaks(QString text)
{
    return text.remove(QStringView(kOutsideWordBreak).toString());
}

QMimeData *WithoutOutsideWordBreaks(const QMimeData &selection)
{
    auto *data = new QMimeData;
    if (selection.hasHtml())
        data->setHtml(WithoutOutsideWordBreaks(selection.html()));
    if (selection.hasText())
        data->setText(WithoutOutsideWordBreaks(selection.text()));
    return data;
}

} // namespace COM_CONTROL
