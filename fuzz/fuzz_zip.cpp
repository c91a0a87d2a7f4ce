// Fuzzes the in-memory zip reader: open, find "s.txt", inflate it into a buffer of
// its size (and one byte short), then every entry with a small buffer, close.
#include "transport/ZipReader.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Largest entry inflated whole, and the buffer for the walk over all entries.
constexpr qint64 kMaxInflate = 4 * 1024 * 1024;
constexpr int kWalkBuffer = 512;
constexpr int kWalkEntries = 8;

size_t g_sink = 0;

void Inflate(ZIPHANDLE *zip, int index, qint64 size)
{
    std::vector<char> buffer(size_t(size) + 10);
    const DWORD whole = ZipUnzipItem(zip, index, buffer.data(), int(size));
    g_sink += whole + size_t(buffer[0]);
    if (size > 0) {
        // Read again one byte short: the entry opens anew and reports that more is left.
        g_sink += ZipUnzipItem(zip, index, buffer.data(), int(size) - 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // An exact-size copy: a read past the archive is caught.
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[size ? size : 1]);
    if (size)
        std::copy(data, data + size, bytes.get());
    ZIPHANDLE *zip = ZipOpenFromMemory(bytes.get(), int(size));
    if (!zip)
        return 0;
    int index = -1;
    ZIPENTRY entry;
    if (ZipFindItem(zip, QStringLiteral("s.txt"), &index, &entry) == ZIPRESULT_OK) {
        if (index < 0 || entry.index != index)
            abort();
        if (entry.unc_size >= 0 && entry.unc_size <= kMaxInflate)
            Inflate(zip, index, entry.unc_size);
        g_sink += size_t(entry.name.size()) + entry.attr;
    }
    char buffer[kWalkBuffer];
    for (int i = 0; i < kWalkEntries; ++i) {
        const DWORD code = ZipUnzipItem(zip, i, buffer, kWalkBuffer);
        if (code == ZIPRESULT_ARGUMENT)
            break;
        g_sink += code;
    }
    if (ZipClose(zip) != ZIPRESULT_OK)
        abort();
    return 0;
}
