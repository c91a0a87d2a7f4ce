#include "platform/EndingCleanup.h"

#include <climits>
#include <unistd.h>

namespace platform {

namespace {

constexpr int kMaxPaths = 4; // a program holds one or two such files

CSignalSafeNames<kMaxPaths, PATH_MAX> g_paths;

} // namespace

void RemoveOnEndingSignal(const QByteArray &path)
{
    g_paths.Add(path);
}

void ForgetOnEndingSignal(const QByteArray &path)
{
    g_paths.Forget(path);
}

void RemoveEndingSignalPaths()
{
    // unlink is async-signal-safe.
    g_paths.TakeEach([](const char *path) { ::unlink(path); });
}

} // namespace platform
