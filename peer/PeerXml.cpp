/*
 * Reads a message text into a tree of CPeerElement values by recursive descent and writes such
 * trees back in two forms. ParsePeerXml runs one CReader, whose methods share the position m_pos:
 * each goes on where the last one stopped and returns false at the first error, with the reason in
 * m_error. ReadElement and ReadContent call each other for nested elements. Both writers build on
 * StartTag, EndTag and EscapePeerText and differ only in the line breaks they add.
 */
#include "peer/PeerXml.h"

namespace {

// Characters that end a name. The array also holds its closing zero, which IsNameChar steps over.
constexpr char16_t kNameDelimiters[] = u" \t\r\n<>=\\/?!\"'";

bool IsBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// Looser than the XML rule for names: a name may begin with a digit, for instance.
bool IsNameChar(QChar c)
{
    for (char16_t d : kNameDelimiters) {
        if (d && c == QChar(d))
            return false;
    }
    return c != u'&';
}

// Keeps a reference to the text, so the text must outlive the reader. One reader serves one
// document, since m_pos is not set back.
class CReader
{
public:
    explicit CReader(const QString &text) : m_text(text) {}

    // Blanks may stand before the root but not after it: even a closing line break makes the
    // document fail.
    bool ReadDocument(CPeerElement &root, QString &error)
    {
        SkipBlanks();
        if (!ReadElement(root))
            return Failed(error);
        if (m_pos != m_text.size()) {
            m_error = QStringLiteral("text after the root element");
            return Failed(error);
        }
        return true;
    }

private:
    // The reported position counts UTF-16 units from zero and is where reading stopped; for an
    // attribute value without its closing quote, that is the first character of the value.
    bool Failed(QString &error)
    {
        error = QStringLiteral("%1 at %2").arg(m_error).arg(m_pos);
        return false;
    }

    bool Fail(const QString &why)
    {
        m_error = why;
        return false;
    }

    void SkipBlanks()
    {
        while (m_pos < m_text.size() && IsBlank(m_text[m_pos]))
            ++m_pos;
    }

    // Moves on only when the character matches, so after a failure m_pos still points at the
    // offending one.
    bool Expect(QChar c)
    {
        if (m_pos >= m_text.size() || m_text[m_pos] != c)
            return Fail(QStringLiteral("expected '%1'").arg(c));
        ++m_pos;
        return true;
    }

    bool ReadName(QString &name)
    {
        const int start = m_pos;
        while (m_pos < m_text.size() && IsNameChar(m_text[m_pos]))
            ++m_pos;
        if (m_pos == start)
            return Fail(QStringLiteral("expected a name"));
        name = m_text.mid(start, m_pos - start);
        return true;
    }

    // Walks the raw text once and does not look at its own output again, so "&amp;lt;" becomes
    // "&lt;" and is not decoded a second time.
    bool Unescape(QStringView raw, QString &out)
    {
        static const struct
        {
            const char16_t *ref;
            QChar c;
        } kRefs[] = {{u"&lt;", u'<'}, {u"&amp;", u'&'}, {u"&gt;", u'>'}, {u"&apos;", u'\''}, {u"&quot;", u'"'}};
        out.clear();
        for (int i = 0; i < raw.size();) {
            if (raw[i] != u'&') {
                out.append(raw[i++]);
                continue;
            }
            bool matched = false;
            for (const auto &ref : kRefs) {
                const QStringView name(ref.ref);
                if (raw.mid(i).startsWith(name)) {
                    out.append(ref.c);
                    i += int(name.size());
                    matched = true;
                    break;
                }
            }
            if (!matched)
                return Fail(QStringLiteral("'&' that is not one of the five named references"));
        }
        return true;
    }

    // On success m_pos stands on the slash or closing bracket that ends the attributes, so
    // ReadElement can look at that character without a bounds check.
    bool ReadAttributes(CPeerElement &element)
    {
        for (;;) {
            const int before = m_pos;
            SkipBlanks();
            if (m_pos >= m_text.size())
                return Fail(QStringLiteral("start tag not closed"));
            const QChar c = m_text[m_pos];
            if (c == u'/' || c == u'>')
                return true;
            // No blank was skipped in this round. With a="1"b="2" the second round starts directly
            // on b and fails here.
            if (m_pos == before)
                return Fail(QStringLiteral("attribute not preceded by a blank"));
            QString name;
            if (!ReadName(name) || !Expect(u'=') || !Expect(u'"'))
                return false;
            const int end = int(m_text.indexOf(u'"', m_pos));
            if (end < 0)
                return Fail(QStringLiteral("attribute value not closed"));
            QString value;
            if (!Unescape(QStringView(m_text).mid(m_pos, end - m_pos), value))
                return false;
            // A repeated name is kept as a second pair; Attr then finds the first.
            element.attributes.append({name, value});
            m_pos = end + 1;
        }
    }

    // Text before the first child is the element's text, except the line
    // break that opens a container; between children only blanks may stand.
    bool ReadContent(CPeerElement &element)
    {
        bool first = true;
        for (;;) {
            const int lt = int(m_text.indexOf(u'<', m_pos));
            if (lt < 0)
                return Fail(QStringLiteral("element %1 not closed").arg(element.name));
            const QStringView raw = QStringView(m_text).mid(m_pos, lt - m_pos);
            const bool endTag = lt + 1 < m_text.size() && m_text[lt + 1] == u'/';
            if (first) {
                // A lone CR LF before a first child is layout and leaves the text empty. The same
                // CR LF directly before the end tag is the element's own text and is kept, which
                // is why endTag is tested first.
                if ((endTag || raw != u"\r\n") && !Unescape(raw, element.text))
                    return false;
            } else if (!raw.trimmed().isEmpty()) {
                return Fail(QStringLiteral("text between child elements"));
            }
            m_pos = lt;
            if (endTag)
                return ReadEndTag(element);
            CPeerElement child;
            if (!ReadElement(child))
                return false;
            element.children.append(child);
            first = false;
        }
    }

    // ReadContent calls this with m_pos on the opening bracket and has already seen the slash
    // after it, so both can be skipped. A blank after the name is an error.
    bool ReadEndTag(const CPeerElement &element)
    {
        m_pos += 2;
        QString name;
        if (!ReadName(name))
            return false;
        if (name != element.name)
            return Fail(QStringLiteral("end tag %1 closes %2").arg(name, element.name));
        return Expect(u'>');
    }

    bool ReadElement(CPeerElement &element)
    {
        if (!Expect(u'<') || !ReadName(element.name) || !ReadAttributes(element))
            return false;
        // An element closed in its start tag returns here with no text and no children; the
        // closing bracket must follow the slash at once.
        if (m_text[m_pos] == u'/') {
            ++m_pos;
            return Expect(u'>');
        }
        ++m_pos;
        return ReadContent(element);
    }

    const QString &m_text;
    int m_pos = 0;
    QString m_error;
};

// Leaves the tag open, so the caller can end it as an empty element or go on to the content.
QString StartTag(const CPeerElement &element)
{
    QString tag = u'<' + element.name;
    for (const auto &attribute : element.attributes)
        tag += u' ' + attribute.first + QStringLiteral("=\"") + EscapePeerText(attribute.second, true) + u'"';
    return tag;
}

QString EndTag(const CPeerElement &element)
{
    return QStringLiteral("</") + element.name + u'>';
}

} // namespace

// Replaces the value in place, so the attribute keeps its position in the written order; a new
// name goes to the end. Returns the element so that calls can be chained.
CPeerElement &CPeerElement::Set(const QString &attribute, const QString &value)
{
    for (auto &pair : attributes) {
        if (pair.first == attribute) {
            pair.second = value;
            return *this;
        }
    }
    attributes.append({attribute, value});
    return *this;
}

CPeerElement &CPeerElement::SetText(const QString &value)
{
    text = value;
    return *this;
}

// Stores a copy: later changes to the child do not reach the tree, so fill it before adding it.
CPeerElement &CPeerElement::Add(const CPeerElement &child)
{
    children.append(child);
    return *this;
}

bool CPeerElement::Has(const QString &attribute) const
{
    for (const auto &pair : attributes) {
        if (pair.first == attribute)
            return true;
    }
    return false;
}

// A missing attribute and an empty one both give an empty string; Has tells them apart.
QString CPeerElement::Attr(const QString &attribute) const
{
    for (const auto &pair : attributes) {
        if (pair.first == attribute)
            return pair.second;
    }
    return {};
}

// The root is cleared first because the reader appends to its lists. After a failure it may hold
// the part read so far.
bool ParsePeerXml(const QString &text, CPeerElement &root, QString &error)
{
    root = CPeerElement();
    CReader reader(text);
    return reader.ReadDocument(root, error);
}

// Quotes are escaped only for attributes, where a double quote would end the value. Line breaks
// pass unchanged in both cases.
QString EscapePeerText(const QString &text, bool attribute)
{
    QString out;
    out.reserve(text.size() + text.size() / 10 + 8);
    for (QChar c : text) {
        switch (c.unicode()) {
        case u'<':
            out += QLatin1String("&lt;");
            break;
        case u'&':
            out += QLatin1String("&amp;");
            break;
        case u'>':
            out += QLatin1String("&gt;");
            break;
        case u'\'':
            out += attribute ? QLatin1String("&apos;") : QLatin1String("'");
            break;
        case u'"':
            out += attribute ? QLatin1String("&quot;") : QLatin1String("\"");
            break;
        default:
            out += c;
        }
    }
    return out;
}

// A container A with a child B holding "x" and an empty child C gives A's start tag, CR LF, B with
// its text, CR LF, C, then A's end tag with nothing after it.
QString WriteRequestForm(const CPeerElement &element)
{
    const QString start = StartTag(element);
    const QString text = EscapePeerText(element.text, false);
    if (element.children.isEmpty())
        return element.text.isEmpty() ? start + QStringLiteral("/>")
                                      : start + u'>' + text + EndTag(element) + QStringLiteral("\r\n");
    QString children;
    for (const auto &child : element.children)
        children += WriteRequestForm(child);
    // The CR LF after the start tag is the one ReadContent drops again, so reading the result back
    // gives an empty text.
    if (element.text.isEmpty())
        return start + QStringLiteral(">\r\n") + children + EndTag(element);
    return start + u'>' + text + children + EndTag(element) + QStringLiteral("\r\n");
}

QString WriteReplyForm(const CPeerElement &element)
{
    const QString start = StartTag(element);
    if (element.children.isEmpty() && element.text.isEmpty())
        return start + QStringLiteral("/>");
    QString out = start + u'>' + EscapePeerText(element.text, false);
    for (const auto &child : element.children)
        out += WriteReplyForm(child);
    return out + EndTag(element);
}

CPeerElement MakeEnvelope(const QString &section, const CPeerElement &body)
{
    // The section element is a single argument here, so this calls the other overload.
    return MakeEnvelope(CPeerElement(section).Add(body));
}

// VER has to be added before the section, since children are written in the order they were added.
CPeerElement MakeEnvelope(const CPeerElement &section)
{
    CPeerElement xml(QStringLiteral("XML"));
    xml.Add(CPeerElement(QStringLiteral("VER")).SetText(QString::fromLatin1(kMessageVersion)));
    xml.Add(section);
    return xml;
}
