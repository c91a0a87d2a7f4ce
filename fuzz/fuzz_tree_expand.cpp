// Feeds arbitrary bytes as the file of remembered expanded groups, then
// writes what was read and reads it back.
#include "contacts/TreeExpandFile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using COM_CONTROL::CTreeExpandFile;
    QHash<QString, quint8> map;
    int trailer = 0;
    if (!CTreeExpandFile::Parse(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)), map, trailer))
        return 0;
    QList<COM_CONTROL::CExpandRecord> records;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        records.append({it.key(), it.value()});
    QHash<QString, quint8> again;
    int againTrailer = 0;
    CTreeExpandFile::Parse(CTreeExpandFile::Compose(records, trailer), again, againTrailer);
    return 0;
}
