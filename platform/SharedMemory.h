// Named shared memory blocks for sibling programs, in the manner of a named
// paging-file mapping: create or open by name, map, read, write, close.
#pragma once

#include "platform/WinTypes.h"

#include <QByteArray>
#include <QString>
#include <cstddef>

namespace platform {

// One mapped block. The name is the system's ("KESTRUNMESSENGERID"); the
// POSIX object behind it is private to the user and to the KESTRUN_HOME in force,
// created with mode 0600, and refused when another user owns it or others may
// read it. A new block is zero-filled. Not copyable; one thread at a time.
class CSharedMemory
{
public:
    CSharedMemory() = default;
    ~CSharedMemory();
    CSharedMemory(const CSharedMemory &) = delete;
    CSharedMemory &operator=(const CSharedMemory &) = delete;

    // Creates the block, or opens it when it exists (grown to size when smaller),
    // and maps all of it. IsCreated() tells which happened.
    BOOL Create(const QString &name, std::size_t size);
    // Opens an existing block and maps all of it; FALSE when there is none.
    BOOL Open(const QString &name);
    // Unmaps; the block stays for the others that have it open.
    void Close();
    // Removes the name, so that the next Create makes a new block; mappings
    // still open keep their memory. FALSE when there was no such block.
    static BOOL Remove(const QString &name);

    // Removes every block this process created and has not removed yet. Runs by
    // itself when the process exits normally; safe to call from a signal handler.
    static void RemoveCreatedBlocks();
    // Makes SIGTERM and SIGINT remove those blocks before the process ends as
    // the signal would end it.
    static void RemoveCreatedBlocksOnSignals();
    // Removes this user's blocks (of any KESTRUN_HOME) that no live process
    // holds: the leftovers of programs that died. Each process that has a block
    // mapped holds a shared lock on it, so this reads no other process's state.
    // Returns how many.
    static int RemoveStaleBlocks();

    BOOL IsOpen() const { return m_pData != nullptr; }
    BOOL IsCreated() const { return m_bCreated ? TRUE : FALSE; }
    std::size_t Size() const { return m_nSize; }
    BYTE *Data() const { return m_pData; }

    // Bytes from offset; empty when the range leaves the block.
    QByteArray Read(std::size_t offset, std::size_t length) const;
    // FALSE (nothing written) when the range leaves the block.
    BOOL Write(std::size_t offset, const QByteArray &bytes);

    // The POSIX object name a system name stands for (for diagnostics and tests).
    static QByteArray PosixName(const QString &name);

private:
    BOOL Map(int fd, std::size_t size);

    BYTE *m_pData = nullptr;
    std::size_t m_nSize = 0;
    int m_fd = -1; // open while mapped, holding the block's shared lock
    bool m_bCreated = false;
};

} // namespace platform
