// The peer's own codec against the client's core cipher and a standard zip
// reader, and its strict reader of client frames.
#include "core/Aes.h"
#include "core/CipherKeys.h"
#include "peer/PeerCipher.h"
#include "peer/PeerFrames.h"
#include "peer/PeerZip.h"

#include <gtest/gtest.h>

#include <unzip.h>

#include <QDir>
#include <QTemporaryFile>
#include <QtEndian>

namespace {

// Gives the tests their own four-byte length header, lowest byte first whatever the host's order,
// so expected frames do not lean on the code under test: 100 becomes 64 00 00 00 in hex.
QByteArray Le32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian<quint32>(value, bytes.data());
    return bytes;
}

// Uses the same key as CoreEncipher, which is what makes the two outputs comparable byte for byte.
CPeerCipher TransportCipher()
{
    return CPeerCipher(CCipherKeys::GetTransportTextKey());
}

// The reference side of the comparisons: the result is hex text, two characters per enciphered
// byte, and a fresh cipher object for each call keeps calls independent.
QByteArray CoreEncipher(const QByteArray &text)
{
    COM_ENCRYPTION::CAes aes;
    aes.SetKey(CCipherKeys::GetTransportTextKey());
    QByteArray hex;
    aes.Encrypt(text, hex);
    return hex;
}

// Unpacks one entry with minizip. Any step that fails before the read leaves the returned content
// empty and crcOk false, so callers check both.
QByteArray ReadZipEntry(const QByteArray &archive, const char *name, bool &crcOk)
{
    // unzOpen takes a path, so the archive goes through a temporary file. It is closed before
    // minizip opens it, so that all bytes are written out, and it is removed when this object goes
    // out of scope.
    QTemporaryFile file(QDir(qEnvironmentVariable("KESTRUN_HOME")).filePath(QStringLiteral("zip-XXXXXX")));
    file.open();
    file.write(archive);
    file.close();
    QByteArray content;
    crcOk = false;
    unzFile zip = unzOpen(file.fileName().toLocal8Bit().constData());
    unz_file_info info{};
    // Each step needs the one before it, and the short circuit stops at the first failure. The 2
    // asks minizip to compare names without regard to case.
    if (zip && unzLocateFile(zip, name, 2) == UNZ_OK
        && unzGetCurrentFileInfo(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK
        && unzOpenCurrentFile(zip) == UNZ_OK) {
        // Sized from the archive's directory so that one read takes the whole entry; minizip
        // compares the checksum only when everything was read.
        content.resize(qsizetype(info.uncompressed_size));
        unzReadCurrentFile(zip, content.data(), unsigned(content.size()));
        // A wrong checksum is reported by this close, not by the read.
        crcOk = unzCloseCurrentFile(zip) == UNZ_OK;
    }
    if (zip)
        unzClose(zip);
    return content;
}

} // namespace

TEST(PeerCipher, AgreesWithTheCoreCipherOnEveryLength)
{
    const CPeerCipher cipher = TransportCipher();
    // The lengths sit around the 16-byte block: 0, 1, 15, 16 and 17 bytes, then multi-byte UTF-8
    // and a text of many blocks.
    const QByteArray texts[] = {"",
                                "a",
                                "0123456789ABCDE",
                                "0123456789ABCDEF",
                                "0123456789ABCDEFG",
                                QStringLiteral("<MSG>안녕하세요 &amp; hello</MSG>").toUtf8(),
                                QByteArray(1000, 'x')};
    for (const QByteArray &text : texts) {
        const QByteArray hex = cipher.Encipher(text);
        EXPECT_EQ(hex, CoreEncipher(text)) << text.constData();
        // Rounds up to whole blocks at 32 hex characters each: 1 and 16 bytes give 32, 17 bytes
        // give 64, and an empty text gives nothing.
        EXPECT_EQ(hex.size(), (text.size() + 15) / 16 * 32) << "whole blocks, none added to a whole block";
        // Empty text enciphers to empty hex, which Decipher refuses, as the next test shows, so
        // there is no way back to check.
        if (text.isEmpty())
            continue;
        QByteArray back;
        QString error;
        ASSERT_TRUE(cipher.Decipher(hex, back, error)) << qPrintable(error);
        EXPECT_EQ(back, text);
    }
}

TEST(PeerCipher, RefusesHexThatTheClientCannotHaveWritten)
{
    const CPeerCipher cipher = TransportCipher();
    const QByteArray good = cipher.Encipher("twenty bytes of text");
    ASSERT_EQ(good.size(), 64);
    // Five bytes with a zero in the middle: after deciphering, the x stands behind what reads as
    // the start of the zero padding.
    QByteArray nonZeroPadding = cipher.Encipher(QByteArray("abc") + QByteArray(1, '\0') + "x");
    // The 20-byte text makes two blocks, 64 characters; its first 48 are valid hex but only a
    // block and a half.
    const struct
    {
        const char *name;
        QByteArray hex;
    } cases[] = {
        {"lower-case hex", good.toLower()}, {"not whole blocks", good.left(48)},        {"empty", QByteArray()},
        {"not hex", QByteArray(32, 'G')},   {"text after the padding", nonZeroPadding},
    };
    for (const auto &c : cases) {
        QByteArray plain;
        QString error;
        EXPECT_FALSE(cipher.Decipher(c.hex, plain, error)) << c.name;
        EXPECT_FALSE(error.isEmpty()) << c.name;
    }
}

TEST(PeerZip, MakesAStandardArchiveWithOneDeflatedEntry)
{
    const QByteArray content =
        CoreEncipher(QStringLiteral("<XML><VER>20150915</VER><USER><LOGIN RESULT=\"1\"/></USER></XML>").toUtf8());
    const QByteArray archive = BuildPeerZip("s.txt", content);
    ASSERT_TRUE(archive.startsWith(QByteArray::fromHex("504b0304")));
    // The method field follows the signature, version and flags (4 + 2 + 2 bytes) and is stored
    // low byte first, so 8 reads as 08 00.
    EXPECT_EQ(archive.mid(8, 2), QByteArray::fromHex("0800")) << "method 8";
    bool crcOk = false;
    EXPECT_EQ(ReadZipEntry(archive, "S.TXT", crcOk), content) << "found without regard to case";
    EXPECT_TRUE(crcOk);
}

TEST(PeerFrames, ServerFramesCarryTheExactHeaders)
{
    const QByteArray payload(100, 'p');
    EXPECT_EQ(BuildServerFrame(1, '0', payload), Le32(100) + payload);
    // In framing 0 the five decimal digits count the digit behind them too: 100 bytes of payload
    // give 00101. Framing 1 counts the payload alone and carries no digit.
    EXPECT_EQ(BuildServerFrame(0, '0', payload), QByteArray("00101") + '0' + payload);
    EXPECT_EQ(BuildServerFrame(0, '1', "abcde"), QByteArray("000061abcde"));
    // The largest payload brings the count to 99999; one byte more would need a sixth digit, and
    // the builder returns an empty frame instead.
    EXPECT_EQ(BuildServerFrame(0, '0', QByteArray(kFramingZeroMaxPayload, 'x')).left(6), QByteArray("999990"));
    EXPECT_TRUE(BuildServerFrame(0, '0', QByteArray(kFramingZeroMaxPayload + 1, 'x')).isEmpty());
}

TEST(PeerFrames, DocumentsFollowTheTextRuleOfEachConnection)
{
    const CPeerCipher cipher = TransportCipher();
    const QString document = QStringLiteral("<XML><VER>20150915</VER><ALARM><LIVE/></ALARM></XML>");
    const QByteArray plain = document.toUtf8();
    const QByteArray hex = cipher.Encipher(plain);
    // Without TLS the text is enciphered in both framings. With TLS framing 1 sends it plain,
    // while framing 0 sends hex behind the digit '1' or plain text behind '0', as digitOneOnTls
    // chooses.
    const struct
    {
        int framing;
        bool tls;
        bool digitOne;
        QByteArray frame;
    } cases[] = {
        {1, false, true, Le32(quint32(hex.size())) + hex},
        {1, true, true, Le32(quint32(plain.size())) + plain},
        {0, false, true, QByteArray::number(hex.size() + 1).rightJustified(5, '0') + '0' + hex},
        {0, true, true, QByteArray::number(hex.size() + 1).rightJustified(5, '0') + '1' + hex},
        {0, true, false, QByteArray::number(plain.size() + 1).rightJustified(5, '0') + '0' + plain},
    };
    for (const auto &c : cases) {
        CPeerSendRule rule;
        rule.framing = c.framing;
        rule.tls = c.tls;
        rule.digitOneOnTls = c.digitOne;
        QString error;
        EXPECT_EQ(EncodeServerDocument(document, rule, cipher, error), c.frame) << c.framing << c.tls << c.digitOne;
    }
}

TEST(PeerFrames, ZippedDocumentsKeepTheEntryUnderTheTextRule)
{
    const CPeerCipher cipher = TransportCipher();
    const QString document = QStringLiteral("<XML><VER>20150915</VER><USER><LOGIN RESULT=\"1\"/></USER></XML>");
    for (const bool tls : {false, true}) {
        CPeerSendRule rule;
        rule.framing = 0;
        rule.tls = tls;
        rule.zip = true;
        QString error;
        const QByteArray frame = EncodeServerDocument(document, rule, cipher, error);
        ASSERT_EQ(frame.mid(5, 6), QByteArray("0<ZIP>")) << "the archive goes behind the digit '0'";
        bool crcOk = false;
        // The archive starts at 11: five length digits, the digit '0' and the five characters of
        // the zip tag. The text rule applies to the entry inside, not to the archive around it.
        const QByteArray entry = ReadZipEntry(frame.mid(11), "s.txt", crcOk);
        EXPECT_EQ(entry, tls ? document.toUtf8() : cipher.Encipher(document.toUtf8()));
    }
}

TEST(PeerFrameReader, ReassemblesFramesHoweverTheBytesArrive)
{
    const QByteArray doc = CoreEncipher("<XML>twenty bytes..</XML>");
    const QByteArray frame = Le32(quint32(doc.size())) + doc;
    // The raw frame's payload is 13 + 87 = 100 bytes, hence the header 00101 with its digit
    // counted. In framing 0 such frames and length-prefixed documents share one stream.
    const QByteArray raw = QByteArray("<JPG>r1|u1|0|") + QByteArray(87, '\x01');
    const QByteArray rawFrame = QByteArray("00101") + '0' + raw;
    const struct
    {
        const char *name;
        int framing;
        QList<QByteArray> chunks;
        int frames;
    } cases[] = {
        {"length split 2 + 2", 1, {frame.left(2), frame.mid(2, 2), frame.mid(4)}, 1},
        {"payload in three pieces", 1, {frame.left(10), frame.mid(10, 20), frame.mid(30)}, 1},
        {"two frames in one read", 1, {frame + frame}, 2},
        {"raw frame and a document, framing 0", 0, {rawFrame + frame}, 2},
        {"raw header split, framing 0", 0, {rawFrame.left(3), rawFrame.mid(3)}, 1},
        {"raw frame behind a length, framing 1", 1, {Le32(quint32(raw.size())) + raw}, 1},
    };
    for (const auto &c : cases) {
        CPeerFrameReader reader(c.framing);
        QList<CPeerFrame> frames;
        // An incomplete frame is no error: Feed returns true, keeps the bytes and appends to the
        // list only once a frame is whole.
        for (const QByteArray &chunk : c.chunks)
            ASSERT_TRUE(reader.Feed(chunk, frames)) << c.name << qPrintable(reader.Error());
        ASSERT_EQ(frames.size(), c.frames) << c.name;
        // Nothing may be left over, or the next frame would be read from the wrong place.
        EXPECT_EQ(reader.Buffered(), 0) << c.name;
        for (const CPeerFrame &f : frames)
            EXPECT_EQ(f.payload, f.kind == CPeerFrame::Raw ? raw : doc) << c.name;
    }
}

TEST(PeerFrameReader, EndsTheStreamOnHeadersThatCannotBeRight)
{
    // The lengths are mostly consistent, so that the named defect alone causes the refusal: 00006
    // does cover a digit and a five-character tag. The 0x7FFFFFFF case sends only its header, so
    // the reader must refuse without waiting for the payload.
    const struct
    {
        const char *name;
        int framing;
        QByteArray bytes;
    } cases[] = {
        {"five characters that are not digits", 0, QByteArray("0010x0") + QByteArray(100, 'a')},
        {"raw digit '1' from the client", 0, QByteArray("000061<JPG>")},
        {"raw length 0", 0, QByteArray("000000")},
        {"raw frame that is no capture or drawing", 0, QByteArray("000060<MDS>")},
        {"raw frame behind a length in framing 0", 0, Le32(13) + "<JPG>r|u|0|xx"},
        {"document length beyond any document", 1, Le32(0x7FFFFFFF)},
        {"raw frame larger than the client's buffer", 1, Le32(100000) + "<GRA>" + QByteArray(99995, 'g')},
    };
    for (const auto &c : cases) {
        CPeerFrameReader reader(c.framing);
        QList<CPeerFrame> frames;
        EXPECT_FALSE(reader.Feed(c.bytes, frames)) << c.name;
        EXPECT_FALSE(reader.Error().isEmpty()) << c.name;
        EXPECT_FALSE(reader.Feed(Le32(0), frames)) << c.name << ": a broken stream stays broken";
    }
}

TEST(PeerFrameReader, DecodesTextsByTheClientsCipherRule)
{
    const CPeerCipher cipher = TransportCipher();
    const QString start = QStringLiteral("START........");
    // Clients send plain text only in framing 1 over TLS; framing 0 stays enciphered even there.
    // In the last case C3 opens a two-byte UTF-8 sequence that 28 cannot continue.
    const struct
    {
        int framing;
        bool tls;
        QByteArray payload;
        bool ok;
    } cases[] = {
        {1, true, start.toUtf8(), true},
        {1, false, CoreEncipher(start.toUtf8()), true},
        {0, true, CoreEncipher(start.toUtf8()), true},
        {1, false, start.toUtf8(), false}, // plain where the client enciphers
        {0, true, start.toUtf8(), false},
        {1, true, QByteArray("\xC3\x28 not UTF-8"), false},
    };
    for (const auto &c : cases) {
        QString text;
        QString error;
        EXPECT_EQ(DecodeClientText(c.payload, c.framing, c.tls, cipher, text, error), c.ok) << c.framing << c.tls;
        // A refused payload must leave the text empty, with no partly decoded remains.
        EXPECT_EQ(text, c.ok ? start : QString());
    }
}
