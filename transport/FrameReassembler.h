// Cuts a received byte stream into frames in either framing, whatever the reads'
// sizes: a length or header split over reads is kept for the next one, and header
// values out of range are reported instead of being trusted.
#pragma once

#include "transport/FrameCodec.h"
#include "transport/ScratchBuffer.h"

#include <QString>
#include <functional>

namespace COM_SOCKET {

class CFrameReassembler
{
public:
    // One completed frame: its payload, valid until the callback returns (in the
    // bytes fed when the frame lies whole in them, else in a buffer of this
    // object), and, in the six-character framing, its header digit.
    struct CFrame
    {
        const char *pData;
        int nLength;
        char chDigit;
        // pData when the frame was gathered in this object's buffer, which the
        // callback may then overwrite (decipher in place); null when it lies in
        // the bytes fed, which are the caller's.
        char *pWritable = nullptr;
    };

    enum FEEDRESULT {
        FEED_OK,      // every byte taken
        FEED_STOPPED, // a callback returned false; nothing of this object was touched after it
        FEED_INVALID, // a header out of range: the stream cannot go on
    };

    // Called for each completed frame; returns false to stop at once (for example
    // when the frame's handler destroyed the owner of this object).
    using FnFrame = std::function<bool(CFrame &)>;
    using FnTrace = std::function<void(const QString &)>;

    explicit CFrameReassembler(int nFraming = FRAMING_LENGTH);
    CFrameReassembler(const CFrameReassembler &) = delete;
    CFrameReassembler &operator=(const CFrameReassembler &) = delete;

    // Starts over in the framing given.
    void SetFraming(int nFraming);
    int GetFraming() const { return m_nFraming; }
    // Step traces of the six-character framing go here (none when empty). When
    // pIsOn is given, the step texts are built only for feeds during which it
    // answers true: most runs have the trace off, and a frame is cut in microseconds.
    void SetTrace(FnTrace trace, bool (*pIsOn)() = nullptr)
    {
        m_trace = std::move(trace);
        m_pTraceOn = pIsOn;
    }

    FEEDRESULT Feed(const char *pBytes, int nCount, const FnFrame &onFrame);

    // Bytes that complete the length or the pending frame in the four-byte
    // framing, so that a read of that size ends at most one frame.
    int BytesWanted() const;
    // Readies the buffer frames that span reads are gathered in for a frame of
    // nBytes expected later; what is held of a frame in progress stays.
    void ReadyFor(size_t nBytes) { m_frame.Ready(nBytes, static_cast<size_t>(m_nReceived)); }
    // True while part of a header or of a frame is held.
    bool IsPending() const { return m_bPending || m_nHeaderBytes > 0; }
    // Header and payload bytes held for the frame in progress.
    int BufferedBytes() const { return m_nHeaderBytes + m_nReceived; }

private:
    FEEDRESULT FeedLength(const char *pBytes, int nCount, const FnFrame &onFrame);
    FEEDRESULT FeedSixChar(const char *pBytes, int nCount, const FnFrame &onFrame);
    // Takes header bytes; true once the header is whole.
    bool TakeHeader(const char *&pBytes, int &nCount, int nHeaderSize);
    void StartFrame(quint32 nExpected, char chDigit);
    void Append(const char *pBytes, int nCount);
    // Resets to idle and hands a frame over; false when the handler said stop.
    bool Deliver(const char *pData, int nLength, char chDigit, char *pWritable, const FnFrame &onFrame);
    bool Complete(const FnFrame &onFrame);
    // A step text followed by the depth, when traces are wanted.
    void TraceStep(const char *pStep, int nDepth) const;
    static QString Counts(const char *pData, int nHeld, int nStepCount);

    int m_nFraming;
    FnTrace m_trace;
    bool (*m_pTraceOn)() = nullptr;
    bool m_bTracing = false; // m_trace wanted during this feed
    char m_header[FRAME_HEADER_SIZE] = {};
    int m_nHeaderBytes = 0;
    bool m_bPending = false;
    quint32 m_nExpected = 0;
    int m_nReceived = 0;
    char m_chFrameDigit = 0;
    CScratchBuffer m_frame; // a frame that spans reads is gathered here
};

} // namespace COM_SOCKET
