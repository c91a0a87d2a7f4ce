// Makes the file transfer engines the chat window asks for: app/ installs one
// at start-up.
#pragma once

#include "core/FileTransferHost.h"

class CFileTransferFactory : public IFileTransferFactory
{
public:
    // An engine over TLS when the server description says so, trusting the
    // certificates the messenger connection trusts at the time it connects.
    COM_CONTROL::CFileTrancProgress *CreateTransfer(const QString &host, int port, int framing,
                                                    platform::MessageTarget *view,
                                                    platform::MessageTarget *window) override;
};

// Makes the chat windows create CFileTransferEngine transfers from now on
// (one factory for the program's life).
void InstallFileTransferFactory();
