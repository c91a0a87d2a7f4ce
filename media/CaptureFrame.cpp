#include "media/CaptureFrame.h"

#include "platform/KnownFolders.h"

#include <QCryptographicHash>
#include <QDir>

#include <algorithm>

namespace DLG_UI {

namespace {

constexpr char kCaptureSubfolder[] = "/Messenger/Received File/Capture/";
constexpr int kMaxKeyChars = 99;      // as the frame header allows
constexpr int kMaxEncodedChars = 200; // of a file name, well within the file system's 255

QByteArray Header(const QString &roomKey, const QString &userKey, int index)
{
    return "<JPG>" + roomKey.toLatin1() + '|' + userKey.toLatin1() + '|' + QByteArray::number(index) + '|';
}

// A room key as a file name, one name per key: a key of letters, digits, '-'
// and '_' is its own name; any other is "~" and the base64url text of its
// UTF-8 bytes ("~" is in no plain name), or of their SHA-256 when that text
// would be too long for a file name.
QString SafeName(const QString &key)
{
    const QString cut = key.left(kMaxKeyChars);
    const bool plain = !cut.isEmpty() && std::all_of(cut.begin(), cut.end(), [](QChar c) {
        return (c.isLetterOrNumber() && c.unicode() < 128) || c == u'-' || c == u'_';
    });
    if (plain)
        return cut;
    constexpr auto kEncoding = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
    QByteArray bytes = cut.toUtf8();
    if (bytes.toBase64(kEncoding).size() > kMaxEncodedChars)
        bytes = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    return u'~' + QString::fromLatin1(bytes.toBase64(kEncoding));
}

} // namespace

QList<QByteArray> BuildCaptureFrames(const QString &roomKey, const QString &userKey, const QByteArray &jpeg)
{
    QList<QByteArray> frames;
    qsizetype offset = 0;
    int index = 0;
    for (;;) {
        const QByteArray chunk = jpeg.mid(offset, kCaptureChunkBytes);
        frames << Header(roomKey, userKey, index++) + chunk;
        offset += chunk.size();
        if (chunk.size() < kCaptureChunkBytes)
            break;
    }
    frames << Header(roomKey, userKey, -1);
    return frames;
}

QString CaptureFolder()
{
    const QString folder = platform::GetDocumentsFolder() + QLatin1String(kCaptureSubfolder);
    QDir().mkpath(folder);
    return folder;
}

QString ReceivedCapturePath(const QString &roomKey)
{
    return CaptureFolder() + SafeName(roomKey) + QStringLiteral(".jpg");
}

CCaptureReceiver::~CCaptureReceiver()
{
    Abandon();
}

void CCaptureReceiver::Abandon()
{
    if (m_file.isOpen()) {
        m_file.close();
        m_file.remove();
    }
}

CCaptureReceiver::Result CCaptureReceiver::WriteChunk(const QByteArray &data, int index)
{
    if (index == 0) {
        Abandon();
        m_nChunks = 0;
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return kDropped;
    }
    if (index == -1) {
        if (!m_file.isOpen())
            return kComplete; // the marker alone shows what is waiting, if anything
        m_file.close();
        return kComplete;
    }
    if (!m_file.isOpen())
        return kDropped;
    if (data.size() > kCaptureChunkBytes || ++m_nChunks > kMaxCaptureChunks) {
        Abandon();
        return kDropped;
    }
    if (m_file.write(data) != data.size()) {
        Abandon();
        return kDropped;
    }
    return kStored;
}

} // namespace DLG_UI
