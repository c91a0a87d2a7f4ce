#include "fast/ProcessorPaths.h"

#include <QByteArray>

#include <cstdlib>

namespace ProcessorPaths {

bool IsPlainRequest(const char *value)
{
    const QByteArray v = QByteArray(value).trimmed().toLower();
    return v == "1" || v == "true" || v == "on" || v == "yes";
}

CInForce Find()
{
    CInForce paths;
    if (IsPlainRequest(std::getenv(kPlainPathsEnvironment)))
        return paths;
#if defined(__SSE2__)
    paths.vectorSteps = true;
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    // Asked during static initialisation, maybe before the library's own
    // look at the processor has run.
    __builtin_cpu_init();
    paths.wideVectors = __builtin_cpu_supports("avx2");
    paths.aesInstructions = __builtin_cpu_supports("aes");
#endif
    return paths;
}

const CInForce g_inForce = Find();

} // namespace ProcessorPaths
