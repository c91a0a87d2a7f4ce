/*
 * Turns remembered expand flags into bytes and back. Parse and Compose work on bytes alone and
 * must agree on the layout, while Read and Write wrap them in file access. The trailer is not
 * interpreted: a caller that wants to keep it passes the value from Read on to Write.
 */
#include "contacts/TreeExpandFile.h"

#include "core/AnsiCodec.h"
#include "platform/KnownFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>

#include <algorithm>

namespace COM_CONTROL {

namespace {

constexpr char kFileName[] = "Messenger/tree_n.conf";
constexpr int kHeaderSize = 4;  // int32 record count
constexpr int kKeySize = 20;    // zero-padded key bytes per record
constexpr int kRecordSize = 21; // key + expanded flag
constexpr int kTrailerSize = 4; // int32 carried through unchanged

// The caller must make sure that four bytes exist at this offset. The byte order is fixed, so the
// file reads the same on any machine.
qint32 ReadInt(const QByteArray &bytes, qsizetype at)
{
    return qFromLittleEndian<qint32>(bytes.constData() + at);
}

void AppendInt(QByteArray &bytes, qint32 value)
{
    char raw[4];
    qToLittleEndian<qint32>(value, raw);
    bytes.append(raw, 4);
}

} // namespace

QString CTreeExpandFile::FilePath()
{
    return QDir(platform::GetDocumentsFolder()).filePath(QLatin1String(kFileName));
}

BOOL CTreeExpandFile::Parse(const QByteArray &bytes, QHash<QString, quint8> &map, int &trailer)
{
    if (bytes.size() < kHeaderSize)
        return FALSE;
    const qint64 stated = ReadInt(bytes, 0);
    // With 50 bytes, (50 - 4) / 21 leaves room for 2 records, so a stated 5 becomes 2 and a
    // negative count becomes 0. The trailer is then read at 4 + 42 = 46; with 49 bytes it would be
    // 0.
    const qint64 room = (bytes.size() - kHeaderSize) / kRecordSize;
    const qint64 count = std::clamp<qint64>(stated, 0, room);
    for (qint64 i = 0; i < count; ++i) {
        const qsizetype at = kHeaderSize + kRecordSize * i;
        QByteArray key = bytes.mid(at, kKeySize);
        const qsizetype zero = key.indexOf('\0');
        // A key that fills all 20 bytes has no zero and is taken whole.
        if (zero >= 0)
            key.truncate(zero);
        map.insert(CAnsiCodec::ToUnicode(key), quint8(bytes.at(at + kKeySize)));
    }
    const qsizetype end = kHeaderSize + kRecordSize * count;
    trailer = bytes.size() >= end + kTrailerSize ? ReadInt(bytes, end) : 0;
    return TRUE;
}

QByteArray CTreeExpandFile::Compose(const QList<CExpandRecord> &records, int trailer)
{
    QByteArray bytes;
    bytes.reserve(kHeaderSize + kRecordSize * records.size() + kTrailerSize);
    AppendInt(bytes, qint32(records.size()));
    for (const CExpandRecord &record : records) {
        // Cutting first keeps the padding length from going negative. Each record must come out at
        // 21 bytes, as Parse finds records by multiplication: an 8-byte key gets 12 zeros.
        QByteArray key = CAnsiCodec::FromUnicode(record.key).left(kKeySize);
        key.append(QByteArray(kKeySize - key.size(), '\0'));
        bytes.append(key);
        bytes.append(char(record.expanded));
    }
    AppendInt(bytes, trailer);
    return bytes;
}

// Parse adds to the map without clearing it, so entries the caller already has stay unless the
// file holds the same key.
BOOL CTreeExpandFile::Read(QHash<QString, quint8> &map, int &trailer)
{
    QFile file(FilePath());
    if (!file.open(QIODevice::ReadOnly))
        return FALSE;
    return Parse(file.readAll(), map, trailer);
}

BOOL CTreeExpandFile::Write(const QList<CExpandRecord> &records, int trailer)
{
    const QString path = FilePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile writes to a temporary file and replaces the real one in commit, so a failed write
    // leaves the old file in place. It does not create folders, hence mkpath before it.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return FALSE;
    file.write(Compose(records, trailer));
    return file.commit() ? TRUE : FALSE;
}

} // namespace COM_CONTROL
