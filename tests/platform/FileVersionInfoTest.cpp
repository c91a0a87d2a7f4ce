// The version record: read from the running test program (which carries it,
// as every program that links the reader does), from copies of it that are
// damaged or lack the section, and from section bytes of every shape.
#include "platform/FileVersionInfo.h"
#include "platform/VersionRecord.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

using COM_CONTROL::CFileVersionInfo;
using COM_CONTROL::VS_FIXEDFILEINFO;

namespace {

// Gives the bytes of a fixed record as they lie in memory, to stand before the name and value
// pairs of a section. All fields but the two set here are zero; a case passes its own signature to
// spoil the record.
QByteArray Fixed(DWORD signature = COM_CONTROL::VS_FFI_SIGNATURE)
{
    VS_FIXEDFILEINFO fixed{};
    fixed.dwSignature = signature;
    // Version 2.3: the major number in the high word, the minor in the low. It is not zero, so a
    // record that was read differs from the zeros left by a failed read.
    fixed.dwFileVersionMS = 0x00020003;
    return QByteArray(reinterpret_cast<const char *>(&fixed), sizeof fixed);
}

// Empty when the program cannot be read, so a caller must check that before it damages the copy.
QByteArray ProgramBytes()
{
    QFile self(CFileVersionInfo::GetModuleFileName());
    return self.open(QIODevice::ReadOnly) ? self.readAll() : QByteArray();
}

} // namespace

TEST(FileVersionInfoTest, TheRunningProgramCarriesTheProjectVersion)
{
    CFileVersionInfo info;
    ASSERT_TRUE(info.CreateForModule());
    EXPECT_EQ(info.GetFileVersion(), QStringLiteral(KC_VERSION_TEXT));
    EXPECT_EQ(info.GetProductVersion(), QStringLiteral(KC_VERSION_TEXT));
    EXPECT_EQ(info.GetValue(QStringLiteral("CompanyName")), QStringLiteral("Kestrun"));
    EXPECT_EQ(info.GetProductName(), QStringLiteral("Kestrun Messenger"));
    EXPECT_TRUE(info.GetValue(QStringLiteral("LegalTrademarks")).isEmpty());
    const VS_FIXEDFILEINFO &fixed = info.GetFixedFileInfo();
    EXPECT_EQ(fixed.dwSignature, COM_CONTROL::VS_FFI_SIGNATURE);
    EXPECT_EQ(fixed.dwStrucVersion, COM_CONTROL::VS_FFI_STRUCVERSION);
    // The shift binds tighter than the bar, so version 2.3 gives 0x00020003.
    EXPECT_EQ(fixed.dwFileVersionMS, DWORD(KC_VERSION_MAJOR << 16 | KC_VERSION_MINOR));
    EXPECT_EQ(fixed.dwFileVersionLS, DWORD(KC_VERSION_PATCH << 16 | KC_VERSION_TWEAK));
    EXPECT_EQ(fixed.dwFileType, COM_CONTROL::VFT_APP);

    // Reset empties everything again.
    info.Reset();
    EXPECT_TRUE(info.GetFileVersion().isEmpty());
    EXPECT_EQ(info.GetFixedFileInfo().dwSignature, 0u);
}

// Copies of the program: without the section, cut short, and no program at all.
TEST(FileVersionInfoTest, FilesWithoutARecordReadAsNone)
{
    const QByteArray program = ProgramBytes();
    ASSERT_FALSE(program.isEmpty());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QByteArray renamed = program;
    const QByteArray name(COM_CONTROL::kVersionSectionName);
    // Each match is changed, as the name may stand in the program's own data as well as in its
    // section names. One letter is overwritten and none added, so nothing in the file moves.
    for (qsizetype at = renamed.indexOf(name + '\0'); at >= 0; at = renamed.indexOf(name + '\0', at + 1))
        renamed[at + 1] = 'x'; // ".xc_version": the section is still there, under another name
    // The text case holds the word FileVersion and a number, so a reader that merely searched for
    // the name would be caught here.
    const struct
    {
        const char *file;
        QByteArray bytes;
    } cases[] = {
        {"renamed", renamed},
        {"cut", program.left(200)},
        {"text", QByteArrayLiteral("FileVersion 9.9\n")},
        {"empty", QByteArray()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = dir.filePath(QLatin1String(c.file));
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(c.bytes);
        // Closing writes out the buffered bytes; without it Create could find the file still
        // empty.
        out.close();
        CFileVersionInfo info;
        EXPECT_FALSE(info.Create(path));
        EXPECT_TRUE(info.GetFileVersion().isEmpty());
    }
    CFileVersionInfo info;
    EXPECT_FALSE(info.Create(dir.filePath(QStringLiteral("missing"))));
}

TEST(FileVersionInfoTest, RecordBytesOfEveryShape)
{
    // The pieces must stay apart: escapes are decoded before literals are joined, while "\0" and
    // "1" in one literal would become the single character \01.
    static const char kPairs[] = "FileVersion\0"
                                 "1, 0, 0, 9\0"
                                 "Unknown\0"
                                 "x\0"
                                 "ProductName\0"
                                 "P"; // its zero ends the literal
    // The size is given because the bytes hold zeros: without it the array would end after the
    // first name. sizeof also counts the literal's closing zero, which ends the value "P".
    const QByteArray pairs(kPairs, sizeof kPairs);
    // A value counts only with its closing zero: cutting one byte loses "P" but keeps the pair
    // before it. The 12 bytes of the lone name are its 11 letters and the zero.
    const struct
    {
        const char *what;
        QByteArray bytes;
        bool read;
        const char *fileVersion;
        const char *productName;
    } cases[] = {
        {"whole", Fixed() + pairs, true, "1, 0, 0, 9", "P"},
        {"padded", Fixed() + pairs + QByteArray(3, '\0'), true, "1, 0, 0, 9", "P"},
        {"last value without its zero", Fixed() + pairs.left(pairs.size() - 1), true, "1, 0, 0, 9", ""},
        {"name without value", Fixed() + QByteArray("FileVersion\0", 12), true, "", ""},
        {"fixed record only", Fixed(), true, "", ""},
        {"wrong signature", Fixed(0x12345678) + pairs, false, "", ""},
        {"shorter than the fixed record", Fixed().left(51), false, "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        CFileVersionInfo info;
        EXPECT_EQ(info.ReadRecord(c.bytes) == TRUE, c.read);
        EXPECT_EQ(info.GetFileVersion(), QLatin1String(c.fileVersion));
        EXPECT_EQ(info.GetProductName(), QLatin1String(c.productName));
        // The pairs do hold "Unknown" with the value "x", but a name the reader does not know is
        // passed over without harming its neighbours.
        EXPECT_TRUE(info.GetValue(QStringLiteral("Unknown")).isEmpty());
        // With the wrong signature the bytes still carry 2.3, so the zero shows that a refused
        // record leaves nothing behind.
        EXPECT_EQ(info.GetFixedFileInfo().dwFileVersionMS, c.read ? 0x00020003u : 0u);
    }
}
