// What the program does with the FILE section's records: each transfer goes
// to its room's chat window, made when the room is of the talk list or for an
// offer, with a receive path confined to the sender's folder.
#include "protocol/ReplyFakes.h"

#include "protocol/Arrivals.h"
#include "shell/FileArrivals.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

using kctest::FakeReplyChatWindow;

class FileArrivalsTest : public kctest::ReplyFixture
{
protected:
    void SetUp() override
    {
        ReplyFixture::SetUp();
        m_previous = std::exchange(Arrivals().pFile, &FileArrivals());
    }
    void TearDown() override
    {
        Arrivals().pFile = m_previous;
        ReplyFixture::TearDown();
    }

private:
    IFileArrivals *m_previous = nullptr;
};

TEST_F(FileArrivalsTest, OfferOpensTheRoomMinimisedWithAConfinedPathAndDecodedName)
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

TEST_F(FileArrivalsTest, CodesAndWindowCalls)
{
    FakeReplyChatWindow *window = OpenWindow("r1");
    window->m_bVisible = true;
    const qsizetype shown = window->m_arrShow.size();
    struct Case
    {
        const char *element;
        int code;
        const char *call; // last window call, or null for none
    };
    const Case cases[] = {
        {R"(<MFILERES NAME="%41" SIZE="1" FILEKEY="f" SENDER="u0" RECVER="u1" ROOMKEY="r1" PATH="/p/a" TIME="1" NUMBER="2"/>)",
         301, "fileitem|-1|0"},
        {R"(<MFILESENDING NAME="%41" SENT="5" STATUS="s" ROOMKEY="r1"/>)", 305, "progress"},
        {R"(<MFILEFINISH FILEKEY="f" NUMBER="2" ROOMKEY="r1" RESULT="1" TIMESTAMP="9" CLOUDDISK="1"/>)", 303,
         "finish|2|1|9"},
        {R"(<MFILEFINISH FILEKEY="f" NUMBER="3" ROOMKEY="r1" RESULT="0"/>)", 303, nullptr},
        {R"(<MFILEWANT FILEKEY="g" NUMBER="2" ROOMKEY="r1" RESULT="0"/>)", 304, "want|2|g|0"},
        {R"(<MFILESAVE FILEKEY="g" NUMBER="2" ROOMKEY="r1" RESULT="1"/>)", 306, nullptr},
        {R"(<OTHER ROOMKEY="r1"/>)", 0, nullptr},
    };
    Asked(AskedAnswer::FileSave); // the save was asked for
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
TEST_F(FileArrivalsTest, SendingReportOpensOnlyARoomOfTheTalkList)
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

} // namespace
