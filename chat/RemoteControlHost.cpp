/*
 * Answers where the remote-control programs would be and whether they can run, through a host that
 * can be swapped. The built-in host reports nothing installed or running, and its stop request
 * only leaves a trace.
 */
#include "chat/RemoteControlHost.h"

#include "core/DebugTrace.h"
#include "core/StringUtil.h"
#include "platform/KnownFolders.h"

namespace DLG_UI {

namespace {

constexpr char kRemoteProgram[] = "/remote/qevremote";
constexpr char kViewerProgram[] = "/remote/qevviewer";

// The programs are Windows programs: nothing here can run them.
class CAbsentRemoteControlHost final : public IRemoteControlHost
{
public:
    bool IsInstalled() const override { return false; }
    QString RemoteProgram() const override { return platform::GetProgramFolder() + QLatin1String(kRemoteProgram); }
    QString ViewerProgram() const override { return platform::GetProgramFolder() + QLatin1String(kViewerProgram); }
    bool IsRunning() const override { return false; }
    void RequestStop() override { DebugTrace(QStringLiteral("[REMOTE] no remote-control program to stop")); }
    int OsVersionClass() const override { return GetOsVersionClass(); }
};

CAbsentRemoteControlHost g_absentHost;
IRemoteControlHost *g_pHost = nullptr;

} // namespace

IRemoteControlHost &GetRemoteControlHost()
{
    // Chosen anew on each call, so a reference kept from before a SetRemoteControlHost still means
    // the earlier host.
    return g_pHost ? *g_pHost : g_absentHost;
}

void SetRemoteControlHost(IRemoteControlHost *host)
{
    g_pHost = host;
}

} // namespace DLG_UI
