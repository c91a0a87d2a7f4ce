#include "protocol/XmlWork.h"

#include "core/DebugTrace.h"
#include "core/MainData.h"
#include "core/ServerInfo.h"
#include "core/StringUtil.h"
#include "protocol/Arrivals.h"
#include "protocol/ReceivedBounds.h"

#include <QDateTime>

#include <algorithm>

namespace {

// Around every received document in the file log.
constexpr char kReceivedLogHead[] = "[REV]\n";
constexpr char kReceivedLogTail[] = "\n";

// TIMESTAMP of the replies that carry the server clock.
constexpr char kTimeStampAttribute[] = "TIMESTAMP";
// The line under a message body cut at the door: the one the message views
// show under a text they show in part, after a blank line as there.
constexpr char kBodyCutText[] = "BIGMESSAGE_CUT";
constexpr char kBodyCutBreak[] = "\n\n";
constexpr char kHtmlBodyCutBreak[] = "<br><br>";
qint64 ClientSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

std::unique_ptr<CXmlWork> &SpareReceivedXml()
{
    static std::unique_ptr<CXmlWork> spare;
    return spare;
}

} // namespace

CReceivedXml::CReceivedXml() : m_pXml(SpareReceivedXml() ? std::move(SpareReceivedXml()) : std::make_unique<CXmlWork>())
{}

CReceivedXml::~CReceivedXml()
{
    m_pXml->SetDocument(QString());
    SpareReceivedXml() = std::move(m_pXml);
}

CXmlWork::CXmlWork() = default;

CXmlWork::~CXmlWork() = default;

int CXmlWork::ParseReceived(const QString &text, QByteArrayView utf8)
{
    // The receivers tell this document's records from a nested one's.
    const CArrivingDocument arriving;
    SetDocument(text);
    // The log would drop the entry anyway; the check spares building it for every frame.
    if (g_ServerInfo.m_bSaveLog)
        g_MainData.WriteLog(QLatin1StringView(kReceivedLogHead), text, QLatin1StringView(kReceivedLogTail), utf8);
    DebugTrace(text);

    while (FindElement()) {
        const QStringView tag = TagNameAt(m_iPos);
        if (IsTag(tag, kRootElement)) {
            IntoElement();
        } else if (IsTag(tag, kVersionElement)) {
            // Any version, or none, is parsed the same way; its text is not read.
        } else if (IsTag(tag, u"USER")) {
            return ParseUser();
        } else if (IsTag(tag, u"CHAT")) {
            return ParseChat();
        } else if (IsTag(tag, u"ALARM")) {
            return ParseAlarm();
        } else if (IsTag(tag, u"FILE")) {
            return ParseFile();
        } else if (IsTag(tag, u"GUEST")) {
            return ParseGuest();
        }
        // Anything else, USERFOLDER included, is passed over.
    }
    return 0;
}

QString CXmlWork::GetServerTime()
{
    const qint64 serverTime = ClientSeconds() + qint64(g_MainData.m_nServerTimeOffset);
    return QString::number(quint64(serverTime));
}

void CXmlWork::UpdateServerTimeOffset(bool bTrace)
{
    const QString client = QString::number(quint64(ClientSeconds()));
    const QString serverTime = GetBoundedAttribute(kTimeStampAttribute, kcbounds::kMaxTimeUnits);
    if (bTrace)
        DebugTrace(client + QLatin1Char(',') + serverTime);
    if (serverTime.isEmpty())
        return;
    // The low 32 bits of the difference, as the offset has always been kept.
    const qint64 difference = StrToInt64(serverTime) - StrToInt64(client);
    g_MainData.m_nServerTimeOffset = qint32(quint32(quint64(difference)));
}

bool CXmlWork::TakeAsked(AskedAnswer kind, const QString &key) const
{
    // A document nested in a new-data notice passes no code on, so the owner
    // acts on none of its answers: it is read while a request is out, and the
    // request stays out for the answer that comes on its own.
    if (m_nNestLevel > 0 ? RequestsOut(kind, key) > 0 : TakeRequestOut(kind, key))
        return true;
    DebugTrace(QStringLiteral("an answer nobody asked for is dropped: ") + GetTagName());
    return false;
}

QStringView CXmlWork::GetBoundedAttributeView(QAnyStringView name, qsizetype bound) const
{
    return kcbounds::Bounded(GetAttributeView(name), bound);
}

QString CXmlWork::GetBoundedAttribute(QAnyStringView name, qsizetype bound) const
{
    return GetBoundedAttributeView(name, bound).toString();
}

bool CXmlWork::GetBoundedElementData(QString &text, qsizetype bound) const
{
    GetElementData(text);
    return kcbounds::CutToBound(text, bound);
}

void CXmlWork::MarkBodyCut(QString &text, bool bHtml)
{
    const QString note = g_MainData.GetLangText(QLatin1String(kBodyCutText));
    if (!bHtml) {
        text += QLatin1String(kBodyCutBreak) + note;
        return;
    }
    const qsizetype open = text.lastIndexOf(u'<');
    if (open >= 0 && open > text.lastIndexOf(u'>'))
        text.truncate(open);
    text += QLatin1String(kHtmlBodyCutBreak) + EscapeText(note, false);
}

void CXmlWork::GetMessageBody(QString &text) const
{
    if (GetBoundedElementData(text, kcbounds::kMaxMessageUnits))
        MarkBodyCut(text);
}
