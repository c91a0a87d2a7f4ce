// The shared block "KESTRUNMESSENGERID": who is signed in, for sibling programs.
// Layout and size are fixed by the sibling programs that read it.
#pragma once

#include "platform/SharedMemory.h"

#include <QByteArray>
#include <QString>

class CMessengerIdBlock
{
public:
    static constexpr char kName[] = "KESTRUNMESSENGERID";
    static constexpr int kSize = 3036;          // whole block
    static constexpr int kTextField = 256;      // bytes of each text field
    static constexpr int kOffsetUser = 0;       // "id@DOMAIN"
    static constexpr int kOffsetPassword = 256; // always written empty: no sibling needs it here
    static constexpr int kOffsetServer = 512;
    static constexpr int kOffsetSibling = 768; // written 0; never acted on
    static constexpr int kOffsetOwner = 772;   // the owner's process id
    static constexpr int kOffsetUserKey = 776; // numeric own user key

    // The block's bytes for one sign-in.
    static QByteArray Build(const QString &userAtDomain, const QString &server, quint32 ownerId, quint32 userKey);

    // Creates (mode 0600) and maps the block; FALSE when that failed.
    BOOL Create();
    // Writes the whole block in one copy.
    BOOL Write(const QByteArray &bytes);
    platform::CSharedMemory &Memory() { return m_memory; }

private:
    platform::CSharedMemory m_memory;
};
