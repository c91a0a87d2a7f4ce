/*
 * Checks the zip reader's open, find, unzip and close calls by their result codes, entry fields
 * and inflated bytes. Archives are made in memory, except for one test that reads the fuzz seed
 * files: Content and Item fill a CZipItem, MakeZip turns the items into bytes, and COpenZip opens
 * them and closes the handle at the end of its scope. A lookup by name yields the index that the
 * unzip call takes. The reader also keeps a last result for each thread.
 */
#include "transport/ZipReader.h"
#include "tests/TestDirs.h"

#include "transport/ZipTestUtil.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <thread>

namespace {

using kctest::CZipItem;
using kctest::MakeZip;

// Bytes of every entry the tests inflate beyond its size: the connection's slack.
constexpr int kSlack = 10;

// Repeats the 23 letters A to W, so 300 bytes are 13 full rounds and one more A. Data shifted by
// anything but a multiple of 23 no longer compares equal.
QByteArray Content(int n)
{
    QByteArray text;
    for (int i = 0; i < n; ++i)
        text.append(static_cast<char>('A' + i % 23));
    return text;
}

CZipItem Item(const QByteArray &name, const QByteArray &data, bool deflate = true)
{
    CZipItem item;
    item.name = name;
    item.data = data;
    item.deflate = deflate;
    return item;
}

// An open archive that closes itself.
class COpenZip
{
public:
    // Opens its own copy of the bytes, so a temporary from MakeZip may be passed. The handle stays
    // null when the bytes are no archive.
    explicit COpenZip(const QByteArray &bytes) : m_bytes(bytes)
    {
        m_hZip = ZipOpenFromMemory(m_bytes.constData(), static_cast<int>(m_bytes.size()));
    }
    // The body runs before the members are destroyed, so the archive is closed while m_bytes still
    // holds the memory it was opened from.
    ~COpenZip()
    {
        if (m_hZip)
            ZipClose(m_hZip);
    }
    ZIPHANDLE *Handle() const { return m_hZip; }

    // Finds the entry and inflates exactly its size into size + 10 zero bytes.
    DWORD Read(const QString &name, QByteArray &text, ZIPENTRY &entry)
    {
        int index = -1;
        // A failed lookup is handed back as it is, with text left untouched, so the caller sees
        // one code for whichever call failed.
        const DWORD found = ZipFindItem(m_hZip, name, &index, &entry);
        if (found != ZIPRESULT_OK)
            return found;
        // The reader is told only unc_size, not the 10 spare bytes: for a declared size of 600 the
        // buffer has 610 bytes and the capacity passed is 600.
        text = QByteArray(static_cast<int>(entry.unc_size) + kSlack, '\0');
        const DWORD code = ZipUnzipItem(m_hZip, index, text.data(), static_cast<int>(entry.unc_size));
        text.truncate(entry.unc_size);
        return code;
    }

private:
    QByteArray m_bytes;
    ZIPHANDLE *m_hZip = nullptr;
};

// Two other entries come first, a directory among them, so the document must come back as index 2.
// The name shown keeps the archive's own case, S.TXT after a search for s.txt.
TEST(ZipReaderTest, FindsTheDocumentWhateverTheCaseOfItsName)
{
    for (const char *name : {"s.txt", "S.TXT", "S.txt"}) {
        for (const bool deflate : {true, false}) {
            const QByteArray content = Content(300);
            COpenZip zip(MakeZip({Item("readme.txt", "first"), Item("dir/", ""), Item(name, content, deflate)}));
            ASSERT_NE(zip.Handle(), nullptr) << name;
            int index = -7;
            ZIPENTRY entry;
            ASSERT_EQ(ZipFindItem(zip.Handle(), "s.txt", &index, &entry), ZIPRESULT_OK) << name;
            EXPECT_EQ(index, 2);
            EXPECT_EQ(entry.index, 2);
            EXPECT_EQ(entry.name, QString::fromLatin1(name));
            EXPECT_EQ(entry.unc_size, content.size());
            EXPECT_EQ(entry.method, deflate ? ZIPMETHOD_DEFLATED : ZIPMETHOD_STORED);
            QByteArray buffer(static_cast<int>(entry.unc_size) + kSlack, '\0');
            EXPECT_EQ(ZipUnzipItem(zip.Handle(), index, buffer.data(), static_cast<int>(entry.unc_size)), ZIPRESULT_OK);
            EXPECT_EQ(buffer.left(content.size()), content);
            // The ten bytes past the capacity must still be zero, which shows that nothing was
            // written beyond the size passed in.
            EXPECT_EQ(buffer.mid(content.size()), QByteArray(kSlack, '\0'));
            EXPECT_EQ(ZipGetLastResult(), ZIPRESULT_OK);
        }
    }
}

// The second entry begins with the name looked for, so a match on the beginning alone would find
// s.txt.bak. The stale values show whether a failed lookup really resets the entry.
TEST(ZipReaderTest, AMissingEntryGivesNotFoundAndAZeroEntry)
{
    COpenZip zip(MakeZip({Item("other.txt", "x"), Item("s.txt.bak", "y")}));
    ASSERT_NE(zip.Handle(), nullptr);
    int index = 5;
    ZIPENTRY entry;
    entry.name = "stale";
    entry.unc_size = 99;
    EXPECT_EQ(ZipFindItem(zip.Handle(), "s.txt", &index, &entry), ZIPRESULT_NOTFOUND);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(entry.index, -1);
    EXPECT_TRUE(entry.name.isEmpty());
    EXPECT_EQ(entry.unc_size, 0);
    EXPECT_EQ(entry.attr, 0u);
    EXPECT_EQ(ZipGetLastResult(), ZIPRESULT_NOTFOUND);
}

// The reader keeps its place in an entry between calls. Of 1000 bytes the first call delivers 999
// and answers MORE; the second goes on with the last byte and answers OK, although it fills its
// buffer completely too.
TEST(ZipReaderTest, ABufferOneByteShortReportsMoreAndTheNextCallGoesOn)
{
    for (const bool deflate : {true, false}) {
        const QByteArray content = Content(1000);
        COpenZip zip(MakeZip({Item("s.txt", content, deflate)}));
        int index = -1;
        ZIPENTRY entry;
        ASSERT_EQ(ZipFindItem(zip.Handle(), "s.txt", &index, &entry), ZIPRESULT_OK);
        QByteArray buffer(content.size(), '\0');
        EXPECT_EQ(ZipUnzipItem(zip.Handle(), index, buffer.data(), static_cast<int>(content.size()) - 1),
                  ZIPRESULT_MORE);
        EXPECT_EQ(ZipUnzipItem(zip.Handle(), index, buffer.data() + content.size() - 1, 1), ZIPRESULT_OK);
        EXPECT_EQ(buffer, content);
    }
}

// Each input must give a null handle and NOOPEN. The last one is a real archive that loses 10 of
// the 22 bytes of its end record, so the record's signature is still there but the record is
// incomplete.
TEST(ZipReaderTest, BytesThatAreNoArchiveOpenNothing)
{
    const QByteArray whole = MakeZip({Item("s.txt", "content")});
    const QByteArray cases[] = {
        QByteArray(),
        QByteArray("PK"),
        QByteArray("<ROOT><VER>20150915</VER></ROOT>"),
        QByteArray(4096, '\xFF'),
        whole.left(whole.size() - 10), // the end record cut off
    };
    for (const QByteArray &bytes : cases) {
        EXPECT_EQ(ZipOpenFromMemory(bytes.constData(), static_cast<int>(bytes.size())), nullptr) << bytes.size();
        EXPECT_EQ(ZipGetLastResult(), ZIPRESULT_NOOPEN);
    }
    EXPECT_EQ(ZipOpenFromMemory(nullptr, 10), nullptr);
}

TEST(ZipReaderTest, BadHandlesAndIndexesAreRefused)
{
    EXPECT_EQ(ZipClose(nullptr), ZIPRESULT_ARGUMENT);
    EXPECT_EQ(ZipGetLastResult(), ZIPRESULT_ARGUMENT);
    ZIPHANDLE other{2, nullptr};
    int index = 0;
    ZIPENTRY entry;
    char buffer[8];
    EXPECT_EQ(ZipFindItem(&other, "s.txt", &index, &entry), ZIPRESULT_HANDLEKIND);
    EXPECT_EQ(ZipUnzipItem(&other, 0, buffer, 8), ZIPRESULT_HANDLEKIND);
    EXPECT_EQ(ZipClose(&other), ZIPRESULT_HANDLEKIND);
    EXPECT_EQ(ZipUnzipItem(nullptr, 0, buffer, 8), ZIPRESULT_ARGUMENT);

    COpenZip zip(MakeZip({Item("s.txt", "content")}));
    // With a single entry only index 0 exists; -1 lies just below it, 1 just past it and 1000 far
    // outside.
    for (const int bad : {-1, 1, 1000})
        EXPECT_EQ(ZipUnzipItem(zip.Handle(), bad, buffer, 8), ZIPRESULT_ARGUMENT) << bad;
    EXPECT_EQ(ZipUnzipItem(zip.Handle(), 0, nullptr, 8), ZIPRESULT_ARGUMENT);
}

// Read returns the first code that is not OK, so the expected value may come from the lookup or
// from the unzip. The loop gives six cases, three deflated and three stored; the larger size is
// tried for stored data only.
TEST(ZipReaderTest, DamagedOrEncryptedEntriesAreNotHandedOver)
{
    struct Case
    {
        const char *what;
        CZipItem item;
        DWORD expected;
    };
    const QByteArray content = Content(500);
    std::vector<Case> cases;
    for (const bool deflate : {true, false}) {
        CZipItem crc = Item("s.txt", content, deflate);
        crc.badCrc = true;
        cases.push_back({"checksum", crc, ZIPRESULT_INFLATE});
        CZipItem shorter = Item("s.txt", content, deflate);
        shorter.declaredSize = content.size() - 100; // claims less than it holds
        cases.push_back({"smaller size", shorter, ZIPRESULT_INFLATE});
        CZipItem encrypted = Item("s.txt", content, deflate);
        // Bit 0 of the zip flags marks an entry as encrypted. The data here are plain, so the
        // refusal has to come from the flag.
        encrypted.flags = 1;
        cases.push_back({"encrypted", encrypted, ZIPRESULT_PASSWORD});
    }
    CZipItem longer = Item("s.txt", content, false);
    longer.declaredSize = content.size() + 100; // claims more than it holds
    cases.push_back({"larger size", longer, ZIPRESULT_INFLATE});
    for (const Case &c : cases) {
        COpenZip zip(MakeZip({c.item}));
        ASSERT_NE(zip.Handle(), nullptr) << c.what;
        QByteArray text;
        ZIPENTRY entry;
        EXPECT_EQ(zip.Read("s.txt", text, entry), c.expected) << c.what;
    }
}

// Lookups take the name as stored, while entry.name comes without drive, leading slash or parent
// steps, whichever slash is used. A name such as ..file stays whole, because its two dots are not
// a path step.
TEST(ZipReaderTest, EntryNamesAreConfined)
{
    const std::pair<const char *, const char *> cases[] = {
        {"../../evil.txt", "evil.txt"},   {"..\\..\\evil.txt", "evil.txt"},
        {"C:\\dir\\a.txt", "dir\\a.txt"}, {"/abs/path.txt", "abs/path.txt"},
        {"a/../b/c.txt", "b/c.txt"},      {"a\\../b\\..\\c.txt", "c.txt"},
        {"plain.txt", "plain.txt"},       {"..file", "..file"},
    };
    for (const auto &[stored, shown] : cases) {
        COpenZip zip(MakeZip({Item(stored, "x")}));
        int index = -1;
        ZIPENTRY entry;
        ASSERT_EQ(ZipFindItem(zip.Handle(), stored, &index, &entry), ZIPRESULT_OK) << stored;
        EXPECT_EQ(entry.name, QString::fromLatin1(shown)) << stored;
    }
}

// The high byte of madeBy names the host and decides how the external attributes are read. For 0
// and 10 the low byte holds DOS bits, so 0x21 is read-only 0x01 plus archive 0x20. For 3 the Unix
// mode sits in the upper 16 bits, so 0444, without the owner's write bit, becomes read-only.
TEST(ZipReaderTest, AttributesFollowTheHostAndTimesTheTimestampField)
{
    struct Case
    {
        quint16 madeBy;
        quint32 external;
        DWORD attr;
    };
    const Case cases[] = {
        {0x0014, 0x21, ZIPATTR_READONLY | ZIPATTR_ARCHIVE},                  // MS-DOS bits
        {0x0A14, 0x16, ZIPATTR_HIDDEN | ZIPATTR_SYSTEM | ZIPATTR_DIRECTORY}, // NTFS
        {0x031E, 040755u << 16, ZIPATTR_DIRECTORY},                          // Unix directory
        {0x031E, 0100444u << 16, ZIPATTR_READONLY},                          // Unix, owner may not write
        {0x031E, 0100644u << 16, 0},
    };
    for (const Case &c : cases) {
        CZipItem item = Item("s.txt", "x");
        item.madeBy = c.madeBy;
        item.externalAttr = c.external;
        COpenZip zip(MakeZip({item}));
        QByteArray text;
        ZIPENTRY entry;
        ASSERT_EQ(zip.Read("s.txt", text, entry), ZIPRESULT_OK);
        EXPECT_EQ(entry.attr, c.attr) << std::hex << c.madeBy << " " << c.external;
    }

    // 2024-01-01 12:00:00 as local time, unless the timestamp field says otherwise.
    const qint64 dos = QDateTime(QDate(2024, 1, 1), QTime(12, 0, 0)).toMSecsSinceEpoch();
    CZipItem plain = Item("s.txt", "x");
    CZipItem stamped = Item("s.txt", "x");
    // The field carries only a modification time, so atime still comes from the DOS date. MakeZip
    // writes extra data to the central directory alone, so the reader has to take the time from
    // there.
    stamped.extra = kctest::TimestampExtra(1700000000u);
    QByteArray text;
    ZIPENTRY entry;
    ASSERT_EQ(COpenZip(MakeZip({plain})).Read("s.txt", text, entry), ZIPRESULT_OK);
    EXPECT_EQ(entry.mtime, dos);
    EXPECT_EQ(entry.atime, dos);
    EXPECT_EQ(entry.ctime, dos);
    ASSERT_EQ(COpenZip(MakeZip({stamped})).Read("s.txt", text, entry), ZIPRESULT_OK);
    EXPECT_EQ(entry.mtime, 1700000000LL * 1000);
    EXPECT_EQ(entry.atime, dos);
}

// Archives written by the zip tool and by Python's zipfile, kept as fuzz seeds.
TEST(ZipReaderTest, ArchivesOfCommonToolsAreRead)
{
    struct Case
    {
        const char *file;
        DWORD found;
        int index;
        const char *startsWith;
    };
    const Case cases[] = {
        {"tool_deflated.zip", ZIPRESULT_OK, 0, "<ROOT><VER>20150915</VER><CHAT>"},
        {"tool_stored.zip", ZIPRESULT_OK, 0, "<ROOT><VER>20150915</VER><CHAT>"},
        {"tool_two.zip", ZIPRESULT_OK, 0, "<ROOT>"},
        {"py_deflated.zip", ZIPRESULT_OK, 0, "<?xml"},
        {"py_stored_upper.zip", ZIPRESULT_OK, 0, "0123456789ABCDEF"},
        {"py_parent_path.zip", ZIPRESULT_OK, 2, "<?xml"},
        {"py_no_entry.zip", ZIPRESULT_NOTFOUND, -1, ""},
    };
    const QDir seeds(kctest::SourcePath("/fuzz/seeds/fuzz_zip"));
    for (const Case &c : cases) {
        QFile file(seeds.filePath(QLatin1String(c.file)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c.file;
        COpenZip zip(file.readAll());
        ASSERT_NE(zip.Handle(), nullptr) << c.file;
        // Differs from the -1 of a failed lookup, so the py_no_entry.zip case shows that the index
        // was really set.
        int index = -2;
        ZIPENTRY entry;
        ASSERT_EQ(ZipFindItem(zip.Handle(), "s.txt", &index, &entry), c.found) << c.file;
        EXPECT_EQ(index, c.index) << c.file;
        if (c.found != ZIPRESULT_OK)
            continue;
        QByteArray text(static_cast<int>(entry.unc_size) + kSlack, '\0');
        EXPECT_EQ(ZipUnzipItem(zip.Handle(), index, text.data(), static_cast<int>(entry.unc_size)), ZIPRESULT_OK);
        EXPECT_TRUE(text.startsWith(c.startsWith)) << c.file;
    }

    // The "../" entry is shown without its parent steps.
    QFile file(seeds.filePath(QStringLiteral("py_parent_path.zip")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    COpenZip zip(file.readAll());
    int index = -1;
    ZIPENTRY entry;
    ASSERT_EQ(ZipFindItem(zip.Handle(), "../evil/s.txt", &index, &entry), ZIPRESULT_OK);
    EXPECT_EQ(entry.name, QStringLiteral("evil/s.txt"));
}

// The refused close leaves ARGUMENT in this thread, and the successful open in the other thread
// must not replace it.
TEST(ZipReaderTest, TheLastResultBelongsToTheCallingThread)
{
    EXPECT_EQ(ZipClose(nullptr), ZIPRESULT_ARGUMENT);
    DWORD other = 1;
    std::thread([&] {
        COpenZip zip(MakeZip({Item("s.txt", "x")}));
        // Read before the archive closes at the end of the lambda, so this is the result of the
        // open.
        other = ZipGetLastResult();
    }).join();
    EXPECT_EQ(other, ZIPRESULT_OK);
    EXPECT_EQ(ZipGetLastResult(), ZIPRESULT_ARGUMENT);
}

} // namespace
