#include "controls/OutsideHtml.h"

#include "core/MainData.h"
#include "core/ReceivedFolder.h"
#include "platform/KnownFolders.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QTextDocument>
#include <QThread>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>

namespace COM_CONTROL {

namespace {

// Tags the engine knows and that only format: everything else is left out.
constexpr const char *kKeptTags[] = {
    "a",     "address", "b",     "big",   "blockquote", "br",     "center", "cite", "code", "dd",
    "dfn",   "div",     "dl",    "dt",    "em",         "font",   "h1",     "h2",   "h3",   "h4",
    "h5",    "h6",      "hr",    "i",     "img",        "kbd",    "li",     "nobr", "ol",   "p",
    "pre",   "s",       "samp",  "small", "span",       "strike", "strong", "sub",  "sup",  "table",
    "tbody", "td",      "tfoot", "th",    "thead",      "tr",     "tt",     "u",    "ul",   "var"};
// Kept tags that belong inside a table.
constexpr const char *kTableParts[] = {"tbody", "td", "tfoot", "th", "thead", "tr"};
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
// A style naming an address or written with escapes could fetch a picture.
constexpr char kStyleAddress[] = "url";
constexpr QChar kStyleEscape = u'\\';
// A picture the engine is given for one it may not load: blank, never null.
constexpr int kBlankPictureSide = 1;
// Scheme of the program's compiled-in resources, and their path prefix.
constexpr char kQrcScheme[] = "qrc";
constexpr char kQrcPrefix[] = ":";

template <size_t N>
bool InList(const QString &name, const char *const (&list)[N])
{
    return std::any_of(std::begin(list), std::end(list),
                       [&](const char *entry) { return name == QLatin1String(entry); });
}

bool IsNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'-' || c == u':' || c == u'_';
}

bool IsAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

QString EscapeAttribute(QString value)
{
    value.replace(u'"', QLatin1String("&quot;"));
    value.replace(u'<', QLatin1String("&lt;"));
    return value.replace(u'>', QLatin1String("&gt;"));
}

class CReducer
{
public:
    explicit CReducer(const QString &html) : m_in(html) {}

    QString Run()
    {
        m_out.reserve(m_in.size());
        qsizetype pos = 0;
        while (pos < m_in.size()) {
            const qsizetype lt = m_in.indexOf(u'<', pos);
            const qsizetype textEnd = lt < 0 ? m_in.size() : lt;
            m_out += QStringView(m_in).mid(pos, textEnd - pos);
            if (lt < 0)
                break;
            pos = Markup(lt);
        }
        while (!m_open.isEmpty())
            Pop();
        return m_out;
    }

private:
    struct COpen
    {
        QString name;
        bool kept;
    };
    struct CTag
    {
        QString name;
        QString attributes; // as they are written out, each with its leading blank
        bool selfClosed = false;
    };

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
                m_out += QLatin1String("&lt;/");
                return m_in.size();
            }
            const qsizetype end = m_in.indexOf(u'>', lt);
            return end < 0 ? m_in.size() : end + 1;
        }
        if (!closing && !IsAsciiLetter(next)) {
            m_out += QLatin1String("&lt;");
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
        if (name == u"colspan" || name == u"rowspan") {
            bool ok = false;
            const int span = value.trimmed().toInt(&ok);
            if (!ok)
                return;
            value = QString::number(std::clamp(span, 1, kMaxOutsideSpan));
        }
        if (name == u"style"
            && (value.contains(QLatin1String(kStyleAddress), Qt::CaseInsensitive) || value.contains(kStyleEscape)))
            return;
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

    void Open(const CTag &tag)
    {
        const bool isVoid = InList(tag.name, kVoidTags);
        if (!isVoid)
            CloseImplied(tag.name);
        const bool isTable = tag.name == u"table";
        bool keep = m_nTags < kMaxOutsideHtmlTags;
        if (!isVoid)
            keep = keep && m_nDepth < kMaxOutsideHtmlDepth;
        if (isTable)
            keep = keep && m_nTableDepth < kMaxOutsideTableDepth && m_nTables < kMaxOutsideTables;
        // Rows and cells go with their table: outside one the engine drops their text.
        const bool isTablePart = InList(tag.name, kTableParts);
        if (isTablePart)
            keep = keep && !m_tableKept.isEmpty() && m_tableKept.last();
        if (keep) {
            ++m_nTags;
            m_out += u'<' + tag.name + tag.attributes + u'>';
        } else if (isTablePart) {
            m_out += u' '; // the cells of a table left out do not run into one word
        }
        if (isVoid)
            return;
        m_open.append({tag.name, keep});
        ++m_openCount[tag.name];
        if (isTable)
            m_tableKept.append(keep);
        if (keep) {
            ++m_nDepth;
            m_nTableDepth += isTable ? 1 : 0;
            m_nTables += isTable ? 1 : 0;
        }
    }

    void Pop()
    {
        const COpen top = m_open.takeLast();
        --m_openCount[top.name];
        if (top.name == u"table")
            m_tableKept.removeLast();
        if (!top.kept)
            return;
        m_out += QStringLiteral("</") + top.name + u'>';
        --m_nDepth;
        m_nTableDepth -= top.name == u"table" ? 1 : 0;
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
    QString m_out;
    QList<COpen> m_open;
    QHash<QString, int> m_openCount;
    QList<bool> m_tableKept; // for each open table, kept or left out
    int m_nDepth = 0;
    int m_nTableDepth = 0;
    int m_nTables = 0;
    int m_nTags = 0;
};

bool IsInside(const QString &path, const QString &folder)
{
    return !folder.isEmpty() && (path == folder || path.startsWith(folder + u'/'));
}

QStringList AllowedFolders()
{
    QStringList folders{platform::GetProgramFolder()};
    if (CMainData::Exists()) {
        folders.append(ReceivedFilesFolder());
        const QString photo = g_MainData.GetUserPhotoCachePath(QStringLiteral("0"));
        if (!photo.isEmpty())
            folders.append(QFileInfo(photo).absolutePath());
    }
    QStringList canonical;
    for (const QString &folder : std::as_const(folders)) {
        const QString path = QFileInfo(folder).canonicalFilePath();
        if (!path.isEmpty() && path != QLatin1String("/"))
            canonical.append(path);
    }
    return canonical;
}

// The file's bytes when it is a regular file of bounded size; opened without
// waiting, so that whatever took its place since it was looked at cannot hold
// the thread.
bool ReadRegularFile(const QString &path, QByteArray &bytes)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    struct stat info
    {};
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kMaxViewResourceBytes;
    if (ok) {
        bytes.resize(qsizetype(info.st_size));
        qsizetype done = 0;
        while (ok && done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
            ok = n > 0;
            done += ok ? qsizetype(n) : 0;
        }
    }
    ::close(fd);
    return ok;
}

bool ReadCompiledIn(const QUrl &name, QByteArray &bytes)
{
    QFile file(QLatin1String(kQrcPrefix) + name.path(QUrl::FullyDecoded));
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxViewResourceBytes)
        return false;
    bytes = file.read(kMaxViewResourceBytes);
    return true;
}

QImage DecodeBounded(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() || qint64(size.width()) * size.height() > kMaxViewImagePixels)
        return QImage();
    return reader.read();
}

QVariant AsPicture(const QImage &image)
{
    QImage shown = image;
    if (shown.isNull()) {
        shown = QImage(kBlankPictureSide, kBlankPictureSide, QImage::Format_ARGB32);
        shown.fill(Qt::transparent);
    }
    // Pixmaps live on the user-interface thread only.
    if (QThread::currentThread() != QCoreApplication::instance()->thread())
        return shown;
    return QPixmap::fromImage(shown);
}

} // namespace

QString ReduceOutsideHtml(const QString &html)
{
    QString cut = html.left(kMaxOutsideHtmlChars);
    if (!cut.isEmpty() && cut.back().isHighSurrogate())
        cut.chop(1);
    return CReducer(cut).Run();
}

QString AllowedResourcePath(const QUrl &name)
{
    QString path;
    if (name.scheme().isEmpty()) {
        path = name.path(QUrl::FullyDecoded);
        if (QDir::isRelativePath(path))
            path = QDir(platform::GetProgramFolder()).filePath(path);
    } else if (name.scheme() == QLatin1String("file") && name.host().isEmpty()) {
        path = name.toLocalFile();
    }
    if (path.isEmpty())
        return QString();
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty() || !QFileInfo(canonical).isFile())
        return QString();
    const QStringList folders = AllowedFolders();
    const bool inside =
        std::any_of(folders.begin(), folders.end(), [&](const QString &folder) { return IsInside(canonical, folder); });
    return inside ? canonical : QString();
}

QVariant COutsideTextDocument::loadResource(int type, const QUrl &name)
{
    return LoadViewResource(type, name);
}

QVariant LoadViewResource(int type, const QUrl &name)
{
    if (type != QTextDocument::ImageResource)
        return QVariant(QByteArray());
    QByteArray bytes;
    bool read = false;
    if (name.scheme() == QLatin1String(kQrcScheme))
        read = ReadCompiledIn(name, bytes);
    else if (const QString path = AllowedResourcePath(name); !path.isEmpty())
        read = ReadRegularFile(path, bytes);
    return AsPicture(read ? DecodeBounded(bytes) : QImage());
}

} // namespace COM_CONTROL
