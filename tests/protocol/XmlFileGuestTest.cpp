// FILE and GUEST replies from server documents: their records, base-name
// receive paths, guest answers.
#include "ArrivalFakes.h"
#include "ReplyFakes.h"

#include <gtest/gtest.h>

namespace {

using kctest::ReplyFixture;

using FileReplies = ReplyFixture;

// A name is cut down to what follows its last slash or backslash, control characters are dropped,
// and leading dots are stripped. When nothing is left, as with ".." or "dir/", the result is "_",
// so the caller does not get an empty name.
TEST(FileNames, ReducedToABaseName)
{
    const struct
    {
        const char *in;
        const char *out;
    } cases[] = {
        {"a.txt", "a.txt"},
        {"../../etc/passwd", "passwd"},
        {"..\\..\\boot.ini", "boot.ini"},
        {"/abs/x.bin", "x.bin"},
        {"..", "_"},
        {"dir/", "_"},
        {".hidden", "hidden"},
        {"a\tb\x01.txt", "ab.txt"},
        {"line\nbreak\r.txt", "linebreak.txt"},
        {"del\x7f.txt", "del.txt"},
        {"..\n.profile", "profile"}, // the newline goes before the dots are looked at
        {"......x", "x"},
    };
    // fromLatin1 maps each byte to the code point of the same value, so the \x01 and \x7f bytes
    // reach the function as U+0001 and U+007F.
    for (const auto &c : cases)
        EXPECT_EQ(ReduceToBaseName(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;
    // C1 controls and the direction controls: "\u202Egpj.exe" would show as "exe.jpg".
    const std::pair<QString, QString> unicode[] = {
        {QStringLiteral("photo\u202Egpj.exe"), QStringLiteral("photogpj.exe")},
        {QStringLiteral("a\u0085b\u009F.txt"), QStringLiteral("ab.txt")},
        {QStringLiteral("\u200E\u200Fx\u202A\u202B\u202C\u202D.doc"), QStringLiteral("x.doc")},
        {QStringLiteral("\u2066\u2067\u2068r\u2069.pdf"), QStringLiteral("r.pdf")},
        {QStringLiteral("\u202E.."), QStringLiteral("_")},
        {QStringLiteral("\u200E.hidden"), QStringLiteral("hidden")},
        {QStringLiteral("\uD55C\uAE00 \u0645\u0644\u0641.txt"), QStringLiteral("\uD55C\uAE00 \u0645\u0644\u0641.txt")},
    };
    for (const auto &[in, out] : unicode)
        EXPECT_EQ(ReduceToBaseName(in), out) << in.toStdString();
}

// The limit counts UTF-8 bytes, 255 - 6 - 5 = 244. With ".txt" kept, 240 bytes remain for the
// stem, which holds 80 Hangul syllables of 3 bytes. An overlong extension gets no such protection:
// "a." and 242 of the x's make up the 244.
TEST(FileNames, HiddenCharactersGoAndLongNamesAreCutKeepingTheExtension)
{
    // One emoji is two UTF-16 units and four UTF-8 bytes, so a cut must fall between whole code
    // points. 61 of them plus "cc.png" take 250 bytes; the 240 left for the stem hold 60.
    const QString emoji = QStringLiteral("\U0001F600");
    const std::pair<QString, QString> cases[] = {
        // Line and paragraph separators, the Arabic letter mark, zero-width
        // and other format characters, also outside the first plane.
        {QStringLiteral("two\u2028lines\u2029.txt"), QStringLiteral("twolines.txt")},
        {QStringLiteral("\u061Cfile\u200B\u200C\u200D\u2060\uFEFF\u00AD.doc"), QStringLiteral("file.doc")},
        {QStringLiteral("tag\U000E0041\U000E007F.pdf"), QStringLiteral("tag.pdf")},
        {QStringLiteral("\u200B.profile"), QStringLiteral("profile")},
        {emoji + QStringLiteral(".png"), emoji + QStringLiteral(".png")},
        // 255 bytes less the room for "(9999)" and ".part", the extension kept.
        {QString(300, u'a') + QStringLiteral(".pdf"), QString(240, u'a') + QStringLiteral(".pdf")},
        {QString(244, u'b'), QString(244, u'b')},
        {QString(245, u'b'), QString(244, u'b')},
        {QString(150, QChar(0xD55C)) + QStringLiteral(".txt"), QString(80, QChar(0xD55C)) + QStringLiteral(".txt")},
        {emoji.repeated(100) + QStringLiteral(".png"), emoji.repeated(60) + QStringLiteral(".png")},
        {emoji.repeated(61) + QStringLiteral("cc.png"), emoji.repeated(60) + QStringLiteral(".png")},
        // An extension too long to be one is cut with the rest.
        {QStringLiteral("a.") + QString(300, u'x'), QStringLiteral("a.") + QString(242, u'x')},
    };
    for (const auto &[in, out] : cases) {
        const QString reduced = ReduceToBaseName(in);
        EXPECT_EQ(reduced, out) << in.toStdString();
        // The size is taken from the UTF-8 form because a QString's own length counts UTF-16
        // units, which would let 150 Hangul syllables pass as short.
        EXPECT_LE(reduced.toUtf8().size(), 244) << in.toStdString();
    }
}

// The records of the FILE replies: an offer's name decoded and reduced to a
// safe base, its last thumbnail; the rest as the server wrote them.
TEST_F(FileReplies, RecordsOfEveryReply)
{
    // The fakes must exist before the first Parse, since the records checked below are read from
    // their lists.
    kctest::ArrivalFakes arrivals;
    EXPECT_EQ(Parse("FILE",
                    R"(<MFILEREQ NAME="..%2F..%2F%E2%82%AC+x.txt" URLENCODE="1" SIZE="3" FILEKEY="f1" SENDER="u1" )"
                    R"(RECVER="u0" ROOMKEY="r1" IP="127.0.0.1" PORT="9000" TIME="5" NUMBER="6" CLOUDDISK="1">)"
                    R"(<THUMBNAIL>t1</THUMBNAIL><THUMBNAIL>t2</THUMBNAIL></MFILEREQ>)"),
              302);
    // ASSERT ends the test here on a wrong count, so the indexing below cannot run past the list.
    ASSERT_EQ(arrivals.file.m_offers.size(), 1u);
    EXPECT_TRUE(arrivals.file.m_offers[0].request);
    const FILETRANSINFO &offer = *arrivals.file.m_offers[0].transfer;
    EXPECT_EQ(offer.m_strFileName, QStringLiteral("\u20AC x.txt"));
    EXPECT_EQ(offer.m_strSender, "u1");
    EXPECT_EQ(offer.m_strReceiver, "u0");
    EXPECT_EQ(offer.m_strRoomKey, "r1");
    EXPECT_EQ(offer.m_strFileKey, "f1");
    EXPECT_EQ(offer.m_strFileSize, "3");
    EXPECT_EQ(offer.m_strIp, "127.0.0.1");
    EXPECT_EQ(offer.m_nPort, 9000);
    EXPECT_EQ(offer.m_nTime, 5);
    EXPECT_EQ(offer.m_number, ChatNumber(6));
    // Of the two THUMBNAIL children the later one wins.
    EXPECT_EQ(offer.m_strThumbnail, "t2");
    EXPECT_EQ(offer.m_bCloudDisk, 1);
    // Neither this flag nor the next one has an attribute in the document.
    EXPECT_EQ(offer.m_nSending, 1);
    EXPECT_EQ(offer.m_nReceiving, 1);
    EXPECT_TRUE(offer.m_strLocalPath.isEmpty()); // the receiver's to choose
    EXPECT_TRUE(offer.m_strSent.isEmpty());

    // A progress report lands in the same list as an offer; the request flag tells the two apart.
    EXPECT_EQ(Parse("FILE", R"(<MFILESENDING NAME="%41" SENT="5" STATUS="s" SENDER="x" ROOMKEY="r1"/>)"), 305);
    ASSERT_EQ(arrivals.file.m_offers.size(), 2u);
    EXPECT_FALSE(arrivals.file.m_offers[1].request);
    EXPECT_EQ(arrivals.file.m_offers[1].transfer->m_strFileName, "%41"); // no URLENCODE: escapes stay
    EXPECT_EQ(arrivals.file.m_offers[1].transfer->m_strSent, "5");
    EXPECT_EQ(arrivals.file.m_offers[1].transfer->m_strStatus, "s");
    EXPECT_TRUE(arrivals.file.m_offers[1].transfer->m_strSender.isEmpty()); // a report names no sender

    EXPECT_EQ(Parse("FILE", R"(<MFILERES NAME="a" SIZE="1" FILEKEY="f" SENDER="u0" RECVER="u1" ROOMKEY="r1" )"
                            R"(PATH="/p/a" TIME="1" NUMBER="2"/>)"),
              301);
    ASSERT_EQ(arrivals.file.m_res.size(), 1u);
    const FILETRANSINFO &res = *arrivals.file.m_res[0].transfer;
    // Here PATH fills the local path, which stays empty for an offer.
    EXPECT_EQ(res.m_strLocalPath, "/p/a");
    EXPECT_EQ(res.m_strFlag1, "1");
    EXPECT_EQ(res.m_strRoomKey, "r1");
    EXPECT_EQ(res.m_number, ChatNumber(2));

    // This finish carries TIMESTAMP and CLOUDDISK and the next one neither. A missing stamp must
    // arrive as nullopt, so that it differs from a stamp of 0.
    EXPECT_EQ(
        Parse("FILE", R"(<MFILEFINISH FILEKEY="f" NUMBER="2" ROOMKEY="r1" RESULT="1" TIMESTAMP="9" CLOUDDISK="1"/>)"),
        303);
    EXPECT_EQ(Parse("FILE", R"(<MFILEFINISH FILEKEY="f" NUMBER="3" ROOMKEY="r1" RESULT="0"/>)"), 303);
    EXPECT_EQ(arrivals.file.m_finishes,
              (QList<CFileFinish>{{"r1", "2", true, 1, 9}, {"r1", "3", false, 0, std::nullopt}}));
    // The want record keeps RESULT as text, "0", and carries the file key, which the finish
    // records leave out.
    EXPECT_EQ(Parse("FILE", R"(<MFILEWANT FILEKEY="g" NUMBER="2" ROOMKEY="r1" RESULT="0"/>)"), 304);
    EXPECT_EQ(arrivals.file.m_wants, (QList<CFileWant>{{"r1", "2", "g", "0"}}));
    // The count matches the two MFILESAVE replies that follow.
    Asked(AskedAnswer::FileSave, 2);
    EXPECT_EQ(Parse("FILE", R"(<MFILESAVE FILEKEY="g" NUMBER="2" ROOMKEY="r1" RESULT="1"/>)"), 306);
    // RESULT alone is enough for a save record; the key, number and room may be absent.
    EXPECT_EQ(Parse("FILE", R"(<MFILESAVE RESULT="0"/>)"), 306);
    EXPECT_EQ(arrivals.file.m_saves, (QList<CFileSave>{{true}, {false}}));
    // An unknown element returns 0 and adds no record, even though it names a room: the two offers
    // and one result from before still make 3.
    EXPECT_EQ(Parse("FILE", R"(<OTHER ROOMKEY="r1"/>)"), 0);
    EXPECT_EQ(arrivals.file.m_offers.size() + arrivals.file.m_res.size(), 3u);
    EXPECT_TRUE(m_replyFactory.m_arrMade.isEmpty()); // the parser opens no window
}

using GuestReplies = ReplyFixture;

TEST_F(GuestReplies, GuestKeyRecords)
{
    kctest::ArrivalFakes arrivals;
    g_MainData.m_bGuestMode = 1;
    Asked(AskedAnswer::GuestAdd, 2);
    EXPECT_EQ(Parse("GUEST", R"(<GUESTADDRESULT KEY="g9"/>)"), 401);
    // A result without KEY is still delivered, with an empty key, so the receiver hears of it.
    EXPECT_EQ(Parse("GUEST", R"(<GUESTADDRESULT/>)"), 401);
    EXPECT_EQ(arrivals.guest.m_adds, (QList<CGuestAdd>{{"g9"}, {""}}));
    EXPECT_EQ(g_MainData.m_MyInfo.m_strKey, "u0"); // the parser changes no own key
    // This answer names the guest by USERKEY and USERNAME, while GUESTROOMRESULTA uses GUESTKEY
    // and GUESTNAME and goes to another list.
    EXPECT_EQ(Parse("GUEST", R"(<GUESTROOMRESULTG ROOMKEY="r5" USERKEY="u1" USERNAME="Una"/>)"), 404);
    EXPECT_EQ(arrivals.guest.m_guests, (QList<CGuestRoomGuest>{{"r5", "u1", "Una"}}));
}

TEST_F(GuestReplies, ListAndRoomAnswers)
{
    kctest::ArrivalFakes arrivals;
    Asked(AskedAnswer::GuestList, 2);
    Asked(AskedAnswer::GuestRoom, 2);
    // Children other than GUESTITEM are skipped even when they have a KEY, the order of the
    // document is kept, and a missing NAME gives an empty string. The record holds the name before
    // the key.
    EXPECT_EQ(
        Parse("GUEST",
              R"(<GUESTLISTRESULT><GUESTITEM KEY="a" NAME="Ann"/><X KEY="x"/><GUESTITEM KEY="b"/></GUESTLISTRESULT>)"),
        402);
    ASSERT_EQ(arrivals.guest.m_lists.size(), 1);
    EXPECT_EQ(arrivals.guest.m_lists.first().guests, (QList<CGuestItem>{{"Ann", "a"}, {"", "b"}}));
    // An empty list counts as an answer too: a second record arrives with no guests in it.
    EXPECT_EQ(Parse("GUEST", "<GUESTLISTRESULT/>"), 402);
    ASSERT_EQ(arrivals.guest.m_lists.size(), 2);
    EXPECT_TRUE(arrivals.guest.m_lists.last().guests.isEmpty());
    // The comparison with "Y" is case-sensitive. A lower-case "y" yields a record marked as not
    // accepted, and the same reply with "Y" below is accepted.
    EXPECT_EQ(Parse("GUEST", R"(<GUESTROOMRESULTA ROOMKEY="r5" GUESTKEY="g1" GUESTNAME="Gus" RESULT="y"/>)"), 403);
    EXPECT_EQ(arrivals.guest.m_members, (QList<CGuestRoomMember>{{false, "r5", "g1", "Gus"}}));
    EXPECT_EQ(Parse("GUEST", R"(<GUESTROOMRESULTA ROOMKEY="r5" GUESTKEY="g1" GUESTNAME="Gus" RESULT="Y"/>)"), 403);
    ASSERT_EQ(arrivals.guest.m_members.size(), 2);
    EXPECT_TRUE(arrivals.guest.m_members.last().accepted);
    EXPECT_TRUE(m_replyFactory.m_arrMade.isEmpty()); // the parser opens no room
    EXPECT_EQ(Parse("GUEST", "<NOPE/>"), 0);
    // The list and room answers, and the unknown element, must not spill into the lists for added
    // guests or arriving guests.
    EXPECT_EQ(arrivals.guest.m_adds.size() + arrivals.guest.m_guests.size(), 0);
}

} // namespace
