/*
 * Reads entries of a zip archive straight from the caller's memory by giving minizip callbacks
 * that act on a byte range instead of a file. The free functions at the end check the handle and
 * pointers, pass the work to the CZipReader behind it and record the outcome per thread. The
 * expected order is open, find, unzip with the same index until the entry ends, then close. The
 * reader remembers minizip's position, the entry being inflated and the last entry described, all
 * without a lock, so calls on one handle must not overlap. A search closes the entry being
 * inflated, which then restarts from its first byte.
 */
#include "transport/ZipReader.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include <unzip.h>

namespace {

// The "version made by" hosts whose external attributes are MS-DOS bits:
// MS-DOS, Macintosh, Windows NTFS, VFAT.
constexpr int kHostMsDos = 0;
constexpr int kHostMacintosh = 7;
constexpr int kHostNtfs = 10;
constexpr int kHostVfat = 14;
// The MS-DOS attribute bits an entry may carry.
constexpr DWORD kMsDosAttrMask =
    ZIPATTR_READONLY | ZIPATTR_HIDDEN | ZIPATTR_SYSTEM | ZIPATTR_DIRECTORY | ZIPATTR_ARCHIVE;
// Unix mode bits in the high half of the external attributes.
constexpr DWORD kUnixModeShift = 16;
constexpr DWORD kUnixTypeMask = 0170000;
constexpr DWORD kUnixDirectory = 0040000;
constexpr DWORD kUnixOwnerWrite = 0000200;
// The extended-timestamp extra field ("UT") and its flag bits.
constexpr unsigned kExtraTimestampId = 0x5455;
constexpr unsigned kStampModified = 1;
constexpr unsigned kStampAccessed = 2;
constexpr unsigned kStampCreated = 4;
// An extra field's header: id and size, two bytes each.
constexpr int kExtraHeaderSize = 4;
constexpr int kStampSize = 4;
constexpr qint64 kMsPerSecond = 1000;
// Case-insensitive name comparison in minizip's terms.
constexpr int kCaseInsensitive = 2;
// Bit 0 of the general purpose flags: the entry is encrypted.
constexpr uLong kFlagEncrypted = 1;

// Kept per thread, so a call on another thread cannot replace the code before this thread has read
// it.
thread_local DWORD t_lastResult = ZIPRESULT_OK;

DWORD Result(DWORD code)
{
    t_lastResult = code;
    return code;
}

// The bytes minizip reads through the callbacks below.
struct CMemorySource
{
    const unsigned char *pData = nullptr;
    ZPOS64_T nLength = 0;
    // Never exceeds nLength: MemoryRead subtracts the two unsigned values, and the difference
    // would wrap if it did.
    ZPOS64_T nPosition = 0;
    bool bShortRead = false; // a read ran into the end: the bytes are cut short
};

// The CMemorySource itself serves as the stream, so minizip hands it back to the other callbacks.
// The path argument is ignored, and a write mode is refused.
voidpf ZCALLBACK MemoryOpen(voidpf opaque, const void *, int mode)
{
    return (mode & ZLIB_FILEFUNC_MODE_WRITE) ? nullptr : opaque;
}

uLong ZCALLBACK MemoryRead(voidpf, voidpf stream, void *buffer, uLong size)
{
    auto *source = static_cast<CMemorySource *>(stream);
    // Cut to what is left: with 100 bytes, position 90 and a request for 32, 10 bytes are copied,
    // the position becomes 100 and the short read is recorded.
    const ZPOS64_T count = std::min<ZPOS64_T>(size, source->nLength - source->nPosition);
    std::memcpy(buffer, source->pData + source->nPosition, static_cast<size_t>(count));
    source->nPosition += count;
    // minizip takes a short read for success unless the stream reports an error.
    if (count < size)
        source->bShortRead = true;
    return static_cast<uLong>(count);
}

uLong ZCALLBACK MemoryWrite(voidpf, voidpf, const void *, uLong)
{
    return 0;
}

ZPOS64_T ZCALLBACK MemoryTell(voidpf, voidpf stream)
{
    return static_cast<CMemorySource *>(stream)->nPosition;
}

long ZCALLBACK MemorySeek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    auto *source = static_cast<CMemorySource *>(stream);
    qint64 base = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR)
        base = static_cast<qint64>(source->nPosition);
    else if (origin == ZLIB_FILEFUNC_SEEK_END)
        base = static_cast<qint64>(source->nLength);
    else if (origin != ZLIB_FILEFUNC_SEEK_SET)
        return -1;
    // minizip steps back with a negative offset in unsigned form, as fseeko takes it.
    const qint64 delta = static_cast<qint64>(offset);
    // Tested before adding, because signed overflow is undefined. From position 10, an offset of
    // 2^64 - 4 is read as -4 and leads to 6, while -11 is refused since it would land before the
    // start.
    if ((delta > 0 && base > LLONG_MAX - delta) || (delta < 0 && base < -delta))
        return -1;
    // Nothing lies past the end: a position there is an error, not a hole.
    const qint64 position = base + delta;
    if (position > static_cast<qint64>(source->nLength))
        return -1;
    source->nPosition = static_cast<ZPOS64_T>(position);
    return 0;
}

// Nothing to release: the source is a member of CZipReader and the bytes belong to the caller.
int ZCALLBACK MemoryClose(voidpf, voidpf)
{
    return 0;
}

int ZCALLBACK MemoryError(voidpf, voidpf stream)
{
    return static_cast<CMemorySource *>(stream)->bShortRead ? 1 : 0;
}

// A name as the archive stores it, confined: no drive, no leading separators, and
// nothing up to and including the last parent-directory step.
QString ConfineName(QString name)
{
    if (name.size() >= 2 && name[1] == QLatin1Char(':') && name[0].isLetter())
        name.remove(0, 2);
    qsizetype start = 0;
    qsizetype partStart = 0;
    // Runs one step past the last character so that the final part is tested too. In "\a\..\b.txt"
    // the part ".." ends at index 5, start becomes 6 and "b.txt" remains. For "a/.." the min holds
    // start at 4 and the name becomes empty.
    for (qsizetype i = 0; i <= name.size(); ++i) {
        if (i < name.size() && name[i] != QLatin1Char('/') && name[i] != QLatin1Char('\\'))
            continue;
        if (QStringView(name).mid(partStart, i - partStart) == QLatin1String(".."))
            start = std::min(i + 1, name.size());
        partStart = i + 1;
    }
    name.remove(0, start);
    qsizetype lead = 0;
    while (lead < name.size() && (name[lead] == QLatin1Char('/') || name[lead] == QLatin1Char('\\')))
        ++lead;
    return name.mid(lead);
}

DWORD AttributesOf(const unz_file_info64 &info)
{
    // The high byte names the host system, which decides how the external attributes are laid out.
    const int host = static_cast<int>((info.version >> 8) & 0xFF);
    if (host == kHostMsDos || host == kHostMacintosh || host == kHostNtfs || host == kHostVfat)
        return static_cast<DWORD>(info.external_fa) & kMsDosAttrMask;
    // Any other host is read as Unix. Attributes of 0x41ED0000 give mode 0040755, a directory its
    // owner may write, so only ZIPATTR_DIRECTORY is set; mode 0100444 lacks the owner's write bit
    // and gives ZIPATTR_READONLY.
    const DWORD mode = static_cast<DWORD>(info.external_fa >> kUnixModeShift);
    DWORD attr = 0;
    if ((mode & kUnixTypeMask) == kUnixDirectory)
        attr |= ZIPATTR_DIRECTORY;
    if (!(mode & kUnixOwnerWrite))
        attr |= ZIPATTR_READONLY;
    return attr;
}

// The entry's DOS date and time, read as local time.
qint64 DosTime(const tm_unz &t)
{
    // minizip counts months from 0, QDate from 1. A stored month of 0 arrives as -1, becomes 0
    // here and fails isValid, so the result is 0.
    const QDate date(static_cast<int>(t.tm_year), static_cast<int>(t.tm_mon) + 1, static_cast<int>(t.tm_mday));
    const QTime time(static_cast<int>(t.tm_hour), static_cast<int>(t.tm_min), static_cast<int>(t.tm_sec));
    if (!date.isValid() || !time.isValid())
        return 0;
    return QDateTime(date, time).toMSecsSinceEpoch();
}

// The lowest byte is stored first, so the loop runs from the last byte down: 55 54 gives 0x54,
// then 0x5455. The caller must have checked that size bytes are there, and size may be at most 4.
quint32 ReadLe(const unsigned char *p, int size)
{
    quint32 value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | p[i];
    return value;
}

// Applies an extended-timestamp field found among the extra fields.
void ApplyTimestamps(const QByteArray &extra, ZIPENTRY *entry)
{
    const auto *p = reinterpret_cast<const unsigned char *>(extra.constData());
    const qsizetype size = extra.size();
    for (qsizetype at = 0; at + kExtraHeaderSize <= size;) {
        const unsigned id = ReadLe(p + at, 2);
        const qsizetype length = ReadLe(p + at + 2, 2);
        const qsizetype data = at + kExtraHeaderSize;
        // A field that claims more bytes than remain ends the walk; times already applied stay.
        if (data + length > size)
            return;
        if (id == kExtraTimestampId && length >= 1) {
            const unsigned flags = p[data];
            qsizetype field = data + 1;
            const unsigned order[] = {kStampModified, kStampAccessed, kStampCreated};
            qint64 *targets[] = {&entry->mtime, &entry->atime, &entry->ctime};
            for (int k = 0; k < 3; ++k) {
                // Stamps follow the flag byte in the order modified, accessed, created. The
                // central directory may flag all three yet hold only the first: with flags 7 and
                // length 5, the modified time fills the field, and the other two fail the length
                // test and keep their earlier values.
                if (!(flags & order[k]) || field + kStampSize > data + length)
                    continue;
                *targets[k] = static_cast<qint64>(static_cast<qint32>(ReadLe(p + field, kStampSize))) * kMsPerSecond;
                // Advances only past a stamp that was present: with flags 5, the created time
                // directly follows the modified time.
                field += kStampSize;
            }
        }
        at = data + length;
    }
}

} // namespace

// The open archive behind a reader handle.
class CZipReader
{
public:
    // Also runs after a failed Open, when no entry is open and the minizip handle may be null.
    ~CZipReader()
    {
        CloseEntry();
        if (m_hUnzip)
            unzClose(m_hUnzip);
    }

    // minizip keeps the address of m_source from here on, so the reader must not be copied or
    // moved once opened.
    bool Open(const void *data, int length)
    {
        m_source.pData = static_cast<const unsigned char *>(data);
        m_source.nLength = static_cast<ZPOS64_T>(length);
        zlib_filefunc64_def functions{};
        functions.zopen64_file = &MemoryOpen;
        functions.zread_file = &MemoryRead;
        functions.zwrite_file = &MemoryWrite;
        functions.ztell64_file = &MemoryTell;
        functions.zseek64_file = &MemorySeek;
        functions.zclose_file = &MemoryClose;
        functions.zerror_file = &MemoryError;
        functions.opaque = &m_source;
        m_hUnzip = unzOpen2_64(&m_source, &functions);
        unz_global_info64 global{};
        if (!m_hUnzip || unzGetGlobalInfo64(m_hUnzip, &global) != UNZ_OK)
            return false;
        // Entry indexes are int throughout, so a larger count is cut to INT_MAX.
        m_nEntries = static_cast<int>(std::min<ZPOS64_T>(global.number_entry, INT_MAX));
        return true;
    }

    DWORD Find(const QString &name, int *index, ZIPENTRY *entry)
    {
        // The search moves minizip to other entries, so an entry still being inflated is given up
        // first.
        CloseEntry();
        const QByteArray wanted = name.toUtf8();
        for (int i = 0; i < m_nEntries && MoveTo(i); ++i) {
            unz_file_info64 info{};
            if (unzGetCurrentFileInfo64(m_hUnzip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
                break;
            // The call above fetched only the sizes. The extra byte leaves room for the
            // terminator, which minizip writes only when the buffer is longer than the name.
            QByteArray stored(static_cast<qsizetype>(info.size_filename) + 1, '\0');
            if (unzGetCurrentFileInfo64(m_hUnzip, &info, stored.data(), static_cast<uLong>(stored.size()), nullptr, 0,
                                        nullptr, 0)
                != UNZ_OK)
                break;
            // Compares the name as stored, before ConfineName: an entry stored as "../a.txt" is
            // found by that name, though its description says "a.txt". minizip folds the case of
            // ASCII letters only.
            if (unzStringFileNameCompare(stored.constData(), wanted.constData(), kCaseInsensitive) == 0) {
                *index = i;
                // If the description fails, index is already set while entry is left untouched.
                return Describe(i, entry);
            }
        }
        *index = -1;
        *entry = ZIPENTRY();
        return ZIPRESULT_NOTFOUND;
    }

    DWORD Describe(int i, ZIPENTRY *entry)
    {
        if (i < 0 || i >= m_nEntries)
            return ZIPRESULT_ARGUMENT;
        // A repeated request for the same entry is answered from the copy, without moving minizip
        // or reading the directory again.
        if (i == m_nCachedIndex) {
            *entry = m_cached;
            return ZIPRESULT_OK;
        }
        unz_file_info64 info{};
        if (!MoveTo(i) || unzGetCurrentFileInfo64(m_hUnzip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
            return ZIPRESULT_READHEADER;
        QByteArray name(static_cast<qsizetype>(info.size_filename) + 1, '\0');
        QByteArray extra(static_cast<qsizetype>(info.size_file_extra), '\0');
        if (unzGetCurrentFileInfo64(m_hUnzip, &info, name.data(), static_cast<uLong>(name.size()), extra.data(),
                                    static_cast<uLong>(extra.size()), nullptr, 0)
            != UNZ_OK)
            return ZIPRESULT_READEXTRA;
        // Filled apart and handed out only when complete, so a failed read changes neither the
        // caller's entry nor the cached one.
        ZIPENTRY described;
        described.index = i;
        described.name = ConfineName(QString::fromUtf8(name.constData()));
        described.attr = AttributesOf(info);
        // The DOS time serves as the fallback for all three and must be set first, since
        // ApplyTimestamps overwrites only the times it finds.
        described.mtime = described.atime = described.ctime = DosTime(info.tmu_date);
        ApplyTimestamps(extra, &described);
        described.comp_size = static_cast<qint64>(std::min<ZPOS64_T>(info.compressed_size, LLONG_MAX));
        described.unc_size = static_cast<qint64>(std::min<ZPOS64_T>(info.uncompressed_size, LLONG_MAX));
        described.method = static_cast<int>(info.compression_method);
        m_cached = described;
        m_nCachedIndex = i;
        *entry = described;
        return ZIPRESULT_OK;
    }

    // An entry of 250 bytes read through a 100-byte buffer gives ZIPRESULT_MORE twice, then
    // ZIPRESULT_OK with the last 50. The byte count is not returned; the caller has to work it out
    // from unc_size.
    DWORD Unzip(int i, void *buffer, int size)
    {
        if (i < 0 || i >= m_nEntries) {
            CloseEntry();
            return ZIPRESULT_ARGUMENT;
        }
        // The index of the open entry means a continuation from where the last call stopped; any
        // other index drops that entry and opens its own.
        if (i != m_nOpenIndex) {
            CloseEntry();
            unz_file_info64 info{};
            if (!MoveTo(i) || unzGetCurrentFileInfo64(m_hUnzip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
                return ZIPRESULT_READHEADER;
            // minizip cannot decrypt: an encrypted entry is never inflated.
            if (info.flag & kFlagEncrypted)
                return ZIPRESULT_PASSWORD;
            if (unzOpenCurrentFile(m_hUnzip) != UNZ_OK)
                return ZIPRESULT_INFLATE;
            m_nOpenIndex = i;
        }
        auto *out = static_cast<char *>(buffer);
        int got = 0;
        while (got < size) {
            const int n = unzReadCurrentFile(m_hUnzip, out + got, static_cast<unsigned>(size - got));
            if (n < 0) {
                CloseEntry();
                return ZIPRESULT_INFLATE;
            }
            if (n == 0)
                break;
            got += n;
        }
        // Asked even when the buffer is full, so an entry of exactly size bytes is finished and
        // checked now instead of being reported as ZIPRESULT_MORE.
        const bool ended = unzeof(m_hUnzip) == 1;
        if (got == size && !ended)
            return ZIPRESULT_MORE;
        // The end: every declared byte must have come, and with the right checksum.
        const bool checked = CloseEntry() == UNZ_OK;
        // minizip compares the checksum on closing only if the entry was read to its end. One that
        // stopped early closes without error, so ended must be tested as well. The entry is closed
        // either way, and another call with this index starts over.
        return ended && checked ? ZIPRESULT_OK : ZIPRESULT_INFLATE;
    }

private:
    // Positions minizip on entry i: from the start when going back, then forward.
    bool MoveTo(int i)
    {
        // Standing on entry 5, a request for 7 takes two steps forward, while one for 3 returns to
        // the first entry and takes three.
        if (i < m_nCurrent || m_nCurrent < 0) {
            if (unzGoToFirstFile(m_hUnzip) != UNZ_OK) {
                m_nCurrent = -1;
                return false;
            }
            m_nCurrent = 0;
        }
        while (m_nCurrent < i) {
            if (unzGoToNextFile(m_hUnzip) != UNZ_OK) {
                // After a failed step the position is unknown; -1 makes the next call start from
                // the first entry.
                m_nCurrent = -1;
                return false;
            }
            ++m_nCurrent;
        }
        return true;
    }

    int CloseEntry()
    {
        if (m_nOpenIndex < 0)
            return UNZ_OK;
        // Cleared whatever the close returns, so a checksum error does not leave the entry marked
        // as open.
        m_nOpenIndex = -1;
        return unzCloseCurrentFile(m_hUnzip);
    }

    CMemorySource m_source;
    unzFile m_hUnzip = nullptr;
    int m_nEntries = 0;
    int m_nCurrent = 0; // the entry minizip stands on; -1 when unknown
    int m_nOpenIndex = -1;
    int m_nCachedIndex = -1;
    ZIPENTRY m_cached;
};

namespace {

// The reader behind a handle, or the code that refuses the handle.
DWORD ReaderOf(ZIPHANDLE *hZip, CZipReader **reader)
{
    if (!hZip)
        return ZIPRESULT_ARGUMENT;
    if (hZip->nKind != ZIPHANDLE_READER || !hZip->pReader)
        return ZIPRESULT_HANDLEKIND;
    *reader = hZip->pReader;
    // The output pointer is written only on this path.
    return ZIPRESULT_OK;
}

} // namespace

ZIPHANDLE *ZipOpenFromMemory(const void *data, int length)
{
    if (!data || length <= 0) {
        Result(ZIPRESULT_NOOPEN);
        return nullptr;
    }
    auto reader = std::make_unique<CZipReader>();
    if (!reader->Open(data, length)) {
        Result(ZIPRESULT_NOOPEN);
        return nullptr;
    }
    Result(ZIPRESULT_OK);
    // The handle now owns the reader, and ZipClose deletes both; the archive bytes stay the
    // caller's.
    return new ZIPHANDLE{ZIPHANDLE_READER, reader.release()};
}

DWORD ZipFindItem(ZIPHANDLE *hZip, const QString &name, int *index, ZIPENTRY *entry)
{
    CZipReader *reader = nullptr;
    // ZIPRESULT_OK is 0, so this branch is taken only for a refused handle.
    if (const DWORD code = ReaderOf(hZip, &reader))
        return Result(code);
    if (!index || !entry)
        return Result(ZIPRESULT_ARGUMENT);
    return Result(reader->Find(name, index, entry));
}

DWORD ZipUnzipItem(ZIPHANDLE *hZip, int index, void *buffer, int size)
{
    CZipReader *reader = nullptr;
    if (const DWORD code = ReaderOf(hZip, &reader))
        return Result(code);
    // A size of 0 is allowed: nothing is written, and the result tells whether the entry has
    // anything left.
    if (!buffer || size < 0)
        return Result(ZIPRESULT_ARGUMENT);
    return Result(reader->Unzip(index, buffer, size));
}

DWORD ZipClose(ZIPHANDLE *hZip)
{
    CZipReader *reader = nullptr;
    if (const DWORD code = ReaderOf(hZip, &reader))
        return Result(code);
    // A refused handle has returned above and is not freed.
    delete reader;
    delete hZip;
    return Result(ZIPRESULT_OK);
}

DWORD ZipGetLastResult()
{
    return t_lastResult;
}
