// Reads a zip archive that lies in memory: the messenger server's compressed
// documents arrive that way. A thin handle-based layer over minizip's unzip.
#pragma once

#include "platform/WinTypes.h"

#include <QString>

// Result codes; 0 is success.
constexpr DWORD ZIPRESULT_OK = 0x00000000;
constexpr DWORD ZIPRESULT_NOOPEN = 0x00000200;      // the archive could not be opened
constexpr DWORD ZIPRESULT_NOTFOUND = 0x00000500;    // no entry of that name
constexpr DWORD ZIPRESULT_MORE = 0x00000600;        // the buffer was filled before the entry ended
constexpr DWORD ZIPRESULT_READHEADER = 0x00000700;  // the entry's description could not be read
constexpr DWORD ZIPRESULT_READEXTRA = 0x00000800;   // the entry's extra data could not be read
constexpr DWORD ZIPRESULT_PASSWORD = 0x00001000;    // the entry needs a password
constexpr DWORD ZIPRESULT_ARGUMENT = 0x00010000;    // null handle, index out of range
constexpr DWORD ZIPRESULT_HANDLEKIND = 0x00080000;  // the handle is not a reader handle
constexpr DWORD ZIPRESULT_ALREADYOPEN = 0x01000000; // the reader is already open
constexpr DWORD ZIPRESULT_INFLATE = 0x05000000;     // inflation failed (the entry's checksum included)

// Attribute bits of an entry.
constexpr DWORD ZIPATTR_READONLY = 0x01;
constexpr DWORD ZIPATTR_HIDDEN = 0x02;
constexpr DWORD ZIPATTR_SYSTEM = 0x04;
constexpr DWORD ZIPATTR_DIRECTORY = 0x10;
constexpr DWORD ZIPATTR_ARCHIVE = 0x20;

// How an entry is packed (the archive's method numbers).
constexpr int ZIPMETHOD_STORED = 0;
constexpr int ZIPMETHOD_DEFLATED = 8;

// The kind a reader handle carries.
constexpr int ZIPHANDLE_READER = 1;

class CZipReader;

struct ZIPHANDLE
{
    int nKind = 0;
    CZipReader *pReader = nullptr;
};

// One entry as described by the archive. Times are milliseconds since 1970.
struct ZIPENTRY
{
    int index = -1;
    QString name; // drive, leading separators and parent steps removed
    DWORD attr = 0;
    qint64 atime = 0;
    qint64 ctime = 0;
    qint64 mtime = 0;
    qint64 comp_size = 0;
    qint64 unc_size = 0;
    int method = 0; // how the entry is packed: ZIPMETHOD_STORED, ZIPMETHOD_DEFLATED or another
};

// Opens the archive in data; the bytes must stay in place until ZipClose. Null
// when they are no zip archive.
ZIPHANDLE *ZipOpenFromMemory(const void *data, int length);
// Finds the entry whose name equals name without regard to case; index -1 and a
// zeroed entry (index -1) when there is none.
DWORD ZipFindItem(ZIPHANDLE *hZip, const QString &name, int *index, ZIPENTRY *entry);
// Inflates at most size bytes of entry index into buffer. ZIPRESULT_MORE when the
// entry goes on (a further call continues it); at its end the checksum is checked.
DWORD ZipUnzipItem(ZIPHANDLE *hZip, int index, void *buffer, int size);
// Closes the archive and releases the handle.
DWORD ZipClose(ZIPHANDLE *hZip);
// The result of this thread's last call above.
DWORD ZipGetLastResult();
