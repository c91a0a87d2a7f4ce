#include "controls/MessagePage.h"

#include <QCoreApplication>

namespace COM_CONTROL {

namespace {

constexpr char kResourceScheme[] = "res://";

// Line height as a percentage and block margins: the rich-text engine reads
// these where it ignores "1.5em" and paddings.
constexpr char kPageStyle[] =
    "html, BODY, p, font { margin:1px; padding:0; line-height:150%; font-family:verdana; "
    "font-size:12px; word-break:break-all }\n"
    ".dash { color:rgb(150,150,150); font-size:11px; word-break:break-all }\n"
    ".date { color:rgb(150,150,150); font-size:11px; word-break:break-all }\n"
    ".progress_wrap { position:relative; width:60%; height:17px; border:1px solid #ccc }\n"
    ".progress { height:17px; background-color:#b8d247 }\n"
    ".percentage { position:absolute; width:100%; top:0; left:0; text-align:center; overflow:hidden; "
    "text-overflow:ellipsis; white-space:nowrap }\n"
    ".link { color:#00f; text-decoration:underline; cursor:pointer }\n";

// Ends inside an open style element that kPageBody closes, so the style rules must come between
// the two.
constexpr char kPageHead[] = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\n"
                             "<html><head>\n"
                             "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=unicode\">\n"
                             "<style>\n";

constexpr char kPageBody[] = "</style>\n"
                             "</head>\n"
                             "<body scroll=\"auto\"><p></p></body></html>\n";

} // namespace

QString GetMessagePageStyle()
{
    return QString::fromLatin1(kPageStyle);
}

QString GetMessagePage()
{
    return QString::fromLatin1(kPageHead) + GetMessagePageStyle() + QString::fromLatin1(kPageBody);
}

QString GetMessagePageUrl()
{
    return QString::fromLatin1(kResourceScheme) + QCoreApplication::applicationFilePath() + QLatin1Char('/')
           + QString::number(kMessagePageHtmlId);
}

bool IsMessagePageUrl(const QString &url)
{
    // The whole last segment must be the number: "/2151" is another resource.
    return url.startsWith(QLatin1String(kResourceScheme), Qt::CaseInsensitive)
           && url.endsWith(QLatin1Char('/') + QString::number(kMessagePageHtmlId));
}

} // namespace COM_CONTROL
