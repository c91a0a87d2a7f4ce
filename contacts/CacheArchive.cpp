#include "contacts/CacheArchive.h"

#include "core/AnsiCodec.h"

#include <QFile>
#include <QSaveFile>
#include <QtEndian>

namespace COM_CONTROL {

namespace {

// The archive's markers: FF, then FFFE for "UTF-16 follows"; a length byte
// FF announces 16 bits, a 16-bit FFFF announces 32 bits.
constexpr quint8 kByteEscape = 0xFF;
constexpr quint16 kWideMarker = 0xFFFE;
constexpr quint16 kWordEscape = 0xFFFF;
// Lengths below this fit the one-byte form; up to kMaxWordLength the 16-bit form.
constexpr quint32 kMaxByteLength = 0xFE;
constexpr quint32 kMaxWordLength = 0xFFFD;
constexpr int kCharBytes = 2;

} // namespace

void CCacheWriter::WriteDword(quint32 value)
{
    char bytes[sizeof value];
    qToLittleEndian(value, bytes);
    m_bytes.append(bytes, sizeof bytes);
}

void CCacheWriter::WriteText(const QString &text)
{
    const auto length = quint32(text.size());
    m_bytes.append(char(kByteEscape));
    char word[sizeof(quint16)];
    qToLittleEndian(kWideMarker, word);
    m_bytes.append(word, sizeof word);
    if (length <= kMaxByteLength) {
        m_bytes.append(char(length));
    } else {
        m_bytes.append(char(kByteEscape));
        qToLittleEndian(quint16(length <= kMaxWordLength ? length : kWordEscape), word);
        m_bytes.append(word, sizeof word);
        if (length > kMaxWordLength)
            WriteDword(length);
    }
    for (QChar c : text) {
        qToLittleEndian(c.unicode(), word);
        m_bytes.append(word, sizeof word);
    }
}

bool CCacheReader::Take(qsizetype count, const char *&data)
{
    if (m_bFailed || count < 0 || count > m_bytes.size() - m_nPos) {
        m_bFailed = true;
        return false;
    }
    data = m_bytes.constData() + m_nPos;
    m_nPos += count;
    return true;
}

bool CCacheReader::ReadDword(quint32 &value)
{
    const char *data = nullptr;
    if (!Take(sizeof value, data))
        return false;
    value = qFromLittleEndian<quint32>(data);
    return true;
}

bool CCacheReader::ReadLength(quint32 &length, bool &wide)
{
    const char *data = nullptr;
    wide = false;
    if (!Take(1, data))
        return false;
    length = quint8(*data);
    if (length < kByteEscape)
        return true;
    if (!Take(sizeof(quint16), data))
        return false;
    length = qFromLittleEndian<quint16>(data);
    if (length == kWideMarker) {
        // The wide form's marker: its own length follows, without a second marker.
        bool nested = false;
        if (!ReadLength(length, nested))
            return false;
        if (nested) {
            m_bFailed = true;
            return false;
        }
        wide = true;
        return true;
    }
    if (length < kWordEscape)
        return true;
    return ReadDword(length);
}

bool CCacheReader::ReadText(QString &text)
{
    quint32 length = 0;
    bool wide = false;
    if (!ReadLength(length, wide))
        return false;
    const char *data = nullptr;
    // The length is checked against the bytes left before anything is made of it.
    if (!Take(qsizetype(length) * (wide ? kCharBytes : 1), data))
        return false;
    if (!wide) {
        text = CAnsiCodec::ToUnicode(QByteArrayView(data, qsizetype(length)));
        return true;
    }
    text.resize(qsizetype(length));
    for (quint32 i = 0; i < length; ++i)
        text[qsizetype(i)] = QChar(qFromLittleEndian<quint16>(data + i * kCharBytes));
    return true;
}

bool WriteCacheFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Set before a byte is written: the file holds names, phones and messages.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    if (file.write(bytes) != bytes.size())
        return false;
    return file.commit();
}

QByteArray ReadCacheFile(const QString &path, qint64 maxBytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxBytes)
        return QByteArray();
    return file.read(maxBytes);
}

} // namespace COM_CONTROL
