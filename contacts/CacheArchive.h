// The binary form of the talk-list and organisation caches: little-endian
// DWORDs and texts in the serialisation archive's string form (the writer
// always writes the wide form), and the file they live in, written whole or
// not at all and readable by the user alone.
#pragma once

#include <QByteArray>
#include <QString>

namespace COM_CONTROL {

class CCacheWriter
{
public:
    void WriteDword(quint32 value);
    // FF FE FF, the length in characters (1, 1 + 2 or 1 + 2 + 4 bytes), then UTF-16LE.
    void WriteText(const QString &text);
    const QByteArray &Bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

// Reads what CCacheWriter wrote, and texts of the short form without
// FF FE FF whose bytes are in the ANSI code page. A read past the end or a
// length longer than what is left fails, and every later read fails too.
class CCacheReader
{
public:
    explicit CCacheReader(QByteArray bytes) : m_bytes(std::move(bytes)) {}
    bool ReadDword(quint32 &value);
    bool ReadText(QString &text);
    bool Failed() const { return m_bFailed; }

private:
    bool Take(qsizetype count, const char *&data);
    bool ReadLength(quint32 &length, bool &wide);

    QByteArray m_bytes;
    qsizetype m_nPos = 0;
    bool m_bFailed = false;
};

// Replaces the file with the bytes in one step (a temporary file renamed over
// it), mode 0600; false with the old file untouched when that fails.
bool WriteCacheFile(const QString &path, const QByteArray &bytes);
// The file's bytes; empty when it is missing or larger than maxBytes.
QByteArray ReadCacheFile(const QString &path, qint64 maxBytes);

} // namespace COM_CONTROL
