#include "shell/ChatRequest.h"

#include "core/StringUtil.h"

namespace {
constexpr char kScheme[] = "kestrunchat://";
constexpr char kFieldDelimiter[] = "|";
} // namespace

QString ExtractChatRequestText(const QString &commandLine)
{
    const QString scheme = QString::fromLatin1(kScheme);
    const qsizetype at = commandLine.indexOf(scheme);
    if (at < 0)
        return {};
    // Browsers pass the link unquoted here, so the text starts right after the
    // scheme rather than at a fixed offset.
    QString text = commandLine.mid(at + scheme.size()).trimmed();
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
