// Showing another program's window inside one of ours. Only the X11
// platform can do it; elsewhere (Wayland, the offscreen platform) nothing is
// embedded. Tests put their own host in place.
#pragma once

#include <QtGlobal>

class QWidget;

namespace COM_CONTROL {

class CForeignWindowHost
{
public:
    virtual ~CForeignWindowHost() = default;
    // A new child widget of pParent that shows the window, or null when
    // this platform cannot show it.
    virtual QWidget *Embed(QWidget *pParent, quint32 window) = 0;
    // Hands the window back to the desktop and deletes the container, so
    // that the window outlives its container.
    virtual void Release(QWidget *pContainer) = 0;
};

// The host in force: X11 embedding unless a test has put its own in place.
CForeignWindowHost &GetForeignWindowHost();
// Puts a host in place (not owned); nullptr brings the real one back.
void SetForeignWindowHost(CForeignWindowHost *host);

} // namespace COM_CONTROL
