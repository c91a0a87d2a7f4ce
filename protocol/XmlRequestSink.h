// The protocol side of the application data's seam: the requests the
// application data builds, the received-document parser, and the messenger
// connection's send, which the owner of the connection hands in.
#pragma once

#include "core/RequestSink.h"

#include <QString>
#include <functional>

class CXmlRequestSink : public IRequestSink
{
public:
    // Sends one document; the bytes handed to the connection, or -1.
    using SendFunction = std::function<int(const QString &xml)>;

    explicit CXmlRequestSink(SendFunction send = {});
    // Without a send function (no connection yet) SendXml answers -1.
    void SetSendFunction(SendFunction send);

    QString BuildChatRoomList(const QString &roomKey, const QString &statusTime, const QString &mode) override;
    QString BuildUserUserList(const QString &domain) override;
    int SendXml(const QString &xml) override;
    int ParseReceived(const QString &xml) override;

private:
    SendFunction m_send;
};
