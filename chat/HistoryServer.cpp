#include "chat/HistoryServer.h"

#include "core/AcceptedCerts.h"
#include "core/Markup.h"
#include "core/SecretMask.h"
#include "core/StringUtil.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QUrl>

namespace DLG_UI {

namespace {

constexpr char kSearchPath[] = "/ngw/messenger/messenger/search";
constexpr char kDetailPath[] = "/ngw/messenger/messenger/detail";
constexpr char kDateFormat[] = "yyyy-MM-dd";
constexpr char kDetailTimeFormat[] = "HH:mm:ss";
// The history pages answer within this, or the search is given up.
constexpr int kHistoryTotalTimeoutMs = 30000;
// Largest answer read: a month of a busy user's rooms fits many times.
constexpr qint64 kHistoryMaxBytes = 8 * 1024 * 1024;
// The end tag of an answer's row, where a cut answer is closed.
constexpr char kRowEnd[] = "</row>";
// A roomone token: three letters, then the number.
constexpr int kKeyPrefixLength = 3;

// The rows of an answer: the children named "row" of its first element.
template <typename Fn>
BOOL ForEachRow(const QString &body, Fn &&fn)
{
    COM_TXT::CMarkup xml;
    if (!xml.SetDocument(body) || !xml.FindElement())
        return FALSE;
    xml.IntoElement();
    while (xml.FindElement()) {
        if (xml.GetTagName() == u"row")
            fn(xml);
    }
    return TRUE;
}

QString TrimCommas(QString text)
{
    if (text.endsWith(u','))
        text.chop(1);
    if (text.startsWith(u','))
        text.remove(0, 1);
    return text;
}

// Server texts and names are shown as they are, never as markup.
QString EscapeForView(const QString &text)
{
    QString out = text.toHtmlEscaped();
    out.replace(u'\'', QStringLiteral("&apos;"));
    out.replace(u' ', QStringLiteral("&nbsp;"));
    return out;
}

} // namespace

QString CHistoryServer::SearchUrl(const QString &host, const QString &ownKey, const QDate &from, const QDate &to,
                                  const QString &keyword, const QString &loginKey, const QString &userKeys)
{
    QString url =
        QStringLiteral("https://") + host + QLatin1String(kSearchPath) + QStringLiteral("?from=0&user_no=") + ownKey
        + QStringLiteral("&start_date=") + from.toString(QLatin1String(kDateFormat)) + QStringLiteral("&end_date=")
        + to.toString(QLatin1String(kDateFormat)) + QStringLiteral("&disable_error_msg=1&keyword=")
        + QString::fromLatin1(UrlEncode(StringToUtf8(keyword))) + QStringLiteral("&format=uxml&loginkey=") + loginKey;
    if (!userKeys.isEmpty())
        url += QStringLiteral("&roomone=") + userKeys.chopped(1);
    return url;
}

QString CHistoryServer::DetailUrl(const QString &host, const QString &uuid, const QString &loginKey)
{
    return QStringLiteral("https://") + host + QLatin1String(kDetailPath) + QStringLiteral("?uuid=")
           + QString::fromLatin1(QUrl::toPercentEncoding(uuid)) + QStringLiteral("&loginkey=") + loginKey
           + QStringLiteral("&format=uxml");
}

QString CHistoryServer::TraceUrl(const QString &url)
{
    static const QRegularExpression key(QStringLiteral("([?&]loginkey=)[^&]*"));
    QString out = url;
    return out.replace(key, QStringLiteral("\\1") + QLatin1String(CSecretMask::kMasked));
}

QString CHistoryServer::KeyOfToken(const QString &token)
{
    return token.left(kKeyPrefixLength) + QString::number(StrToInt(token.mid(kKeyPrefixLength)));
}

QString CHistoryServer::Participants(const QString &roomone, const QString &ownKey, const FnNameOf &nameOf)
{
    const auto nameOfToken = [&](const QString &token) {
        const QString key = KeyOfToken(token);
        return key == ownKey ? QString() : nameOf(key);
    };
    QString rest = roomone;
    QString out;
    for (qsizetype bar = rest.indexOf(u'|'); bar >= 0; bar = rest.indexOf(u'|')) {
        const QString token = rest.left(bar);
        rest = rest.mid(bar + 1);
        const QString name = token.isEmpty() ? QString() : nameOfToken(token);
        if (!name.isEmpty())
            out += u'|' + name + u'|';
    }
    if (!rest.isEmpty())
        out += nameOfToken(rest);
    out.replace(u'|', u',');
    out.replace(QStringLiteral(",,"), QStringLiteral(","));
    out = TrimCommas(out);
    out.replace(QStringLiteral(",,"), QStringLiteral(","));
    return TrimCommas(out);
}

QString CHistoryServer::DecodeRowText(const QString &text)
{
    QString out = text;
    out.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    out.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    out.replace(QStringLiteral("&apos;"), QStringLiteral("'"));
    out.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    out.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    out.replace(QStringLiteral("&nbsp"), QStringLiteral(" "));
    return out;
}

QString CHistoryServer::TimeText(const QString &seconds, const QString &format)
{
    return QDateTime::fromSecsSinceEpoch(StrToInt64(seconds)).toString(format);
}

BOOL CHistoryServer::ParseSearch(const QString &body, const QString &ownKey, const FnNameOf &nameOf,
                                 QList<HISTORYROW> &rows)
{
    rows.clear();
    return ForEachRow(body, [&](const COM_TXT::CMarkup &xml) {
        HISTORYROW row;
        row.text = DecodeRowText(xml.GetElementData());
        row.timestamp = xml.GetAttribute("timestamp");
        row.roomkey = xml.GetAttribute("roomkey");
        row.userkey = xml.GetAttribute("userkey");
        row.uuid = xml.GetAttribute("uuid");
        row.name = xml.GetAttribute("name");
        row.roomone = xml.GetAttribute("roomone");
        row.participants = Participants(row.roomone, ownKey, nameOf);
        rows.append(row);
    });
}

BOOL CHistoryServer::DetailHtml(const QString &body, QString &html)
{
    QString page;
    QString previous;
    const BOOL ok = ForEachRow(body, [&](const COM_TXT::CMarkup &xml) {
        const QString userKey = xml.GetAttribute("userkey");
        if (userKey != previous)
            page += EscapeForView(xml.GetAttribute("name")) + QStringLiteral("::\n");
        page += QStringLiteral("- ") + EscapeForView(xml.GetElementData()) + QStringLiteral(" [")
                + TimeText(xml.GetAttribute("timestamp"), QLatin1String(kDetailTimeFormat)) + QStringLiteral("]\n");
        previous = userKey;
    });
    page.replace(u'\n', QStringLiteral("<br>"));
    html = QStringLiteral("<P><font style='FONT-SIZE: 12px;' >") + page + QStringLiteral(" </font></P>");
    return ok;
}

QByteArray CHistoryServer::WholeRows(const QByteArray &part)
{
    static const QRegularExpression firstElement(QStringLiteral("<([A-Za-z_][A-Za-z0-9_.:-]*)"));
    const qsizetype end = part.lastIndexOf(kRowEnd);
    if (end < 0)
        return {};
    // The first element that is no declaration, comment or processing instruction.
    const QString head = QString::fromLatin1(part.left(end));
    const QRegularExpressionMatch match = firstElement.match(head);
    if (!match.hasMatch())
        return {};
    return part.left(end + qsizetype(std::size(kRowEnd)) - 1) + "</" + match.captured(1).toLatin1() + '>';
}

BOOL CHistoryServer::HttpGetText(const QString &url, QString &body, QString &error, platform::CHttpCancel *cancel,
                                 bool *cut)
{
    platform::CHttpRequest request;
    request.m_strUrl = url;
    request.m_pCancel = cancel;
    request.m_nTotalTimeoutMs = kHistoryTotalTimeoutMs;
    request.m_nMaxResponseBytes = kHistoryMaxBytes;
    request.m_bTruncateAtLimit = true;
    const platform::CHttpResponse response = CAcceptedCerts::Perform(request);
    if (!response.IsSuccess()) {
        error = response.m_nStatus ? QStringLiteral("HTTP %1").arg(response.m_nStatus) : response.m_strError;
        return FALSE;
    }
    const bool atLimit = response.m_body.size() >= kHistoryMaxBytes;
    if (cut)
        *cut = atLimit;
    body = Utf8ToString(atLimit ? WholeRows(response.m_body) : response.m_body);
    return TRUE;
}

} // namespace DLG_UI
