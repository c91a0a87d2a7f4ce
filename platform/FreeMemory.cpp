#include "platform/FreeMemory.h"

// Any header of the C library names it (__GLIBC__) before the test below.
#include <cstdlib>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace platform {

void ReturnFreeMemory()
{
#ifdef __GLIBC__
    // 0: no room is kept at the top of the main heap; free pages within every
    // heap are given back as well, not only its top.
    ::malloc_trim(0);
#endif
}

} // namespace platform
