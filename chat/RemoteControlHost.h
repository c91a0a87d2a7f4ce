// The remote-control programs beside the messenger: whether they are
// installed, where they are, and the running program's tray command. They do
// not exist on Linux, so the default host answers "not installed"; tests put a
// host of their own in place to run the whole exchange.
#pragma once

#include <QString>

namespace DLG_UI {

class IRemoteControlHost
{
public:
    virtual ~IRemoteControlHost() = default;
    // Both programs are there to be started.
    virtual bool IsInstalled() const = 0;
    // The sharing side's program and the viewer.
    virtual QString RemoteProgram() const = 0;
    virtual QString ViewerProgram() const = 0;
    // The running program's tray is there to take the stop command.
    virtual bool IsRunning() const = 0;
    // One stop command to the running program's tray.
    virtual void RequestStop() = 0;
    // The operating-system class the programs' install and uninstall depend on.
    virtual int OsVersionClass() const = 0;
};

// The host in force: the default one unless a test has put its own in place.
IRemoteControlHost &GetRemoteControlHost();
// Puts a host in place (not owned); nullptr brings the default back.
void SetRemoteControlHost(IRemoteControlHost *host);

} // namespace DLG_UI
