// The page-head and address parsing of link previews, apart from the fetcher:
// the head is outside input, read without any window or network.
#include "chat/LinkPreview.h"

#include "core/StringUtil.h"

#include <QStringDecoder>
#include <QUrl>

namespace COM_CONTROL {

namespace {

// A page whose first block of this size lacks "<html" is read no further.
constexpr qsizetype kFirstBlockBytes = 8000;
constexpr char kHeadEnd[] = "</head>";
constexpr char kKoreanCharset[] = "euc-kr";

// Removes every "<script" ... "</script>"; a script without its end runs to
// the end of the text.
QString WithoutScripts(QString text)
{
    for (qsizetype start = text.indexOf(QStringLiteral("<script")); start >= 0;
         start = text.indexOf(QStringLiteral("<script"))) {
        const qsizetype end = text.indexOf(QStringLiteral("</script>"), start);
        text.remove(start, end < 0 ? text.size() - start : end + 9 - start);
    }
    return text;
}

// From the tag's first "content" on: the text between the next two double quotes.
QString ContentOf(const QString &tag)
{
    const qsizetype content = tag.indexOf(QStringLiteral("content"));
    if (content < 0)
        return QString();
    const qsizetype open = tag.indexOf(u'"', content);
    const qsizetype close = open < 0 ? -1 : tag.indexOf(u'"', open + 1);
    return close < 0 ? QString() : tag.mid(open + 1, close - open - 1);
}

void TakeMeta(const QString &tag, LINKPREVIEW &preview)
{
    struct CRule
    {
        const char *mark;
        QString LINKPREVIEW::*field;
    };
    static const CRule kRules[] = {
        {"og:title", &LINKPREVIEW::strTitle},
        {"og:image", &LINKPREVIEW::strImageUrl},
        {"og:description", &LINKPREVIEW::strDescription},
        {"name=\"Description\"", &LINKPREVIEW::strDescription},
    };
    for (const CRule &rule : kRules) {
        QString &field = preview.*rule.field;
        if (field.isEmpty() && tag.contains(QLatin1String(rule.mark)))
            field = ContentOf(tag);
    }
}

QString DecodeHead(const QByteArray &head)
{
    const QString text = QString::fromUtf8(head);
    if (!text.contains(QLatin1String(kKoreanCharset)))
        return text;
    QStringDecoder korean(kKoreanCharset);
    return (korean.isValid() ? QString(korean.decode(head)) : AnsiToString(head)).toLower();
}

} // namespace

bool IsLinkPreviewWebUrl(const QUrl &url)
{
    return url.isValid() && !url.host().isEmpty() && (url.scheme() == u"http" || url.scheme() == u"https");
}

BOOL ParseLinkPreviewHead(const QByteArray &bytes, LINKPREVIEW &preview)
{
    QByteArray read = bytes;
    if (!read.left(kFirstBlockBytes).toLower().contains("<html"))
        read.truncate(kFirstBlockBytes);
    const qsizetype headEnd = read.indexOf(kHeadEnd);
    if (headEnd < 0)
        return FALSE;
    const QString text = DecodeHead(read.left(headEnd));

    const qsizetype title = text.indexOf(QStringLiteral("<title>"));
    const qsizetype titleEnd = title < 0 ? -1 : text.indexOf(QStringLiteral("</title>"), title);
    if (titleEnd >= 0)
        preview.strTitle = text.mid(title + 7, titleEnd - title - 7);

    const QString scan = WithoutScripts(text);
    for (qsizetype meta = scan.indexOf(QStringLiteral("<meta")); meta >= 0;) {
        const qsizetype close = scan.indexOf(u'>', meta);
        if (close < 0)
            break;
        TakeMeta(scan.mid(meta, close - meta + 1), preview);
        meta = scan.indexOf(QStringLiteral("<meta"), close + 1);
    }
    preview.strTitle = DecodeNumericEntities(preview.strTitle);
    preview.strDescription = DecodeNumericEntities(preview.strDescription);
    preview.strImageUrl = preview.strImageUrl.trimmed();
    return TRUE;
}

QString LinkPreviewFetchUrl(const QString &text)
{
    const QString address = text.startsWith(QStringLiteral("www")) ? QStringLiteral("http://") + text : text;
    return IsLinkPreviewWebUrl(QUrl(address, QUrl::StrictMode)) ? address : QString();
}

} // namespace COM_CONTROL
