// Shared pieces of the server description tests: a page builder and a fake of
// the application data the description reads and writes.
#pragma once

#include "core/ServerInfo.h"

#include <QString>

namespace kctest {

// A page as a server publishes it: declaration, root, marker, then the children given.
inline QByteArray ServerPageText(const QString &children, const QString &root = QStringLiteral("server"))
{
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<%1>\r\n").arg(root)
            + QLatin1String(kServerPageMarker) + QStringLiteral("\r\n") + children
            + QStringLiteral("\r\n</%1>\r\n").arg(root))
        .toUtf8();
}

// A downloaded page that arrived whole with status 200.
inline CServerPage AnsweredPage(const QByteArray &body)
{
    CServerPage page;
    page.m_bAnswered = TRUE;
    page.m_nStatus = 200;
    page.m_body = body;
    return page;
}

class CFakeServerInfoHost : public CServerInfoHost
{
public:
    QString GetServerName() const override { return m_strServer; }
    void SetServerName(const QString &name) override { m_strServer = name; }
    QString GetGroupwareView() const override { return m_strGroupwareView; }
    void SetAutoPunch(const QString &value) override { m_strAutoPunch = value; }
    void SetReAlarm(int bReAlarm, int nMinutes) override
    {
        m_bReAlarm = bReAlarm;
        m_nReAlarmMin = nMinutes;
    }

    QString m_strServer = QStringLiteral("messenger.example.com");
    QString m_strGroupwareView;
    QString m_strAutoPunch = QStringLiteral("untouched");
    int m_bReAlarm = -7;
    int m_nReAlarmMin = -7;
};

} // namespace kctest
