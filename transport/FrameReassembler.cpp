/*
 * Cuts a byte stream, fed in pieces of any size, back into frames and hands each to a callback.
 * Feed picks the loop for the framing; it collects a header, then either delivers the payload
 * straight from the caller's bytes or gathers it in m_frame over several calls. The header count,
 * the pending flag and the expected and received lengths carry the position from one Feed to the
 * next, so the pieces must come in stream order. Bytes left after an invalid header or a stop by
 * the callback are not kept.
 */
#include "transport/FrameReassembler.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace COM_SOCKET {

CFrameReassembler::CFrameReassembler(int nFraming) : m_nFraming(nFraming)
{}

void CFrameReassembler::SetFraming(int nFraming)
{
    // A half-read header or frame is forgotten here, so a switch belongs on a frame boundary. A
    // Feed already running stays in the loop it chose at entry.
    m_nFraming = nFraming;
    m_nHeaderBytes = 0;
    m_bPending = false;
    m_nExpected = 0;
    m_nReceived = 0;
    m_chFrameDigit = 0;
}

int CFrameReassembler::BytesWanted() const
{
    if (m_nFraming == FRAMING_SIXCHAR)
        return INT_MAX;
    // In the four-byte framing a read of this size never runs past the current header or payload:
    // with 1 header byte held it is 3, with 2 of 5 payload bytes held also 3.
    if (!m_bPending)
        return FRAME_LENGTH_SIZE - m_nHeaderBytes;
    return static_cast<int>(m_nExpected) - m_nReceived;
}

CFrameReassembler::FEEDRESULT CFrameReassembler::Feed(const char *pBytes, int nCount, const FnFrame &onFrame)
{
    if (nCount < 0)
        return FEED_OK;
    // Settled once per call, so one Feed is traced wholly or not at all. Without an m_pTraceOn,
    // having m_trace is enough.
    m_bTracing = m_trace && (!m_pTraceOn || m_pTraceOn());
    return m_nFraming == FRAMING_SIXCHAR ? FeedSixChar(pBytes, nCount, onFrame) : FeedLength(pBytes, nCount, onFrame);
}

bool CFrameReassembler::TakeHeader(const char *&pBytes, int &nCount, int nHeaderSize)
{
    // Takes only what the header still lacks and moves the caller's pointer and count past it. A
    // header split 1 and 3 is joined in m_header; the count goes back to zero once it is whole,
    // ready for the next one.
    const int nTake = std::min(nHeaderSize - m_nHeaderBytes, nCount);
    std::memcpy(m_header + m_nHeaderBytes, pBytes, static_cast<size_t>(nTake));
    m_nHeaderBytes += nTake;
    pBytes += nTake;
    nCount -= nTake;
    if (m_nHeaderBytes < nHeaderSize)
        return false;
    m_nHeaderBytes = 0;
    return true;
}

void CFrameReassembler::StartFrame(quint32 nExpected, char chDigit)
{
    m_bPending = true;
    m_nExpected = nExpected;
    m_nReceived = 0;
    m_chFrameDigit = chDigit;
}

void CFrameReassembler::Append(const char *pBytes, int nCount)
{
    if (nCount <= 0)
        return;
    // The buffer grows with what arrives, up to the announced length.
    const size_t nHeld = static_cast<size_t>(m_nReceived);
    char *pFrame = m_frame.Reserve(nHeld + static_cast<size_t>(nCount), nHeld, m_nExpected);
    std::memcpy(pFrame + nHeld, pBytes, static_cast<size_t>(nCount));
    m_nReceived += nCount;
}

bool CFrameReassembler::Deliver(const char *pData, int nLength, char chDigit, char *pWritable, const FnFrame &onFrame)
{
    // The state is cleared before the callback runs, so BytesWanted called from inside it already
    // asks for the next header. After a false answer no member is touched again. Trim waits until
    // the callback is done because a gathered frame's data lies in m_frame.
    m_bPending = false;
    m_nExpected = 0;
    m_nReceived = 0;
    m_chFrameDigit = 0;
    CFrame frame{pData, nLength, chDigit, pWritable};
    if (!onFrame(frame))
        return false;
    m_frame.Trim();
    return true;
}

bool CFrameReassembler::Complete(const FnFrame &onFrame)
{
    // The length and digit are passed by value, so they survive the reset in Deliver. Only
    // gathered frames get a writable pointer; those delivered in place pass null.
    return Deliver(m_frame.Data(), static_cast<int>(m_nExpected), m_chFrameDigit, m_frame.Data(), onFrame);
}

// A frame that lies whole in the bytes fed is handed over where it lies; only
// one that spans reads is gathered.
CFrameReassembler::FEEDRESULT CFrameReassembler::FeedLength(const char *pBytes, int nCount, const FnFrame &onFrame)
{
    for (;;) {
        if (!m_bPending) {
            if (!TakeHeader(pBytes, nCount, FRAME_LENGTH_SIZE))
                return FEED_OK;
            const quint32 nLength = ReadFrameLength(m_header);
            // Checked before any conversion to int, which keeps the later casts of the length in
            // range.
            if (nLength > FRAME_LENGTH_MAX)
                return FEED_INVALID;
            // A length of zero also passes here, even with no bytes left, so a pending frame has
            // at least one byte to come.
            if (static_cast<quint32>(nCount) >= nLength) {
                const char *pFrame = pBytes;
                pBytes += nLength;
                nCount -= static_cast<int>(nLength);
                if (!Deliver(pFrame, static_cast<int>(nLength), 0, nullptr, onFrame))
                    return FEED_STOPPED;
                if (nCount == 0)
                    return FEED_OK;
                continue;
            }
            StartFrame(nLength, 0);
        }
        // Stops at the end of this frame; bytes beyond it belong to the next header.
        const int nTake = std::min(static_cast<int>(m_nExpected) - m_nReceived, nCount);
        Append(pBytes, nTake);
        pBytes += nTake;
        nCount -= nTake;
        if (m_nReceived < static_cast<int>(m_nExpected))
            return FEED_OK;
        if (!Complete(onFrame))
            return FEED_STOPPED;
        if (nCount == 0)
            return FEED_OK;
    }
}

// Each frame completed in one read moves on to the next with a depth one higher,
// as the steps of the six-character reassembly are traced.
CFrameReassembler::FEEDRESULT CFrameReassembler::FeedSixChar(const char *pBytes, int nCount, const FnFrame &onFrame)
{
    for (int nDepth = 0;; ++nDepth) {
        TraceStep("ReceiveProc....", nDepth);
        if (!m_bPending) {
            // Taken before TakeHeader, which lowers nCount and clears m_nHeaderBytes. It counts
            // header bytes kept from earlier reads too.
            const int nStepCount = nCount + m_nHeaderBytes;
            if (!TakeHeader(pBytes, nCount, FRAME_HEADER_SIZE))
                return FEED_OK; // a partial header waits for the rest
            const int nExpected = ParseSixCharHeader(m_header);
            if (nExpected < 0)
                return FEED_INVALID;
            const char chDigit = m_header[FRAME_HEADER_DIGITS];
            // Header "000131" announces 12 bytes with digit '1'. If 7 follow, they are stored and
            // the frame stays pending with 5 to come.
            if (nCount < nExpected) {
                StartFrame(static_cast<quint32>(nExpected), chDigit);
                Append(pBytes, nCount);
                TraceStep("1-2_", nDepth);
                if (m_bTracing)
                    m_trace(QStringLiteral("1-2_...:") + Counts(m_frame.Data(), m_nReceived, nStepCount));
                return FEED_OK;
            }
            const char *pFrame = pBytes;
            const bool bLast = nCount == nExpected;
            pBytes += nExpected;
            nCount -= nExpected;
            if (bLast) {
                if (!Deliver(pFrame, nExpected, chDigit, nullptr, onFrame))
                    return FEED_STOPPED;
                TraceStep("1-1_", nDepth);
                return FEED_OK;
            }
            // Built once before delivery, as the lines before and after the callback carry the
            // same numbers.
            const QString counts = m_bTracing ? Counts(pFrame, nExpected, nStepCount) : QString();
            if (m_bTracing)
                m_trace(QStringLiteral("1-3_...:") + counts);
            if (!Deliver(pFrame, nExpected, chDigit, nullptr, onFrame))
                return FEED_STOPPED;
            if (m_bTracing)
                m_trace(QStringLiteral("1-3_") + counts);
            continue;
        }
        // With 5 missing, a read of 3 is only stored, one of 5 completes the frame and returns,
        // and one of 8 completes it and leaves 3 bytes for the next pass to take as a header.
        const int nMissing = static_cast<int>(m_nExpected) - m_nReceived;
        if (nCount < nMissing) {
            Append(pBytes, nCount);
            TraceStep("2-2_", nDepth);
            return FEED_OK;
        }
        if (nCount == nMissing) {
            Append(pBytes, nCount);
            if (!Complete(onFrame))
                return FEED_STOPPED;
            TraceStep("2-1_", nDepth);
            return FEED_OK;
        }
        TraceStep("2-3_", nDepth);
        Append(pBytes, nMissing);
        pBytes += nMissing;
        nCount -= nMissing;
        TraceStep("2-3-1_", nDepth);
        if (!Complete(onFrame))
            return FEED_STOPPED;
        TraceStep("2-3-2_", nDepth);
        TraceStep("2-3-3_", nDepth);
    }
}

void CFrameReassembler::TraceStep(const char *pStep, int nDepth) const
{
    if (m_bTracing)
        m_trace(QLatin1String(pStep) + QString::number(nDepth));
}

// "%d,%d": the held bytes up to their first zero byte, and the bytes of this step.
QString CFrameReassembler::Counts(const char *pData, int nHeld, int nStepCount)
{
    // Holding "abc", a zero byte and "de" gives 3; without a zero the whole held count is used.
    // Nothing held skips the search, so pData is not read.
    const void *pZero = nHeld > 0 ? std::memchr(pData, 0, static_cast<size_t>(nHeld)) : nullptr;
    const int nText = pZero ? static_cast<int>(static_cast<const char *>(pZero) - pData) : nHeld;
    return QStringLiteral("%1,%2").arg(nText).arg(nStepCount);
}

} // namespace COM_SOCKET
