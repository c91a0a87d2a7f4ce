// The protocol side of the application data's seam: the requests the
// application data builds and the received-document parser.
#pragma once

#include "core/RequestSink.h"

#include <QString>

class CXmlRequestSink : public IRequestSink
{
public:
    QString BuildChatRoomList(const QString &roomKey, const QString &statusTime, const QString &mode) override;
    QString BuildUserUserList(const QString &domain) override;
    int ParseReceived(const QString &xml) override;
};
