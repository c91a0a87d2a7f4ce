/*
 * Builds HTTP request bodies from memory blocks and files, and writes the two form encodings.
 * CHttpBody keeps an ordered list of pieces and their total size; its CReader walks that list with
 * at most one file open. CHttpMultipart lays the header, content and line end of each part into
 * such a body, and Body adds the closing line to a copy. EncodeFormFields stands apart and returns
 * plain bytes.
 */
#include "platform/HttpBody.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

// Longest boundary a multipart body may use.
constexpr int kMaxBoundary = 70;
// Random bytes in a boundary we make (hex-written, so twice as many characters).
constexpr int kRandomBoundaryBytes = 16;
// Characters a boundary may hold besides letters and digits.
constexpr char kBoundaryMarks[] = "'()+_,-./:=? ";
constexpr char kCrLf[] = "\r\n";

bool IsValidBoundary(const QByteArray &boundary)
{
    if (boundary.isEmpty() || boundary.size() > kMaxBoundary || boundary.endsWith(' '))
        return false;
    return std::all_of(boundary.begin(), boundary.end(), [](char c) {
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        return alnum || std::strchr(kBoundaryMarks, c) != nullptr;
    });
}

// The byte count must stay a multiple of four, as whole 32-bit words are filled: 16 bytes are 4
// words. The result has 23 + 32 = 55 characters, within kMaxBoundary.
QByteArray RandomBoundary()
{
    QByteArray random(kRandomBoundaryBytes, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(random.data()),
                                          kRandomBoundaryBytes / sizeof(quint32));
    return "----KestrunFormBoundary" + random.toHex();
}

// A name inside a quoted header parameter.
QByteArray QuoteName(const QString &name)
{
    QByteArray out = name.toUtf8();
    out.replace('"', "%22");
    out.replace('\r', "%0D");
    out.replace('\n', "%0A");
    return '"' + out + '"';
}

// A header value given by the caller must stay on its own line.
QByteArray OneLine(const QByteArray &value)
{
    QByteArray out = value;
    out.replace('\r', ' ');
    out.replace('\n', ' ');
    return out;
}

QByteArray FormEncode(const QString &text)
{
    // Spaces are left out of the percent-encoding so that they can become plus signs afterwards. A
    // real plus is "%2B" by then, so the two stay apart: "a b+c" gives "a+b%2Bc".
    QByteArray out = text.toUtf8().toPercentEncoding(" ");
    out.replace(' ', '+');
    return out;
}

} // namespace

void CHttpBody::AddBytes(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    // Neighbouring byte blocks are kept as one, so that a body is few pieces.
    if (!m_pieces.empty() && m_pieces.back().path.isEmpty()) {
        m_pieces.back().bytes += bytes;
        // The reader goes by size for both kinds of piece, so it must grow together with the
        // bytes.
        m_pieces.back().size += bytes.size();
    } else {
        m_pieces.push_back(Piece{bytes, QString(), bytes.size()});
    }
    m_nSize += bytes.size();
}

BOOL CHttpBody::AddFile(const QString &path)
{
    QFile file(path);
    // A sequential file, such as a pipe, has no size to announce beforehand and is refused.
    if (!file.open(QIODevice::ReadOnly) || file.isSequential())
        return FALSE;
    const qint64 size = file.size();
    // An empty file counts as added but makes no piece. The absolute path is kept because the
    // reader opens the file later, when the working directory may have changed.
    if (size > 0)
        m_pieces.push_back(Piece{QByteArray(), QFileInfo(path).absoluteFilePath(), size});
    m_nSize += size;
    return TRUE;
}

QByteArray CHttpBody::ToBytes() const
{
    QByteArray out;
    out.resize(m_nSize);
    CReader reader(*this);
    qint64 done = 0;
    while (done < m_nSize) {
        const qint64 n = reader.Read(out.data() + done, m_nSize - done);
        // Read hands out at most one piece per call, hence the loop. A 0 before the full size is
        // treated as an error too, or the loop would not end.
        if (n <= 0)
            return {};
        done += n;
    }
    return out;
}

// The capacity must be above zero: a zero capacity looks like the end of a piece, and the piece
// would be skipped.
qint64 CHttpBody::CReader::Read(char *out, qint64 capacity)
{
    while (m_nPiece < m_body.m_pieces.size()) {
        const Piece &piece = m_body.m_pieces[m_nPiece];
        const qint64 want = std::min(capacity, piece.size - m_nOffset);
        if (want <= 0) {
            ++m_nPiece;
            m_nOffset = 0;
            m_pFile.reset();
            continue;
        }
        if (piece.path.isEmpty()) {
            std::memcpy(out, piece.bytes.constData() + m_nOffset, static_cast<std::size_t>(want));
            m_nOffset += want;
            return want;
        }
        // The file is opened when its first byte is wanted and stays open over later calls until
        // the piece is done.
        if (!m_pFile) {
            m_pFile = std::make_unique<QFile>(piece.path);
            if (!m_pFile->open(QIODevice::ReadOnly))
                return -1;
        }
        // want never goes past the size recorded by AddFile, so a file that has grown since is cut
        // there and the body still matches Size().
        const qint64 got = m_pFile->read(out, want);
        if (got <= 0)
            return -1; // the file shrank or failed since it was added
        m_nOffset += got;
        return got;
    }
    return 0;
}

// Dropping the open file makes the next Read open it anew, at its start.
void CHttpBody::CReader::Rewind()
{
    m_nPiece = 0;
    m_nOffset = 0;
    m_pFile.reset();
}

CHttpMultipart::CHttpMultipart(const QByteArray &boundary)
    : m_boundary(IsValidBoundary(boundary) ? boundary : RandomBoundary())
{}

// A null fileName leaves the filename parameter out, while an empty one is still written. The
// caller must add the content and a line end next.
void CHttpMultipart::BeginPart(const QString &name, const QString *fileName, const QByteArray &contentType)
{
    QByteArray head = "--" + m_boundary + kCrLf + "Content-Disposition: form-data; name=" + QuoteName(name);
    if (fileName)
        head += "; filename=" + QuoteName(*fileName);
    head += kCrLf;
    if (!contentType.isEmpty())
        head += "Content-Type: " + OneLine(contentType) + kCrLf;
    head += kCrLf;
    m_parts.AddBytes(head);
}

void CHttpMultipart::AddField(const QString &name, const QString &value)
{
    BeginPart(name, nullptr, QByteArray());
    // The line end is not part of the value: the next boundary has to start on a new line.
    m_parts.AddBytes(value.toUtf8() + kCrLf);
}

void CHttpMultipart::AddData(const QString &name, const QString &fileName, const QByteArray &data,
                             const QByteArray &contentType)
{
    BeginPart(name, &fileName, contentType);
    m_parts.AddBytes(data);
    m_parts.AddBytes(kCrLf);
}

BOOL CHttpMultipart::AddFile(const QString &name, const QString &fileName, const QString &path,
                             const QByteArray &contentType)
{
    // A trial body that is thrown away. It tests the file before BeginPart, since a part header
    // once written cannot be taken back.
    CHttpBody file;
    if (!file.AddFile(path))
        return FALSE;
    BeginPart(name, &fileName, contentType);
    m_parts.AddFile(path);
    m_parts.AddBytes(kCrLf);
    return TRUE;
}

QByteArray CHttpMultipart::ContentTypeHeader() const
{
    return "Content-Type: multipart/form-data; boundary=" + m_boundary;
}

CHttpBody CHttpMultipart::Body() const
{
    // The closing line goes into a copy, so more parts can be added later and Body can be called
    // again.
    CHttpBody body = m_parts;
    body.AddBytes("--" + m_boundary + "--" + kCrLf);
    return body;
}

QByteArray EncodeFormFields(const QList<QPair<QString, QString>> &fields)
{
    QByteArray out;
    for (const auto &field : fields) {
        // Even an empty field leaves a "=" in out, so testing out is enough to place the
        // separators: ("", "") and ("a", "b") give "=&a=b".
        if (!out.isEmpty())
            out += '&';
        out += FormEncode(field.first) + '=' + FormEncode(field.second);
    }
    return out;
}

} // namespace platform
