#include "protocol/XmlWork.h"

#include "core/DebugTrace.h"
#include "core/MainData.h"
#include "core/ServerInfo.h"
#include "core/StringUtil.h"

#include <QDateTime>

#include <algorithm>

namespace {

// Around every received document in the file log.
constexpr char kReceivedLogHead[] = "[REV]\n";
constexpr char kReceivedLogTail[] = "\n";

// TIMESTAMP of the replies that carry the server clock.
constexpr char kTimeStampAttribute[] = "TIMESTAMP";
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
    const QString serverTime = GetAttribute(kTimeStampAttribute);
    if (bTrace)
        DebugTrace(client + QLatin1Char(',') + serverTime);
    if (serverTime.isEmpty())
        return;
    // The low 32 bits of the difference, as the offset has always been kept.
    const qint64 difference = StrToInt64(serverTime) - StrToInt64(client);
    g_MainData.m_nServerTimeOffset = qint32(quint32(quint64(difference)));
}
