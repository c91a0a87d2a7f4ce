// The relayed transfer of one file box as the transcript and the chat window
// see it: the stop flag, the state, the percentage and the bar it draws, the
// box's data the transfer works on, and the operations that start, end and
// stop it. The transfer engine derives from it; the chat window gets engines
// through the factory of core/FileTransferHost.h.
#pragma once

#include "controls/ProgressPainter.h"
#include "platform/WinTypes.h"

#include <QString>

#include <atomic>
#include <mutex>

namespace COM_CONTROL {

// A transfer's progress changed: posted to the transcript (wParam the transfer), which repaints.
inline constexpr UINT UWM_TRANSFER_PROGRESS = 2236;
// Posted to the chat window with wParam the transfer, lParam 0: a worker started,
// a worker ended, the transfer failed.
inline constexpr UINT UWM_TRANSFER_STARTED = 2801;
inline constexpr UINT UWM_TRANSFER_DONE = 2802;
inline constexpr UINT UWM_TRANSFER_FAILED = 2804;

// Base of every transfer shown in a transcript box.
class CImageProgress
{
public:
    virtual ~CImageProgress();
    virtual void StartTransfer(int unused);
    virtual void OnReceive(int unused1, int unused2);
};

// The file box a transfer serves, as the chat window hands it over before each
// start. The transfer changes the path and the name only on the thread that
// started it (a received file that would overwrite one gets a "(n)" name).
struct TRANSFERBOX
{
    QString fileName;
    QString size;    // bytes, decimal text
    QString path;    // the file sent, or where the received file is written
    QString fileKey; // 16 characters
    QString roomKey;
    QString number;  // the box's message number
    qint64 time = 0; // the box's time, milliseconds since 1970
};

class CFileTrancProgress : public CImageProgress
{
public:
    // Position of a finished transfer's bar (1/10000 of the file).
    static constexpr int PROGRESS_COMPLETE = 10000;
    // States (m_nState).
    static constexpr int STATE_NORMAL = 0;
    static constexpr int STATE_ENDED = 100;   // cancelled by the user or expired
    static constexpr int STATE_REFUSED = 400; // refused by the user
    // A whole file, in percent.
    static constexpr int kFullPercent = 100;
    // Progress reaches the transcript at most this often (and always at 100 %).
    static constexpr qint64 kProgressPostMs = 500;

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
    // Sets the position (kept within 0 to 10000) and the percentage with it.
    void SetPos(int pos);
    // Sets the percentage, kept within 0 to 100 (anything not a number is 0),
    // and the position as the percentage times 100.
    void SetPercent(double percent);
    // The percentage of done bytes of size as the system computes it, in whole
    // kilobytes; a file under 1,000 bytes (no whole kilobyte) counts exactly,
    // and an empty file is complete. Always within 0 to 100.
    static double PercentOf(quint64 done, quint64 size);
    // "%2.2f%%" of the percentage ("100.00%" when complete).
    QString GetCaption() const;
    // Hands the position, the caption and the message to m_Painter before a paint.
    void SyncPainter();

    // Starts the sending or the receiving side; the base starts nothing.
    virtual BOOL StartSend();
    virtual BOOL StartReceive();
    // Stops asking the server again after a lost connection.
    virtual void StopRetry();
    // A side was started and has neither completed nor ended (it may wait for
    // its first byte or for the server's answer); the base starts none.
    virtual bool IsRunning() const { return false; }
    // The receiving side wrote the whole file under GetBox().path; the base writes none.
    virtual bool HasWrittenFile() const { return false; }
    // The state; 100 and 400 also end the transfer with text as its message.
    virtual void SetState(int state, const QString &text);
    QString GetMessage() const;
    // A message shown instead of the bar while the transfer still runs (a
    // relay that cannot be reached); empty shows the bar again.
    void SetMessage(const QString &text);
    // The next start is a new transfer of the box: state normal, nothing kept
    // from an earlier one, retries as for a first transfer.
    virtual void Renew();

    // The box's data; set by the chat window (user-interface thread) before a start.
    TRANSFERBOX GetBox() const;
    void SetBox(const TRANSFERBOX &box);

    CProgressPainter m_Painter;   // user-interface thread only: what the box draws
    std::atomic<int> m_bEnded{0}; // stop flag: refusal, cancel, expiry or destruction
    std::atomic<int> m_nState{STATE_NORMAL};
    std::atomic<double> m_dPercent{0};   // last computed percentage, 0 to 100
    std::atomic<qint64> m_dwLastPost{0}; // when progress was last reported (steady ms)
    // Whether a progress report is due at `now` (steady ms) for `percent`;
    // a due report counts as made from then on.
    bool TakeProgressPost(qint64 now, double percent)
    {
        if (now - m_dwLastPost <= kProgressPostMs && int(percent) != kFullPercent)
            return false;
        m_dwLastPost = now;
        return true;
    }

protected:
    mutable std::mutex m_csBox; // guards m_box and m_strMessage
    TRANSFERBOX m_box;
    QString m_strMessage; // shown instead of the bar once the transfer ended unsuccessfully

private:
    std::atomic<int> m_nBarPos{0};
};

} // namespace COM_CONTROL
