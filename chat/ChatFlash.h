// The chat window's flash run: what each tick of the flash timer does and
// how a click, a key or activation stops the run.
#pragma once

#include "platform/WinTypes.h"

namespace DLG_UI {

class CChatFlash
{
public:
    // The flash timer of the chat window.
    static constexpr UINT_PTR TIMER_FLASH = 2;
    static constexpr UINT FLASH_INTERVAL = 1300; // ms between two flashes
    // A run ends on the tick after this many flashes (so 11 flashes) unless
    // the user keeps chat alerts flashing.
    static constexpr int MAX_FLASH_COUNT = 10;
    // The count StopFlash leaves.
    static constexpr int STOPPED_FLASH_COUNT = 12;

    // What the window does for one tick.
    enum FLASHSTEP {
        FLASH_KILLTIMER, // alerts are off for the room: kill the timer
        FLASH_NONE,      // the run was stopped: nothing
        FLASH_INVERT,    // invert the caption once
        FLASH_END,       // the run is over: kill the timer
    };

    // A new run (the caller starts the timer).
    void Restart();
    // One tick: alertFlag is the room's alert switch, continueAlarm the
    // CONTINUECHATARARM setting.
    FLASHSTEP OnFlashTimer(int alertFlag, int continueAlarm);
    // Stops the run once; TRUE when this call stopped it (the caller kills
    // the timer), FALSE when it was stopped already.
    BOOL StopFlash();

    int mFlashCount = 0;
    int mFlashStopped = 0;
};

} // namespace DLG_UI
