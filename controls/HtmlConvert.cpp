#include "controls/HtmlConvert.h"

#include <QMetaType>
#include <cstdio>

namespace COM_CONTROL {

namespace {

// Highest character written as itself; 127 (DEL) and above become references.
constexpr char16_t kLastPlainChar = 126;
// One reference, "&#xFFFF;", with room for snprintf's terminating zero.
constexpr int kReferenceBuffer = 16;

bool IsTrimmedSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

QString TrimHtml(const QString &html)
{
    qsizetype begin = 0;
    qsizetype end = html.size();
    while (begin < end && IsTrimmedSpace(html[begin]))
        ++begin;
    while (end > begin && IsTrimmedSpace(html[end - 1]))
        --end;
    return html.mid(begin, end - begin);
}

} // namespace

QString cConvert::EncodeHtml(const QChar *text)
{
    if (!text)
        return QString();
    qsizetype length = 0;
    while (!text[length].isNull())
        ++length;
    return QString(text, length);
}

// Every UTF-16 unit above kLastPlainChar is one eight-character reference, a
// surrogate pair as two (an HTML parser that reads into UTF-16, as Qt's does,
// joins them again), so the output never needs more than eight bytes a unit.
void cConvert::EncodeHtml(const QChar *src, UINT *count, char *dst, UINT *size)
{
    const UINT wanted = count ? *count : 0;
    const UINT capacity = size ? *size : 0;
    UINT taken = 0;
    UINT written = 0;
    while (src && dst && taken < wanted && !src[taken].isNull()) {
        const char16_t unit = src[taken].unicode();
        char piece[kReferenceBuffer];
        int length = 1;
        if (unit <= kLastPlainChar)
            piece[0] = char(unit);
        else
            length = std::snprintf(piece, sizeof piece, "&#x%04X;", unsigned(unit));
        if (written + UINT(length) + 1 > capacity)
            break;
        for (int i = 0; i < length; ++i)
            dst[written++] = piece[i];
        ++taken;
    }
    if (dst && capacity > 0)
        dst[written] = '\0';
    if (count)
        *count = taken;
    if (size)
        *size = written;
}

QString cConvert::RemoveTag(const QString &html, const QString &tag)
{
    const QString trimmed = TrimHtml(html);
    const QString name = tag.toUpper();
    QString open;
    QString close;
    if (name == QLatin1String("!")) {
        open = QStringLiteral("<!--");
        close = QStringLiteral("-->");
    } else {
        open = QLatin1Char('<') + name;
        close = QStringLiteral("</") + name + QLatin1Char('>');
    }
    if (!trimmed.startsWith(open, Qt::CaseInsensitive) || !trimmed.endsWith(close, Qt::CaseInsensitive))
        return trimmed;
    qsizetype innerBegin = open.size();
    if (name != QLatin1String("!")) {
        // "<DIV" must be the whole tag name: "<DIVX>" is another element.
        if (innerBegin >= trimmed.size())
            return trimmed;
        const QChar next = trimmed[innerBegin];
        if (next != u'>' && !next.isSpace())
            return trimmed;
        innerBegin = trimmed.indexOf(QLatin1Char('>'), innerBegin) + 1;
    }
    const qsizetype innerEnd = trimmed.size() - close.size();
    if (innerBegin <= 0 || innerBegin > innerEnd)
        return trimmed;
    return trimmed.mid(innerBegin, innerEnd - innerBegin);
}

QString cConvert::CutString(const QString &text, const QString &cut, BOOL fromEnd)
{
    if (cut.isEmpty() || text.isEmpty() || text.size() < cut.size())
        return text;
    if (fromEnd)
        return text.endsWith(cut, Qt::CaseInsensitive) ? text.left(text.size() - cut.size()) : text;
    return text.startsWith(cut, Qt::CaseInsensitive) ? text.mid(cut.size()) : text;
}

QString cConvert::VarToStr(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
        return QString::number(value.toInt());
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("-1") : QStringLiteral("0");
    case QMetaType::QString:
        return value.toString();
    default:
        return QString();
    }
}

} // namespace COM_CONTROL
