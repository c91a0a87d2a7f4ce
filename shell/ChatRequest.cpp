#include "shell/ChatRequest.h"

#include "core/StringUtil.h"

namespace {
constexpr char kScheme[] = "kestrunchat"; // the program's link scheme, without its ":"
constexpr char kAuthorityMark[] = "//";   // after the ":" of a link written with it
constexpr char kFieldDelimiter[] = "|";

// Where the scheme starts: after one opening double quote, if any.
qsizetype SchemeStart(const QString &argument)
{
    return argument.startsWith(u'"') ? 1 : 0;
}
} // namespace

bool IsChatLink(const QString &argument)
{
    const qsizetype start = SchemeStart(argument);
    const qsizetype colon = argument.indexOf(u':', start);
    if (colon < 0)
        return false;
    return QStringView(argument).mid(start, colon - start).compare(QLatin1String(kScheme), Qt::CaseInsensitive) == 0;
}

QString ExtractChatRequestText(const QString &link)
{
    if (!IsChatLink(link))
        return {};
    QStringView rest = QStringView(link).mid(link.indexOf(u':', SchemeStart(link)) + 1);
    if (rest.startsWith(QLatin1String(kAuthorityMark)))
        rest = rest.mid(qsizetype(sizeof(kAuthorityMark) - 1));
    // Browsers pass the link unquoted here, so the text starts right after the
    // scheme rather than at a fixed offset.
    const QString text = rest.trimmed().toString();
    if (text.size() > kMaxChatRequestLength)
        return {};
    return text;
}

bool ParseChatRequest(const QString &text, CChatRequest &out)
{
    out = CChatRequest{};
    if (text.isEmpty() || text.size() > kMaxChatRequestLength)
        return false;
    const QString delimiter = QString::fromLatin1(kFieldDelimiter);
    out.m_strServer = GetToken(text, 1, delimiter);
    out.m_strUserId = GetToken(text, 2, delimiter);
    out.m_strKind = GetToken(text, 3, delimiter);
    QString ids = GetToken(text, 4, delimiter);
    ids.remove(u'/');
    ids.remove(u'"');
    // One pass over the list: looking each id up from the start took time
    // growing with the square of a long link.
    for (const QStringView id : QStringView(ids).split(u',')) {
        if (id.isEmpty())
            break;
        out.m_ids.append(id.toString());
    }
    out.m_strIdList = out.m_ids.join(delimiter);
    return true;
}
