// Feeds arbitrary text to the Base64 decoder and checks that encoding what it
// decoded decodes to the same bytes.
#include "core/Base64.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    CBase64 decoder;
    const QByteArray decoded = decoder.Decode(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    CBase64 again;
    if (again.Decode(CBase64::Encode(decoded)) != decoded || again.IsError())
        std::abort();
    return 0;
}
