// Where the owner's idle check learns how long the user has not touched the
// keyboard or mouse: the desktop session's record of the last input on a
// 32-bit millisecond tick. Tests put their own source and clock in place.
#pragma once

#include "platform/WinTypes.h"

#include <memory>

class CIdleSource
{
public:
    // Whether the source can tell at all; probing while it is finding out.
    enum Availability { kIdleProbing, kIdleAvailable, kIdleUnavailable };

    virtual ~CIdleSource() = default;
    // The tick of the last user input; FALSE when the desktop cannot say.
    // Never waits: a source that asks a service gives its last answer.
    virtual BOOL GetLastInputInfo(DWORD &lastInputTick) = 0;
    // The tick now: milliseconds from an arbitrary start, wrapping at 2^32.
    virtual DWORD GetTickCount() = 0;
    virtual Availability GetAvailability() { return kIdleAvailable; }
};

// The session's own source, chosen from the session: on Wayland the desktop's
// idle service over D-Bus or the compositor's idle notice, whichever answers
// first (X11 programs there see only X11 input), on X11 the
// X server's screen-saver extension, elsewhere one that never knows. Where no
// source can tell, the trace says so once.
std::unique_ptr<CIdleSource> MakeDesktopIdleSource();
// Chooses the session's source now (at start), so that it has found out
// whether it can tell by the time the idle check or the settings ask.
void ChooseIdleSource();

// The source in force: the session's (ChooseIdleSource's, made on first use
// otherwise) unless a test has put its own in place.
CIdleSource &GetIdleSource();
// Puts a source in place (not owned); nullptr brings the desktop's back.
void SetIdleSource(CIdleSource *source);

// Milliseconds the user has been idle by the source; FALSE when unknown. The
// difference is taken on 32 bits, so a wrap of the tick gives the right answer.
BOOL GetIdleMilliseconds(CIdleSource &source, DWORD &idleMs);
