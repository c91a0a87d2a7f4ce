// The relay packets byte for byte, and the percentage the boxes show.
#include "media/FileTransferPacket.h"
#include "controls/FileTrancProgress.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace COM_CONTROL;

namespace {

// Checks the relay packets against literal bytes and the progress control against a table of
// sizes, with no socket involved. A packet is a five-byte tag, the sixteen-byte key and then
// either a result code or a number, which is written as a two-digit count of its digits followed
// by the digits. The builders and readers are tested against the same layout, so a change to one
// side alone shows up here.
const QByteArray kKey = "0123456789ABCDEF";

TEST(FileTransferPacket, RequestCarriesTheLocalLength)
{
    EXPECT_EQ(BuildRequest(kKey, 0), QByteArray("<MDS>0123456789ABCDEF010"));
    // 5 for the tag, 16 for the key, 2 for the digit count and 1 for the digit: zero is written as
    // "01" and "0", not left empty.
    EXPECT_EQ(BuildRequest(kKey, 0).size(), 24);
    EXPECT_EQ(BuildRequest(kKey, 1234567), QByteArray("<MDS>0123456789ABCDEF071234567"));
    EXPECT_EQ(BuildRequest(kKey, 61440), QByteArray("<MDS>0123456789ABCDEF0561440"));
    // Past 4 GiB the offset text keeps every digit.
    EXPECT_EQ(BuildRequest(kKey, 4294967296ull + 5), QByteArray("<MDS>0123456789ABCDEF104294967301"));
}

TEST(FileTransferPacket, SenderBlockCarriesItsOffset)
{
    const QByteArray data(100, 'x');
    const QByteArray first = BuildSendBlock(kKey, 0, data);
    EXPECT_EQ(first.size(), 124);
    EXPECT_TRUE(first.startsWith("<MDQ>0123456789ABCDEF010xxx"));
    const QByteArray second = BuildSendBlock(kKey, 61440, QByteArray(FILE_BLOCK_SIZE, 'y'));
    EXPECT_EQ(second.size(), 23 + 5 + 61440);

    quint64 offset = 0;
    int end = 0;
    ASSERT_TRUE(ReadOffsetText(second, offset, end));
    EXPECT_EQ(offset, 61440u);
    // The end is the index of the first data byte: 21 bytes of tag and key, 2 of digit count, 5 of
    // "61440".
    EXPECT_EQ(end, 28);
    // Three refusals: a count cut to one digit, a count of five with three digits behind it, and a
    // non-digit inside the number.
    EXPECT_FALSE(ReadOffsetText(QByteArray("<MDQ>0123456789ABCDEF0"), offset, end));
    EXPECT_FALSE(ReadOffsetText(QByteArray("<MDQ>0123456789ABCDEF05123"), offset, end));
    EXPECT_FALSE(ReadOffsetText(QByteArray("<MDQ>0123456789ABCDEF02x1"), offset, end));
}

TEST(FileTransferPacket, CodesAndKinds)
{
    const struct
    {
        // A code is two characters. A lone "1" and the unreadable "zz" both read as 0, the same as
        // "00".
        QByteArray packet;
        int code;
    } rows[] = {
        {"<MDE>0123456789ABCDEF-1", -1}, {"<MDE>0123456789ABCDEF-2", -2}, {"<MDE>0123456789ABCDEF01", 1},
        {"<MDE>0123456789ABCDEF00", 0},  {"<MDE>0123456789ABCDEF1", 0},   {"<MDE>0123456789ABCDEFzz", 0},
    };
    for (const auto &row : rows)
        EXPECT_EQ(ReadCode(row.packet), row.code) << row.packet.constData();
    EXPECT_EQ(BuildCode(kKey, -1), QByteArray("<MDE>0123456789ABCDEF-1"));
    EXPECT_EQ(BuildCode(kKey, 1), QByteArray("<MDE>0123456789ABCDEF01"));

    EXPECT_EQ(FilePacketKind("<MDS>x"), EFilePacket::Request);
    EXPECT_EQ(FilePacketKind("<MDQ>"), EFilePacket::Data);
    EXPECT_EQ(FilePacketKind("<MDE>0123"), EFilePacket::Code);
    EXPECT_EQ(FilePacketKind("<MD"), EFilePacket::Other);
    EXPECT_EQ(FilePacketKind("FILESTART...."), EFilePacket::Other);
}

TEST(FileTransferProgress, PercentStaysWithinBoundsForAnySize)
{
    const struct
    {
        // An empty file counts as complete, and done beyond size is capped at 100. The 61440 row
        // expects both numbers cut to whole thousands first: 1999 becomes 1 and 61440 becomes 61.
        // The 999 row is divided exactly.
        quint64 done, size;
        double percent;
    } rows[] = {
        {0, 0, 100},
        {0, 5, 0},
        {3, 5, 60},
        {5, 5, 100},
        {500, 999, 500 * 100.0 / 999},
        {1999, 61440, 1 * 100.0 / 61},
        {61440, 61440, 100},
        {7, 3, 100},
        {0, 10485760, 0},
    };
    for (const auto &row : rows) {
        const double percent = CFileTrancProgress::PercentOf(row.done, row.size);
        EXPECT_DOUBLE_EQ(percent, row.percent) << row.done << " of " << row.size;
    }

    CFileTrancProgress progress;
    // Neither NaN nor infinity has a usable position, so both give 0; a finite 250 is clamped to
    // complete instead.
    progress.SetPercent(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(progress.GetPos(), 0);
    progress.SetPercent(std::numeric_limits<double>::infinity());
    EXPECT_EQ(progress.GetPos(), 0);
    progress.SetPercent(250);
    EXPECT_EQ(progress.GetPos(), CFileTrancProgress::PROGRESS_COMPLETE);
    EXPECT_EQ(progress.GetCaption(), QStringLiteral("100.00%"));
    progress.SetPercent(3.14159);
    // Positions are hundredths of a percent, so 3.14159 becomes 314.
    EXPECT_EQ(progress.GetPos(), 314);
    EXPECT_EQ(progress.GetCaption(), QStringLiteral("3.14%"));
}

} // namespace
