// The shared block "KESTRUNVNCDATA" of the chat windows, kept for the
// remote-control programs: the window's handle and the own user key. Its name
// and layout stay as those programs read them; on Linux nothing reads it yet.
// Made with mode 0600 and unmapped when its window goes.
#pragma once

#include "platform/SharedMemory.h"

#include <QByteArray>
#include <QString>

class CChatVncBlock
{
public:
    static constexpr char kName[] = "KESTRUNVNCDATA";
    static constexpr int kSize = 10240;       // whole block
    static constexpr int kOffsetHandle = 0;   // the window's handle, 4 bytes
    static constexpr int kOffsetReserved = 4; // 4 bytes, zero
    static constexpr int kOffsetUserKey = 8;  // own user key, ANSI, zero-terminated
    static constexpr int kUserKeyField = 200;
    static constexpr int kMaxUserKeyChars = 49;
    static constexpr int kUsedSize = kOffsetUserKey + kUserKeyField; // what the programs read

    // The first kUsedSize bytes for a window handle and the own key.
    static QByteArray Build(quint32 handle, const QString &userKey);

    // Creates (or opens) and maps the block; FALSE when that failed.
    BOOL Create();
    BOOL Write(quint32 handle, const QString &userKey);
    void Close() { m_memory.Close(); }
    platform::CSharedMemory &Memory() { return m_memory; }

private:
    platform::CSharedMemory m_memory;
};
