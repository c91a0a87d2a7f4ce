// Feeds arbitrary bytes as the talk-list cache and as the organisation cache
// file: every record is read within the bytes, whatever the counts claim.
#include "contacts/CacheRecords.h"

#include <cstddef>
#include <cstdint>

namespace {
constexpr quint32 kAnyVersion = 9; // the talk list's version the bytes may carry
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    DLG_UI::CRoomListCache rooms;
    DLG_UI::ReadRoomListCache(bytes, kAnyVersion, rooms);
    DLG_UI::CTreeCacheRecord tree;
    DLG_UI::ReadTreeCache(bytes, tree);
    return 0;
}
