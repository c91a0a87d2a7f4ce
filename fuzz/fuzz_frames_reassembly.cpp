// Fuzzes the frame reassembler in both framings. The first byte picks the
// framing, the next four seed the cut points; the rest is the byte stream. Fed
// whole and fed in pieces, the stream must give the same frames and verdict.
#include "transport/FrameReassembler.h"

#include <QByteArray>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

// Bytes before the stream: the framing and the seed of the cut points.
constexpr size_t kPrefix = 5;
// Longest piece the stream is cut into.
constexpr unsigned kMaxPiece = 300;

struct CResult
{
    std::vector<QByteArray> frames;
    std::vector<char> digits;
    COM_SOCKET::CFrameReassembler::FEEDRESULT verdict = COM_SOCKET::CFrameReassembler::FEED_OK;
    bool pending = false;
    int buffered = 0;
};

CResult Run(int framing, const QByteArray &stream, std::mt19937 *cuts)
{
    COM_SOCKET::CFrameReassembler reassembler(framing);
    // The step traces run too, as on a live connection.
    size_t traced = 0;
    reassembler.SetTrace([&traced](const QString &text) { traced += size_t(text.size()); });
    CResult result;
    const auto onFrame = [&result](COM_SOCKET::CFrameReassembler::CFrame &frame) {
        result.frames.emplace_back(frame.pData, frame.nLength);
        result.digits.push_back(frame.chDigit);
        return true;
    };
    for (qsizetype at = 0; at < stream.size() && result.verdict == COM_SOCKET::CFrameReassembler::FEED_OK;) {
        const qsizetype piece = cuts ? qsizetype(1 + (*cuts)() % kMaxPiece) : stream.size();
        const qsizetype n = std::min(piece, stream.size() - at);
        // An exact-size copy: a read past the piece is caught.
        std::vector<char> bytes(stream.constData() + at, stream.constData() + at + n);
        result.verdict = reassembler.Feed(bytes.data(), int(n), onFrame);
        at += n;
    }
    result.pending = reassembler.IsPending();
    result.buffered = reassembler.BufferedBytes();
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < kPrefix)
        return 0;
    const int framing = (data[0] & 1) ? COM_SOCKET::FRAMING_LENGTH : COM_SOCKET::FRAMING_SIXCHAR;
    std::mt19937 cuts(uint32_t(data[1]) | uint32_t(data[2]) << 8 | uint32_t(data[3]) << 16 | uint32_t(data[4]) << 24);
    const QByteArray stream(reinterpret_cast<const char *>(data + kPrefix), qsizetype(size - kPrefix));
    const CResult whole = Run(framing, stream, nullptr);
    const CResult pieces = Run(framing, stream, &cuts);
    if (whole.frames != pieces.frames || whole.digits != pieces.digits || whole.verdict != pieces.verdict)
        abort();
    if (whole.verdict == COM_SOCKET::CFrameReassembler::FEED_OK
        && (whole.pending != pieces.pending || whole.buffered != pieces.buffered))
        abort();
    return 0;
}
