// Where the owner's idle check learns how long the user has not touched the
// keyboard or mouse: the desktop session's record of the last input on a
// 32-bit millisecond tick. Tests put their own source and clock in place.
#pragma once

#include "platform/WinTypes.h"

class CIdleSource
{
public:
    virtual ~CIdleSource() = default;
    // The tick of the last user input; FALSE when the desktop cannot say.
    virtual BOOL GetLastInputInfo(DWORD &lastInputTick) = 0;
    // The tick now: milliseconds from an arbitrary start, wrapping at 2^32.
    virtual DWORD GetTickCount() = 0;
};

// The source in force: the desktop session's (the X11 screen-saver extension
// where the program runs on X11; otherwise one that never knows) unless a
// test has put its own in place.
CIdleSource &GetIdleSource();
// Puts a source in place (not owned); nullptr brings the desktop's back.
void SetIdleSource(CIdleSource *source);

// Milliseconds the user has been idle by the source; FALSE when unknown. The
// difference is taken on 32 bits, so a wrap of the tick gives the right answer.
BOOL GetIdleMilliseconds(CIdleSource &source, DWORD &idleMs);
