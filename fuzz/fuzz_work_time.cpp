// Feeds arbitrary text as the work-time page the time card reads.
#include "shell/WorkTimePage.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    QString start;
    QString end;
    ReadWorkTimes(QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size)), start, end);
    return 0;
}
