#include "protocol/XmlRequestSink.h"

#include "protocol/XmlWork.h"

QString CXmlRequestSink::BuildChatRoomList(const QString &roomKey, const QString &statusTime, const QString &mode)
{
    CXmlWork xml;
    return xml.BuildChatRoomList(roomKey, statusTime, mode);
}

QString CXmlRequestSink::BuildUserUserList(const QString &domain)
{
    CXmlWork xml;
    return xml.BuildUserUserList(domain);
}

int CXmlRequestSink::ParseReceived(const QString &xml)
{
    CXmlWork work;
    return work.ParseReceived(xml);
}
