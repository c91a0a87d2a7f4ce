// Request bodies: pieces streamed in order, form encodings, boundaries.
#include "platform/HttpBody.h"
#include "platform/KnownFolders.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

using namespace platform;

namespace {

// WriteOnly empties a file that already exists under the name, so a second call with shorter
// content shortens a file a body already holds.
QString WriteFile(const char *name, const QByteArray &content)
{
    const QString path = GetDocumentsFolder() + QLatin1Char('/') + QLatin1String(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
    return path;
}

// Reads the whole body in reads of at most step bytes.
QByteArray ReadInSteps(CHttpBody::CReader &reader, qint64 step)
{
    // Read() gives a positive count for data, zero at the end of the body and a negative count for
    // a failure. On failure the bytes gathered so far are dropped for the "<error>" marker, so a
    // broken read cannot pass for a short body.
    QByteArray out;
    QByteArray buffer(step, '\0');
    for (;;) {
        const qint64 n = reader.Read(buffer.data(), step);
        if (n <= 0)
            return n < 0 ? QByteArray("<error>") : out;
        out.append(buffer.constData(), n);
    }
}

TEST(HttpBody, PiecesAreReadInOrderWhateverTheReadSize)
{
    // 5003 bytes, more than the 4096 step used below, so the file itself has to be split over
    // several reads.
    const QByteArray fileBytes = QByteArray(5000, 'f') + "end";
    CHttpBody body;
    body.AddBytes("head|");
    ASSERT_TRUE(body.AddFile(WriteFile("piece.bin", fileBytes)));
    // An empty piece in the middle must not be taken for the end of the body: "|tail" still has to
    // follow it.
    ASSERT_TRUE(body.AddFile(WriteFile("empty.bin", QByteArray())));
    body.AddBytes("|tail");
    const QByteArray expected = "head|" + fileBytes + "|tail";
    EXPECT_EQ(body.Size(), expected.size());
    // Steps of 1 and 7 cut pieces at odd places, 4096 splits the file, and 100000 is larger than
    // the whole body of 5 + 5003 + 5 = 5013 bytes.
    for (qint64 step : {1, 7, 4096, 100000}) {
        SCOPED_TRACE(step);
        CHttpBody::CReader reader(body);
        EXPECT_EQ(ReadInSteps(reader, step), expected);
        // The reader stands at the end here, so the second pass matches only if Rewind() goes back
        // to the first piece and to the start of the file.
        reader.Rewind();
        EXPECT_EQ(ReadInSteps(reader, step), expected);
    }
    // A file that cannot be added must leave the body as it was, hence the unchanged size.
    EXPECT_FALSE(body.AddFile(GetDocumentsFolder() + QStringLiteral("/absent.bin")));
    EXPECT_EQ(body.Size(), expected.size());
}

TEST(HttpBody, FileThatShrinksFailsInsteadOfSendingShort)
{
    const QString path = WriteFile("shrinks.bin", QByteArray(100, 's'));
    CHttpBody body;
    ASSERT_TRUE(body.AddFile(path));
    // Rewritten after AddFile() and before any read: the body was built with 100 bytes, but only
    // 10 are left on disk.
    WriteFile("shrinks.bin", QByteArray(10, 's'));
    CHttpBody::CReader reader(body);
    EXPECT_EQ(ReadInSteps(reader, 64), QByteArray("<error>"));
    // ToBytes() has no error value, so it reports the failure as an empty result and not as the 10
    // bytes it could get.
    EXPECT_TRUE(body.ToBytes().isEmpty());
}

TEST(HttpBody, FormFieldsAreEncoded)
{
    struct Case
    {
        QList<QPair<QString, QString>> fields;
        QByteArray encoded;
    };
    // A blank becomes "+", so a real plus must become "%2B" to stay distinct. Only "~-._" pass
    // unchanged among the signs tried; "*" does not. Other text is encoded as UTF-8 bytes, U+D55C
    // giving ED 95 9C, and a null value still yields "e=".
    const Case cases[] = {
        {{}, ""},
        {{{QStringLiteral("a"), QStringLiteral("1")}}, "a=1"},
        {{{QStringLiteral("a b"), QStringLiteral("x+y")}, {QStringLiteral("e"), QString()}}, "a+b=x%2By&e="},
        {{{QStringLiteral("k"), QStringLiteral("~-._*&=?/%")}}, "k=~-._%2A%26%3D%3F%2F%25"},
        {{{QStringLiteral("\ud55c"), QStringLiteral("\r\n")}}, "%ED%95%9C=%0D%0A"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.encoded.toStdString());
        EXPECT_EQ(EncodeFormFields(c.fields), c.encoded);
    }
}

TEST(HttpBody, MultipartNamesCannotBreakOutOfTheirHeader)
{
    CHttpMultipart form("b");
    form.AddData(QStringLiteral("n\"\r\nX-Evil: 1"), QStringLiteral("f\r\n\".txt"), "data", "text/plain\r\nX-Evil: 2");
    // Quotes, CR and LF are percent-encoded in the two names, while in the content type CR and LF
    // each turn into a blank, which is why two blanks follow "text/plain".
    EXPECT_EQ(form.Body().ToBytes(), QByteArray("--b\r\n"
                                                "Content-Disposition: form-data; name=\"n%22%0D%0AX-Evil: 1\"; "
                                                "filename=\"f%0D%0A%22.txt\"\r\n"
                                                "Content-Type: text/plain  X-Evil: 2\r\n\r\n"
                                                "data\r\n"
                                                "--b--\r\n"));
}

TEST(HttpBody, BadOrMissingBoundariesAreReplacedByRandomOnes)
{
    // One character, up to 68 that may include blanks, and one more: 70 at the most, so the 71
    // letters below are one too many.
    const QRegularExpression valid(
        QStringLiteral("^[0-9A-Za-z'()+_,./:=?-][0-9A-Za-z'()+_,./:=? -]{0,68}[0-9A-Za-z'()+_,./:=?-]?$"));
    EXPECT_EQ(CHttpMultipart("--------------------123456789").Boundary(), QByteArray("--------------------123456789"));
    for (const QByteArray &bad : {QByteArray(), QByteArray("with\"quote"), QByteArray("line\r\nbreak"),
                                  QByteArray("ends in blank "), QByteArray(71, 'a')}) {
        SCOPED_TRACE(bad.toStdString());
        const QByteArray boundary = CHttpMultipart(bad).Boundary();
        EXPECT_NE(boundary, bad);
        EXPECT_TRUE(valid.match(QString::fromLatin1(boundary)).hasMatch()) << boundary.toStdString();
    }
    // A fixed fallback boundary would pass the checks above but fail here.
    EXPECT_NE(CHttpMultipart().Boundary(), CHttpMultipart().Boundary());
    EXPECT_EQ(CHttpMultipart("x y").ContentTypeHeader(), QByteArray("Content-Type: multipart/form-data; boundary=x y"));
}

} // namespace
