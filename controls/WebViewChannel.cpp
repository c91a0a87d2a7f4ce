/*
 * Converts the shared window-id block and the socket messages to and from fixed 12-byte layouts,
 * byte order included, so both programs read the same numbers. It opens neither block nor socket;
 * callers pass the bytes in and out.
 */
#include "controls/WebViewChannel.h"

#include "platform/KnownFolders.h"

#include <QtEndian>

namespace COM_CONTROL {

namespace {

// No bounds check: four bytes must exist from `offset` on. 5600 (0x15E0) is stored as E0 15 00 00.
void PutWord(QByteArray &out, int offset, quint32 value)
{
    qToLittleEndian(value, out.data() + offset);
}

quint32 GetWord(const QByteArray &in, int offset)
{
    return qFromLittleEndian<quint32>(in.constData() + offset);
}

} // namespace

QByteArray EncodeWebViewBlock(const CWebViewBlock &block)
{
    QByteArray out(kWebViewBlockSize, '\0');
    PutWord(out, kWebViewChildOffset, block.child);
    PutWord(out, kWebViewNotifyOffset, block.notify);
    PutWord(out, kWebViewHostOffset, block.host);
    return out;
}

CWebViewBlock DecodeWebViewBlock(const QByteArray &bytes)
{
    // Bytes beyond the block size are ignored.
    if (bytes.size() < kWebViewBlockSize)
        return {};
    return {GetWord(bytes, kWebViewChildOffset), GetWord(bytes, kWebViewNotifyOffset),
            GetWord(bytes, kWebViewHostOffset)};
}

QByteArray EncodeWebViewFrame(const CWebViewFrame &frame)
{
    QByteArray out(kWebViewFrameSize, '\0');
    PutWord(out, 0, frame.msg);
    PutWord(out, 4, frame.wParam);
    PutWord(out, 8, frame.lParam);
    return out;
}

// A read may end inside a record: 30 buffered bytes give two frames, 24 bytes are removed and 6
// wait.
std::vector<CWebViewFrame> TakeWebViewFrames(QByteArray &buffer)
{
    std::vector<CWebViewFrame> frames;
    qsizetype used = 0;
    for (; buffer.size() - used >= kWebViewFrameSize; used += kWebViewFrameSize) {
        const QByteArray record = buffer.mid(used, kWebViewFrameSize);
        frames.push_back({GetWord(record, 0), GetWord(record, 4), GetWord(record, 8)});
    }
    buffer.remove(0, used);
    return frames;
}

QString WebViewChannelPath()
{
    return platform::GetRuntimeFolder() + QLatin1Char('/') + QLatin1String(kWebViewBlockName);
}

} // namespace COM_CONTROL
