/*
 * Keeps a flash count and a stopped flag, from which each timer tick gets the step its caller must
 * carry out.
 */
#include "chat/ChatFlash.h"

#include "core/DebugTrace.h"

namespace DLG_UI {

void CChatFlash::Restart()
{
    mFlashCount = 0;
    mFlashStopped = 0;
}

CChatFlash::FLASHSTEP CChatFlash::OnFlashTimer(int alertFlag, int continueAlarm)
{
    // Comes before the stopped check, so even a stopped run gets its timer killed.
    if (alertFlag == 0)
        return FLASH_KILLTIMER;
    if (mFlashStopped == 1)
        return FLASH_NONE;
    DebugTrace(QStringLiteral("WINDOWFLASHWINDOWFLASHWINDOWFLASH................"));
    // Counts 0 to 10 invert, so the twelfth tick sees 11 and ends.
    if (mFlashCount > MAX_FLASH_COUNT && continueAlarm == 0) {
        mFlashCount = 0;
        mFlashStopped = 1;
        return FLASH_END;
    }
    mFlashCount += 1;
    return FLASH_INVERT;
}

BOOL CChatFlash::StopFlash()
{
    if (mFlashStopped == 1)
        return FALSE;
    mFlashCount = STOPPED_FLASH_COUNT;
    mFlashStopped = 1;
    DebugTrace(QStringLiteral("StopFlashStopFlash................"));
    return TRUE;
}

} // namespace DLG_UI
