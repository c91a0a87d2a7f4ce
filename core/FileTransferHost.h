// The maker of file transfer engines as the chat window sees it. The engine
// lives in media/, beside the chat window and not below it, so the chat window
// asks this factory; app/ installs the engine's at start-up, tests their own.
#pragma once

#include "platform/Message.h"

#include <QString>

namespace COM_CONTROL {
class CFileTrancProgress;
}

class IFileTransferFactory
{
public:
    virtual ~IFileTransferFactory() = default;
    // A new transfer towards the relay at host and port in the framing given
    // (the server description's newver), reporting progress to view (the
    // transcript) and its start, end and failure to window (the chat window).
    // The caller owns it; null when there is no engine.
    virtual COM_CONTROL::CFileTrancProgress *CreateTransfer(const QString &host, int port, int framing,
                                                            platform::MessageTarget *view,
                                                            platform::MessageTarget *window) = 0;
};

// The factory in force, or null when none is installed.
IFileTransferFactory *GetFileTransferFactory();
// Sets the factory (not owned); null removes it.
void SetFileTransferFactory(IFileTransferFactory *factory);
