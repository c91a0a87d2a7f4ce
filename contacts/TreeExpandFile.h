// The file of remembered expanded groups, "Messenger/tree_n.conf" under the
// documents folder: an int32 count, that many 21-byte records (a 20-byte
// zero-padded key in the ANSI code page and a flag byte), an int32 trailer.
#pragma once

#include "platform/WinTypes.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

namespace COM_CONTROL {

struct CExpandRecord
{
    QString key;
    quint8 expanded = 0;
};

class CTreeExpandFile
{
public:
    static QString FilePath();

    // Parses the bytes into the map (later records win) and the trailer.
    // A count larger than the bytes can hold is cut to the whole records
    // present. FALSE when the bytes do not even hold a count.
    static BOOL Parse(const QByteArray &bytes, QHash<QString, quint8> &map, int &trailer);
    static QByteArray Compose(const QList<CExpandRecord> &records, int trailer);

    // FALSE when the file is missing or unreadable (map left empty).
    static BOOL Read(QHash<QString, quint8> &map, int &trailer);
    static BOOL Write(const QList<CExpandRecord> &records, int trailer);
};

} // namespace COM_CONTROL
