// Work that each of many events handled in one go would ask for, done once
// at the end: the owner keeps a batch open over a turn of the event loop
// that handles received records, and a window written to many times in it
// brings its scroll bar and layout up to date once instead of once per
// record. Outside a batch nothing is deferred. User-interface thread only.
#pragma once

#include <functional>

class CTurnBatch
{
public:
    // Opens a batch; batches nest, and the outermost one's end runs what was
    // deferred, in the order it was first asked for.
    CTurnBatch();
    ~CTurnBatch();
    CTurnBatch(const CTurnBatch &) = delete;
    CTurnBatch &operator=(const CTurnBatch &) = delete;

    static bool IsOpen();
    // Runs work once when the batch ends; while the owner's work waits, a
    // second request of the same owner changes nothing. A window's own event
    // loop started inside the batch (a modal dialog) runs the waiting work at
    // its first turn, so nothing waits behind it. False when no batch is
    // open: the caller does the work now.
    static bool Defer(const void *owner, std::function<void()> work);
    // The owner goes away: what it deferred is dropped.
    static void Forget(const void *owner);

private:
    static void RunDeferred();
};
