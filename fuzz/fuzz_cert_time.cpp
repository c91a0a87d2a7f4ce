// Feeds arbitrary bytes as a certificate validity time, in both year forms.
#include "transport/AsyncSslSocketLayer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace COM_SOCKET;
    const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const bool fourDigitYear : {false, true}) {
        SSLCERTTIME time{};
        if (ParseCertTime(text, fourDigitYear, &time) && (time.M < 1 || time.M > 12))
            std::abort();
    }
    return 0;
}
