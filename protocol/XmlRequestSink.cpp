#include "protocol/XmlRequestSink.h"

#include "protocol/XmlWork.h"

CXmlRequestSink::CXmlRequestSink(SendFunction send) : m_send(std::move(send)) {}

void CXmlRequestSink::SetSendFunction(SendFunction send)
{
    m_send = std::move(send);
}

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

int CXmlRequestSink::SendXml(const QString &xml)
{
    return m_send ? m_send(xml) : -1;
}

int CXmlRequestSink::ParseReceived(const QString &xml)
{
    CXmlWork work;
    return work.ParseReceived(xml);
}
