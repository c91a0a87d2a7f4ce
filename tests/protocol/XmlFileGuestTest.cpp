// FILE and GUEST replies from server documents: the file record handed to the
// room's chat window, base-name receive paths, guest answers.
#include "ArrivalFakes.h"
#include "ReplyFakes.h"

#include <gtest/gtest.h>

namespace {

using kctest::FakeReplyChatWindow;
using kctest::ReplyFixture;

using FileReplies = ReplyFixture;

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

TEST(FileNames, HiddenCharactersGoAndLongNamesAreCutKeepingTheExtension)
{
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
        EXPECT_LE(reduced.toUtf8().size(), 244) << in.toStdString();
    }
}

TEST_F(FileReplies, OfferOpensTheRoomMinimisedWithAConfinedPathAndDecodedName)
{
    const int code =
        Parse("FILE", R"(<MFILEREQ NAME="..%2F..%2F%E2%82%AC+x.txt" URLENCODE="1" SIZE="3" FILEKEY="f1" SENDER="u1" )"
                      R"(RECVER="u0" ROOMKEY="r1" IP="127.0.0.1" PORT="9000" TIME="5" NUMBER="6" CLOUDDISK="1">)"
                      R"(<THUMBNAIL>t1</THUMBNAIL><THUMBNAIL>t2</THUMBNAIL></MFILEREQ>)");
    EXPECT_EQ(code, 302);
    ASSERT_EQ(m_replyFactory.m_arrMade.size(), 1);
    FakeReplyChatWindow *window = m_replyFactory.m_arrMade.first();
    EXPECT_TRUE(window->m_bMinimized);
    ASSERT_EQ(window->m_arrFiles.size(), 1u);
    const FILETRANSINFO &info = *window->m_arrFiles.front();
    EXPECT_EQ(info.m_strFileName, QStringLiteral("\u20AC x.txt"));
    const QString folder = g_MainData.GetReceiveFolder("u1");
    EXPECT_TRUE(info.m_strLocalPath.startsWith(folder));
    EXPECT_TRUE(info.m_strLocalPath.endsWith(QStringLiteral("/\u20AC x.txt")));
    EXPECT_FALSE(info.m_strLocalPath.contains(QLatin1String("..")));
    EXPECT_EQ(info.m_strThumbnail, "t2");
    EXPECT_EQ(info.m_nPort, 9000);
    EXPECT_EQ(info.m_bCloudDisk, 1);
    EXPECT_EQ(info.m_nSending, 1);
    EXPECT_EQ(info.m_bHistory, 0);
    EXPECT_EQ(window->m_arrCalls, QStringList{"revfile|-1"});
}

TEST_F(FileReplies, CodesAndWindowCalls)
{
    FakeReplyChatWindow *window = OpenWindow("r1");
    window->m_bVisible = true;
    const qsizetype shown = window->m_arrShow.size();
    struct Case
    {
        const char *element;
        int code;
        int stored;
        const char *call; // last window call, or null for none
    };
    const Case cases[] = {
        {R"(<MFILERES NAME="%41" SIZE="1" FILEKEY="f" SENDER="u0" RECVER="u1" ROOMKEY="r1" PATH="/p/a" TIME="1" NUMBER="2"/>)",
         301, 301, "fileitem|-1|0"},
        {R"(<MFILESENDING NAME="%41" SENT="5" STATUS="s" ROOMKEY="r1"/>)", 305, 302, "progress"},
        {R"(<MFILEFINISH FILEKEY="f" NUMBER="2" ROOMKEY="r1" RESULT="1" TIMESTAMP="9" CLOUDDISK="1"/>)", 303, 303,
         "finish|2|1|9"},
        {R"(<MFILEFINISH FILEKEY="f" NUMBER="3" ROOMKEY="r1" RESULT="0"/>)", 303, 303, nullptr},
        {R"(<MFILEWANT FILEKEY="g" NUMBER="2" ROOMKEY="r1" RESULT="0"/>)", 304, 304, "want|2|g|0"},
        {R"(<MFILESAVE FILEKEY="g" NUMBER="2" ROOMKEY="r1" RESULT="1"/>)", 306, 306, nullptr},
        {R"(<OTHER ROOMKEY="r1"/>)", 0, 0, nullptr},
    };
    for (const Case &c : cases) {
        window->m_arrCalls.clear();
        EXPECT_EQ(Parse("FILE", QString::fromLatin1(c.element)), c.code) << c.element;
        EXPECT_EQ(window->m_arrCalls.value(0), c.call ? QString::fromLatin1(c.call) : QString()) << c.element;
    }
    EXPECT_EQ(window->m_arrShow.size(), shown); // visible: not minimised
    ASSERT_GE(window->m_arrFiles.size(), 2u);
    const FILETRANSINFO &sent = *window->m_arrFiles[0];
    EXPECT_EQ(sent.m_strFileName, "%41"); // no URLENCODE: escapes stay
    EXPECT_EQ(sent.m_strLocalPath, "/p/a");
    EXPECT_EQ(sent.m_strFlag1, "1");
    EXPECT_EQ(window->m_arrFiles[1]->m_strSent, "5");
    EXPECT_EQ(m_host.m_arrBoxes.size(), 1);
}

// A report of this client's own sending reaches the window of a listed room,
// which it opens minimised, or an open window; for a room of neither it opens
// nothing. An offer into such a room still opens its window.
TEST_F(FileReplies, SendingReportOpensOnlyARoomOfTheTalkList)
{
    m_talk.Add("listed");
    FakeReplyChatWindow *open = OpenWindow("open");
    open->m_bVisible = true;
    const qsizetype made = m_replyFactory.m_arrMade.size();
    const struct
    {
        const char *room;
        bool opens;        // a window is made for the report
        const char *calls; // the calls of the room's window afterwards, if it has one
    } cases[] = {
        {"listed", true, "progress"},
        {"open", false, "progress"},
        {"unknown", false, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.room);
        const qsizetype before = m_replyFactory.m_arrMade.size();
        EXPECT_EQ(Parse("FILE", QStringLiteral("<MFILESENDING NAME=\"a.txt\" SENT=\"5\" SIZE=\"9\" FILEKEY=\"f\" "
                                               "ROOMKEY=\"%1\" NUMBER=\"3\"/>")
                                    .arg(QLatin1String(c.room))),
                  305);
        EXPECT_EQ(m_replyFactory.m_arrMade.size(), before + (c.opens ? 1 : 0));
        IChatWindow *window = g_MainData.GetChatDlg(QLatin1String(c.room), kChatShowAsSetting, kChatFindOnly,
                                                    kChatDefaultSkin, kChatPlaceDefault);
        if (!c.calls) {
            EXPECT_EQ(window, nullptr);
            continue;
        }
        auto *fake = static_cast<FakeReplyChatWindow *>(dynamic_cast<kctest::FakeChatWindow *>(window));
        ASSERT_NE(fake, nullptr);
        EXPECT_EQ(fake->m_arrCalls, QStringList{QLatin1String(c.calls)});
        if (c.opens) {
            EXPECT_TRUE(fake->m_bMinimized); // made hidden, it goes to the taskbar
        }
    }
    EXPECT_EQ(m_replyFactory.m_arrMade.size(), made + 1);

    // An offer is the first news of a file into a closed chat: it opens the room.
    EXPECT_EQ(
        Parse("FILE", R"(<MFILEREQ NAME="b.txt" SIZE="3" FILEKEY="g" SENDER="u1" ROOMKEY="unknown" NUMBER="4"/>)"),
        302);
    ASSERT_EQ(m_replyFactory.m_arrMade.size(), made + 2);
    EXPECT_EQ(m_replyFactory.m_arrMade.last()->m_strRoomKey, "unknown");
    EXPECT_EQ(m_replyFactory.m_arrMade.last()->m_arrCalls, QStringList{"revfile|-1"});
}

using GuestReplies = ReplyFixture;

TEST_F(GuestReplies, GuestKeyOnlyInAGuestSession)
{
    kctest::ArrivalFakes arrivals;
    EXPECT_EQ(Parse("GUEST", R"(<GUESTADDRESULT KEY="g9"/>)"), 401);
    EXPECT_EQ(arrivals.guest.m_adds, QList<CGuestAdd>{CGuestAdd{"g9"}});
    EXPECT_EQ(g_MainData.m_MyInfo.m_strKey, "u0");
    g_MainData.m_bGuestMode = 1;
    EXPECT_EQ(Parse("GUEST", R"(<GUESTADDRESULT KEY="g9"/>)"), 401);
    EXPECT_EQ(g_MainData.m_MyInfo.m_strKey, "g9");
    EXPECT_EQ(Parse("GUEST", R"(<GUESTADDRESULT/>)"), 401);
    EXPECT_EQ(g_MainData.m_MyInfo.m_strKey, "");
    EXPECT_EQ(arrivals.guest.m_adds.size(), 3);
}

TEST_F(GuestReplies, ListAndRoomAnswers)
{
    kctest::ArrivalFakes arrivals;
    EXPECT_EQ(
        Parse("GUEST",
              R"(<GUESTLISTRESULT><GUESTITEM KEY="a" NAME="Ann"/><X KEY="x"/><GUESTITEM KEY="b"/></GUESTLISTRESULT>)"),
        402);
    ASSERT_EQ(arrivals.guest.m_lists.size(), 1);
    EXPECT_EQ(arrivals.guest.m_lists.first().guests, (QList<CGuestItem>{{"Ann", "a"}, {"", "b"}}));
    EXPECT_EQ(Parse("GUEST", "<GUESTLISTRESULT/>"), 402);
    ASSERT_EQ(arrivals.guest.m_lists.size(), 2);
    EXPECT_TRUE(arrivals.guest.m_lists.last().guests.isEmpty());
    EXPECT_EQ(Parse("GUEST", R"(<GUESTROOMRESULTA ROOMKEY="r5" GUESTKEY="g1" GUESTNAME="Gus" RESULT="y"/>)"), 403);
    EXPECT_EQ(arrivals.guest.m_members, (QList<CGuestRoomMember>{{false, "r5", "g1", "Gus"}}));
    EXPECT_TRUE(m_replyFactory.m_arrMade.isEmpty());
    EXPECT_EQ(Parse("GUEST", R"(<GUESTROOMRESULTA ROOMKEY="r5" GUESTKEY="g1" GUESTNAME="Gus" RESULT="Y"/>)"), 403);
    ASSERT_EQ(arrivals.guest.m_members.size(), 2);
    EXPECT_TRUE(arrivals.guest.m_members.last().accepted);
    ASSERT_EQ(m_replyFactory.m_arrMade.size(), 1);
    EXPECT_EQ(m_replyFactory.m_arrMade.first()->m_strRoomKey, "r5");
    EXPECT_EQ(Parse("GUEST", "<NOPE/>"), 0);
    EXPECT_EQ(arrivals.guest.m_adds.size() + arrivals.guest.m_guests.size(), 0);
}

} // namespace
