// The capture frames that carry a shared picture to a room: the JPEG cut into
// "<JPG>room|user|i|" frames of at most 40,960 bytes each, then an end marker
// with index -1; and the receiving side's file of the picture being received.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

namespace DLG_UI {

inline constexpr int kCaptureChunkBytes = 40960;
// A received picture may have at most this many chunks (160 MB); a longer
// one is dropped, so that a sender cannot fill the disk.
inline constexpr int kMaxCaptureChunks = 4096;

// Every frame of the picture, end marker included. A picture whose size is a
// multiple of the chunk size ends with an empty data chunk before the marker.
QList<QByteArray> BuildCaptureFrames(const QString &roomKey, const QString &userKey, const QByteArray &jpeg);

// The capture folder: the documents folder's "Messenger/Received File/Capture/"
// (made when missing).
QString CaptureFolder();
// The file of the picture received for the room, inside the capture folder
// whatever the key holds.
QString ReceivedCapturePath(const QString &roomKey);

// Assembles one room's received picture chunk by chunk into its file.
class CCaptureReceiver
{
public:
    explicit CCaptureReceiver(QString path) : m_file(std::move(path)) {}
    ~CCaptureReceiver();
    enum Result { kStored, kDropped, kComplete };
    // Index 0 starts the file anew, -1 completes it, any other index appends
    // while a file is open.
    Result WriteChunk(const QByteArray &data, int index);
    bool IsReceiving() const { return m_file.isOpen(); }
    QString Path() const { return m_file.fileName(); }

private:
    void Abandon();

    QFile m_file;
    int m_nChunks = 0;
};

} // namespace DLG_UI
