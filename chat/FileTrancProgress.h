// The relayed transfer of one file box as the transcript and the file record
// see it: the stop flag, the percentage and the bar position it draws, and the
// stop that ends the transfer's worker. The transfer engine derives from it.
#pragma once

#include <atomic>

namespace COM_CONTROL {

// Base of every transfer shown in a transcript box.
class CImageProgress
{
public:
    virtual ~CImageProgress();
    virtual void StartTransfer(int unused);
    virtual void OnReceive(int unused1, int unused2);
};

class CFileTrancProgress : public CImageProgress
{
public:
    // Position of a finished transfer's bar (1/10000 of the file).
    static constexpr int PROGRESS_COMPLETE = 10000;

    CFileTrancProgress();
    ~CFileTrancProgress() override;
    CFileTrancProgress(const CFileTrancProgress &) = delete;
    CFileTrancProgress &operator=(const CFileTrancProgress &) = delete;

    // Ends the transfer for good: raises m_bEnded, and an engine with a worker
    // thread waits here until that worker has returned, so that nothing
    // touches the box's item once its record is destroyed. Called on the
    // user-interface thread; never sleeps a fixed time.
    virtual void Stop();

    // Bar position in 1/10000 of the file (0 not started, 10000 complete).
    virtual int GetPos() const;

    std::atomic<int> m_bEnded{0}; // stop flag: refusal, cancel, expiry or destruction
    double m_dPercent = 0;        // last computed percentage, 0 to 100
};

} // namespace COM_CONTROL
