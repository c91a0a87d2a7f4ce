// The display monitors and the main window's saved position: the monitors are
// listed at start-up; the position is kept as the profile value "MAINPOS" of
// the section "KestrunChat" and restored only when it lies on the monitors.
#pragma once

#include "platform/WinTypes.h"

#include <QRect>
#include <QString>

class CMainData;

// A top-level window whose screen rectangle can be read and set. The owner
// window implements it above the core.
class IPlacedWindow
{
public:
    virtual ~IPlacedWindow() = default;
    virtual QRect GetWindowRect() const = 0;
    virtual void MoveWindow(const QRect &rect, BOOL repaint) = 0;
};

// Appends the monitor (its index and rectangle) to the application data's
// monitor list; TRUE to go on enumerating.
BOOL MonitorEnumProc(int hMonitor, const QRect &rcMonitor, CMainData &data);

// Moves the window to the saved position when it lies on the monitors.
void RestoreMainWindowPos(IPlacedWindow &window);
// Saves the window's screen rectangle as "%d %d %d %d" (left top right bottom).
void SaveMainWindowPos(const IPlacedWindow &window);
