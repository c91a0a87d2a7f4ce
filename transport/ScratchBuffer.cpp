#include "transport/ScratchBuffer.h"

#include <cstdint>

#include <sys/mman.h>
#include <unistd.h>

namespace COM_SOCKET {

// Maps the whole pages of fresh memory about to be written in one call: a
// first write to each page on its own costs a fault per page, which on a
// virtual machine takes about twice as long. A kernel without the call
// leaves the pages to the writes, as before. Then one byte of each page is
// written from here: a virtual machine may map a page the kernel took for
// the process only at the process's own first write to it, and that first
// write costs as much again as the fault did, wherever it comes later.
void TakePages(void *pMemory, size_t nBytes)
{
    const auto nPage = uintptr_t(::sysconf(_SC_PAGESIZE));
    const uintptr_t nFrom = (reinterpret_cast<uintptr_t>(pMemory) + nPage - 1) & ~(nPage - 1);
    const uintptr_t nTo = (reinterpret_cast<uintptr_t>(pMemory) + nBytes) & ~(nPage - 1);
    if (nTo <= nFrom)
        return;
#ifdef MADV_POPULATE_WRITE
    ::madvise(reinterpret_cast<void *>(nFrom), nTo - nFrom, MADV_POPULATE_WRITE);
#endif
    for (uintptr_t nAt = nFrom; nAt < nTo; nAt += nPage)
        *reinterpret_cast<volatile char *>(nAt) = 0;
}

} // namespace COM_SOCKET
