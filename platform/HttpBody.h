// Request bodies for the HTTP client: a sequence of byte blocks and files sent
// back to back (files are streamed, not loaded), and the two form encodings.
#pragma once

#include "platform/WinTypes.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QPair>
#include <QString>
#include <memory>
#include <vector>

namespace platform {

// A body made of pieces. A file's size is taken when it is added; a file that
// shrinks before it is sent fails the request instead of sending short.
class CHttpBody
{
public:
    void AddBytes(const QByteArray &bytes);
    // FALSE (nothing added) when the file cannot be read.
    BOOL AddFile(const QString &path);
    qint64 Size() const { return m_nSize; }
    bool IsEmpty() const { return m_pieces.empty(); }
    // The body as one block, files read in (for small bodies and tests); empty on a read error.
    QByteArray ToBytes() const;

    // Streams the pieces in order, for one transfer.
    class CReader
    {
    public:
        explicit CReader(const CHttpBody &body) : m_body(body) {}
        // Bytes copied into out (0 at the end), or -1 when a file fails or is short.
        qint64 Read(char *out, qint64 capacity);
        // Back to the first byte, for a request that has to be sent again.
        void Rewind();

    private:
        const CHttpBody &m_body;
        std::size_t m_nPiece = 0;
        qint64 m_nOffset = 0; // within the current piece
        std::unique_ptr<QFile> m_pFile;
    };

private:
    struct Piece
    {
        QByteArray bytes;
        QString path; // a file when not empty
        qint64 size = 0;
    };
    std::vector<Piece> m_pieces;
    qint64 m_nSize = 0;
};

// A multipart/form-data body. With no boundary given (or one that is not a valid
// boundary) a random one is made. Field names and file names have the double
// quote, CR and LF escaped, so that no name can end its header early.
class CHttpMultipart
{
public:
    explicit CHttpMultipart(const QByteArray &boundary = QByteArray());

    void AddField(const QString &name, const QString &value);
    void AddData(const QString &name, const QString &fileName, const QByteArray &data,
                 const QByteArray &contentType = "application/octet-stream");
    // FALSE (nothing added) when the file cannot be read.
    BOOL AddFile(const QString &name, const QString &fileName, const QString &path,
                 const QByteArray &contentType = "application/octet-stream");

    QByteArray Boundary() const { return m_boundary; }
    // "Content-Type: multipart/form-data; boundary=..." as a request header line.
    QByteArray ContentTypeHeader() const;
    // All parts followed by the closing boundary line.
    CHttpBody Body() const;

private:
    void BeginPart(const QString &name, const QString *fileName, const QByteArray &contentType);

    QByteArray m_boundary;
    CHttpBody m_parts;
};

// application/x-www-form-urlencoded text of the fields, in order (UTF-8).
QByteArray EncodeFormFields(const QList<QPair<QString, QString>> &fields);

} // namespace platform
