// Feeds arbitrary bytes as a packet of the file relay: its kind, code and
// offset text.
#include "media/FileTransferPacket.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace COM_CONTROL;
    const QByteArrayView packet(reinterpret_cast<const char *>(data), qsizetype(size));
    (void)FilePacketKind(packet);
    (void)ReadCode(packet);
    quint64 offset = 0;
    int textEnd = 0;
    if (ReadOffsetText(packet, offset, textEnd) && (textEnd <= FILEPACKET_HEADER_SIZE || textEnd > packet.size()))
        __builtin_trap();
    return 0;
}
