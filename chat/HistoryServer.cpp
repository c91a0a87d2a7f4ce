/*
 * Builds the addresses of a server's message history pages, fetches an answer over HTTPS and turns
 * its XML rows into list entries or one readable transcript. The text HttpGetText yields is what
 * ParseSearch reads for a search and DetailText for one uuid; both walk it through ForEachRow and
 * so share its idea of a row. An answer that reaches the size limit is first closed after its last
 * whole row, so the rows before the cut can still be parsed. No state is kept between calls except
 * compiled expressions.
 */
#include "chat/HistoryServer.h"

#include "controls/OutsideText.h"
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

// The rows of an answer: the children named "row" of its first element,
// until fn returns false.
template <typename Fn>
BOOL ForEachRow(const QString &body, Fn &&fn)
{
    COM_TXT::CMarkup xml;
    // FALSE means the text did not parse or has no element at all. An answer without rows, or a
    // walk that fn stopped early, still gives TRUE.
    if (!xml.SetDocument(body) || !xml.FindElement())
        return FALSE;
    xml.IntoElement();
    while (xml.FindElement()) {
        // The name is tested first, so fn sees rows alone and other children are passed over
        // without ending the walk.
        if (xml.GetTagName() == u"row" && !fn(xml))
            break;
    }
    return TRUE;
}

// Takes at most one comma from each end, so runs of commas have to be collapsed before the call.
QString TrimCommas(QString text)
{
    if (text.endsWith(u','))
        text.chop(1);
    if (text.startsWith(u','))
        text.remove(0, 1);
    return text;
}

// A field of a search row: the list shows one line of it, the detail request
// names the row's uuid; none of them is longer than a field.
QString RowField(const COM_TXT::CMarkup &xml, const char *name)
{
    return COM_CONTROL::OutsideFieldText(xml.GetAttribute(name));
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
    // The last character of userKeys is dropped as a closing separator, so the caller must end the
    // list with one or the last key is cut short.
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

// The built addresses carry the login key, so this form is the one to write to a trace. The match
// stops at the next ampersand, which keeps parameters after the key, such as roomone, readable.
QString CHistoryServer::TraceUrl(const QString &url)
{
    static const QRegularExpression key(QStringLiteral("([?&]loginkey=)[^&]*"));
    QString out = url;
    return out.replace(key, QStringLiteral("\\1") + QLatin1String(CSecretMask::kMasked));
}

QString CHistoryServer::KeyOfToken(const QString &token)
{
    // The number is read and written out again, so that a token's key has one spelling to compare
    // with ownKey and to look up.
    return token.left(kKeyPrefixLength) + QString::number(StrToInt(token.mid(kKeyPrefixLength)));
}

QString CHistoryServer::Participants(const QString &roomone, const QString &ownKey, const FnNameOf &nameOf)
{
    const auto nameOfToken = [&](const QString &token) {
        const QString key = KeyOfToken(token);
        return key == ownKey ? QString() : nameOf(key);
    };
    const QStringList tokens = roomone.split(u'|');
    QString out;
    // Tokens before the last are wrapped in bars on both sides, the last one is added bare, and
    // own or unknown names add nothing. With names A, B and C this gives |A||B|C, which becomes
    // ,A,,B,C and then ,A,B,C and ends as A,B,C. If the last token is empty or one's own, the
    // comma left at the end is trimmed too.
    for (qsizetype i = 0; i + 1 < tokens.size(); ++i) {
        const QString name = tokens.at(i).isEmpty() ? QString() : nameOfToken(tokens.at(i));
        if (!name.isEmpty())
            out += u'|' + name + u'|';
    }
    if (!tokens.last().isEmpty())
        out += nameOfToken(tokens.last());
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
    // The seconds count from the Unix epoch and are shown in the local time zone.
    return QDateTime::fromSecsSinceEpoch(StrToInt64(seconds)).toString(format);
}

BOOL CHistoryServer::ParseSearch(const QString &body, const QString &ownKey, const FnNameOf &nameOf,
                                 QList<HISTORYROW> &rows, bool *more)
{
    rows.clear();
    if (more)
        *more = false;
    return ForEachRow(body, [&](const COM_TXT::CMarkup &xml) {
        // Tested before a row is added, so more is set only when a row beyond the limit really
        // exists; an answer of exactly kMaxHistoryRows rows leaves it false.
        if (rows.size() == kMaxHistoryRows) {
            if (more)
                *more = true;
            return false;
        }
        HISTORYROW row;
        // The list shows the text's start on one line.
        row.text = COM_CONTROL::OutsideFieldText(DecodeRowText(xml.GetElementData()));
        row.timestamp = RowField(xml, "timestamp");
        row.roomkey = RowField(xml, "roomkey");
        row.userkey = RowField(xml, "userkey");
        row.uuid = RowField(xml, "uuid");
        row.name = RowField(xml, "name");
        row.roomone = RowField(xml, "roomone");
        row.participants = Participants(row.roomone, ownKey, nameOf);
        rows.append(row);
        return true;
    });
}

BOOL CHistoryServer::DetailText(const QString &body, QString &text)
{
    text.clear();
    QString previous;
    return ForEachRow(body, [&](const COM_TXT::CMarkup &xml) {
        const QString userKey = xml.GetAttribute("userkey");
        // A name heads a run of rows with the same userkey, not every row: rows from A, A, B, A
        // get three headings. Since previous starts empty, a first row without a userkey gets
        // none.
        if (userKey != previous)
            text += xml.GetAttribute("name") + QStringLiteral("::\n");
        text += QStringLiteral("- ") + xml.GetElementData() + QStringLiteral(" [")
                + TimeText(xml.GetAttribute("timestamp"), QLatin1String(kDetailTimeFormat)) + QStringLiteral("]\n");
        previous = userKey;
        return true;
    });
}

// Works on bytes, before the UTF-8 is decoded, so a character split by the limit goes away with
// the unfinished row. One end tag is added, which is enough because rows are direct children of
// the first element. Without a finished row the result is empty.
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
    // The array's size counts its terminating zero, hence the minus one: the six characters of the
    // row's end tag are kept.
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
        // A status of 0 means no HTTP answer came, so the transport's own error text is given
        // instead. On failure body and cut stay as the caller set them.
        error = response.m_nStatus ? QStringLiteral("HTTP %1").arg(response.m_nStatus) : response.m_strError;
        return FALSE;
    }
    // A whole answer of exactly the limit cannot be told from a cut one by its size, so it counts
    // as cut as well; WholeRows still keeps its finished rows.
    const bool atLimit = response.m_body.size() >= kHistoryMaxBytes;
    if (cut)
        *cut = atLimit;
    body = Utf8ToString(atLimit ? WholeRows(response.m_body) : response.m_body);
    return TRUE;
}

} // namespace DLG_UI
