// Fuzzes the processing of one received frame on a connection: deciphering,
// the kinds of payload, compressed documents and the received queue. The first
// byte picks framing, TLS, raw mode and the header digit; the rest is the payload,
// framed as the peer would frame it.
#include "transport/FrameCodec.h"
#include "transport/TcpSocketEx.h"

#include <QCoreApplication>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr uint8_t kFlagLength = 1; // four-byte framing, else six-character
constexpr uint8_t kFlagTls = 2;
constexpr uint8_t kFlagRaw = 4;
constexpr uint8_t kFlagDigit = 8;  // header digit '1'
constexpr uint8_t kFlagSplit = 16; // the frame arrives in two reads

size_t g_sink = 0;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size - 1 > size_t(COM_SOCKET::FRAME_HEADER_MAX - 1))
        return 0;
    const uint8_t flags = data[0];
    const QByteArray payload(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    COM_SOCKET::CTcpSocketEx conn(nullptr, nullptr, (flags & kFlagTls) ? 1 : 0);
    conn.m_nFraming = (flags & kFlagLength) ? COM_SOCKET::FRAMING_LENGTH : COM_SOCKET::FRAMING_SIXCHAR;
    conn.m_bRawMode = (flags & kFlagRaw) ? 1 : 0;
    QByteArray frame;
    if (conn.m_nFraming == COM_SOCKET::FRAMING_LENGTH) {
        COM_SOCKET::AppendFrameLength(frame, quint32(payload.size()));
    } else {
        frame = QByteArray::number(payload.size() + 1).rightJustified(COM_SOCKET::FRAME_HEADER_DIGITS, '0');
        frame += (flags & kFlagDigit) ? COM_SOCKET::FRAME_DIGIT_ENCIPHERED : COM_SOCKET::FRAME_DIGIT_PLAIN;
    }
    frame += payload;
    const qsizetype cut = (flags & kFlagSplit) ? frame.size() / 2 : frame.size();
    conn.ReceiveProc(frame.constData(), int(cut));
    conn.ReceiveProc(frame.constData() + cut, int(frame.size() - cut));
    COM_SOCKET::SData record;
    int records = 0;
    while (conn.PopReceived(record)) {
        ++records;
        if (record.nLength < 0 || (record.nLength > 0) != bool(record.pData))
            abort();
        g_sink += size_t(record.strText.size()) + (record.nLength > 0 ? record.pData[record.nLength - 1] : 0);
    }
    if (records > 1)
        abort();
    return 0;
}
