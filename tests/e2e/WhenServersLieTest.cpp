// The real client signed in to kestrun-peer while the server lies through the
// peer's control port: answers and sending reports about files for rooms the
// user is in no room of, a file offer whose name runs to hundreds of
// thousands of characters, and a memo naming ten thousand attachments. No
// window opens for a room nobody listed, nothing is asked about it, the
// user-interface thread keeps turning, and what the windows keep stays
// bounded.
#include "LyingPeerFixture.h"

#include "shell/ProgramWiring.h"

#include "chat/ChatDlg.h"
#include "chat/ChatDlgFactory.h"
#include "chat/QChatView.h"
#include "common/StallDetector.h"
#include "contacts/ListTalkBox.h"
#include "media/DlgWisperRead.h"
#include "media/DlgWisperWrite.h"
#include "media/FileTransferFactory.h"

#include <QListWidget>
#include <QPointer>

// Named: the folder's test files are compiled a few to a unit, whose other
// files keep names of their own in their anonymous namespaces.
namespace kcserverlies {

using kclyingpeer::kAliceKey;
using kclyingpeer::kMinjunKey;
using kclyingpeer::kRoomKey;
// Room keys alice is in no room of; the server answers about files in them.
constexpr char kGhostRoomStem[] = "ghost";
constexpr int kGhostRooms = 12;
constexpr int kStepLimitMs = kctest::kHangMs;
// A received file name's length in characters: 29 s of the thread at a
// million when the cut took time with the square of the length.
constexpr int kLongNameChars = 300000;
constexpr int kLongHangulNameChars = 100000;
// The longest reduced name, in UTF-8 bytes: a file system's 255 less the
// receiver's "(9999)" and ".part".
constexpr qsizetype kMaxReducedNameBytes = 244;
// Attachments one memo names: some 5 s of the thread and 200 MB as rows.
constexpr int kManyAttachments = 10000;
// Rows a memo window lists at most, the row that counts the rest included.
constexpr int kMaxAttachmentRows = 301;

class LyingServerTest : public kclyingpeer::CLyingPeerFixture
{
protected:
    static DLG_UI::CChatDlg *RoomWindow(const QString &roomKey)
    {
        return dynamic_cast<DLG_UI::CChatDlg *>(
            g_MainData.GetChatDlg(roomKey, kChatShowAsSetting, kChatFindOnly, kChatDefaultSkin, kChatPlaceDefault));
    }

    // An offer from minjun into alice's room with him.
    bool Offer(const QString &name, int number)
    {
        return Inject(QStringLiteral("FILE"),
                      QStringLiteral("<MFILEREQ NAME=\"%1\" SIZE=\"10\" FILEKEY=\"OFFER%2\" SENDER=\"%3\" "
                                     "RECVER=\"%4|\" ROOMKEY=\"%5\" IP=\"127.0.0.1\" PORT=\"9\" "
                                     "TIME=\"1773000000000\" NUMBER=\"%2\" CLOUDDISK=\"0\"><THUMBNAIL></THUMBNAIL>"
                                     "</MFILEREQ>")
                          .arg(name)
                          .arg(number)
                          .arg(QLatin1String(kMinjunKey), QLatin1String(kAliceKey), QLatin1String(kRoomKey)));
    }

    // The box of the offer numbered so, once the room's window shows it.
    static COM_CONTROL::CHATITEM *BoxOf(int number)
    {
        COM_CONTROL::CHATITEM *item = nullptr;
        kctest::WaitFor(
            [&] {
                DLG_UI::CChatDlg *chat = RoomWindow(QLatin1String(kRoomKey));
                item = chat ? chat->ChatView()->Model().FindFile(QString::number(number)) : nullptr;
                return item != nullptr;
            },
            kStepLimitMs);
        return item;
    }

    // A memo from minjun with the attachments named, into a read window.
    DLG_UI::CDlgWisperRead *Memo(int index, int attachments)
    {
        QString files;
        for (int i = 0; i < attachments; ++i)
            files += QStringLiteral("<FILE FILEKEY=\"K%1\" SIZE=\"%1\">report %1.pdf</FILE>").arg(i);
        const qsizetype before = g_MainData.m_arrMemoReadWnds.size();
        if (!Inject(QStringLiteral("ALARM"), QStringLiteral("<MEMOREVDATA USERKEY=\"%1\" SENDTIME=\"1717373100\" "
                                                            "INDEX=\"%2\" TYPE=\"text\" MEMO=\"Numbers\">%3"
                                                            "</MEMOREVDATA>")
                                                 .arg(QLatin1String(kMinjunKey))
                                                 .arg(index)
                                                 .arg(files)))
            return nullptr;
        if (!kctest::WaitFor([&] { return g_MainData.m_arrMemoReadWnds.size() > before; }, kStepLimitMs))
            return nullptr;
        return dynamic_cast<DLG_UI::CDlgWisperRead *>(g_MainData.m_arrMemoReadWnds.last());
    }
};

// Answers about a file (sent, finished, wanted) and reports of its sending
// for room keys alice is in no room of open no window and ask nothing about
// those rooms; the same answers for her listed room still reach its window,
// which they open.
TEST_F(LyingServerTest, FileAnswersForRoomsTheUserIsNotInOpenNothing)
{
    ASSERT_EQ(RoomWindow(QLatin1String(kRoomKey)), nullptr);
    const qsizetype windows = g_MainData.m_arrChatDlgs.size();
    for (int i = 0; i < kGhostRooms; ++i) {
        const QString room = QLatin1String(kGhostRoomStem) + QString::number(i);
        const QString number = QString::number(i);
        const QString answers[] = {
            QStringLiteral("<MFILERES NAME=\"a.txt\" SIZE=\"1\" FILEKEY=\"G%1\" SENDER=\"%2\" RECVER=\"%3|\" "
                           "ROOMKEY=\"%4\" PATH=\"/etc/hostname\" TIME=\"1\" NUMBER=\"%1\"/>")
                .arg(number, QLatin1String(kAliceKey), QLatin1String(kMinjunKey), room),
            QStringLiteral("<MFILEFINISH FILEKEY=\"G%1\" NUMBER=\"%1\" ROOMKEY=\"%2\" RESULT=\"1\" TIMESTAMP=\"9\"/>")
                .arg(number, room),
            QStringLiteral("<MFILEWANT FILEKEY=\"G%1\" NUMBER=\"%1\" ROOMKEY=\"%2\" RESULT=\"1\"/>").arg(number, room),
            QStringLiteral("<MFILESENDING NAME=\"a.txt\" SENT=\"1\" STATUS=\"1\" SIZE=\"9\" FILEKEY=\"G%1\" "
                           "RECVER=\"%2|\" ROOMKEY=\"%3\" IP=\"127.0.0.1\" PORT=\"9\" TIME=\"1\" NUMBER=\"%1\" "
                           "CLOUDDISK=\"0\"><THUMBNAIL></THUMBNAIL></MFILESENDING>")
                .arg(number, QLatin1String(kMinjunKey), room),
        };
        for (const QString &answer : answers)
            ASSERT_TRUE(Inject(QStringLiteral("FILE"), answer));
    }
    // The listed room's answer comes last: once its window is there, every
    // answer before it has been read.
    ASSERT_TRUE(Inject(QStringLiteral("FILE"), QStringLiteral("<MFILEWANT FILEKEY=\"L1\" NUMBER=\"1\" ROOMKEY=\"%1\" "
                                                              "RESULT=\"0\"/>")
                                                   .arg(QLatin1String(kRoomKey))));
    ASSERT_TRUE(kctest::WaitFor([] { return RoomWindow(QLatin1String(kRoomKey)) != nullptr; }, kStepLimitMs));
    EXPECT_EQ(g_MainData.m_arrChatDlgs.size(), windows + 1);
    for (int i = 0; i < kGhostRooms; ++i)
        EXPECT_EQ(RoomWindow(QLatin1String(kGhostRoomStem) + QString::number(i)), nullptr) << i;
    // The listed room's window asks for its history; nothing is asked about the others.
    ASSERT_TRUE(kctest::WaitFor([&] { return CountReceived(QLatin1String(kAliceKey), QLatin1String(kRoomKey)) > 0; },
                                kStepLimitMs));
    EXPECT_EQ(CountReceived(QLatin1String(kAliceKey), QLatin1String(kGhostRoomStem)), 0);
}

// An offer whose name runs to hundreds of thousands of characters, ASCII or
// Hangul, is cut to what a file system takes in one walk: the thread keeps
// turning and the box shows the cut name with its extension.
TEST_F(LyingServerTest, AnOfferWithAVeryLongNameIsCutWithoutHoldingTheWindow)
{
    // The room's window opens with a plain offer first: making a window is not
    // what is measured.
    ASSERT_TRUE(Offer(QStringLiteral("plain.txt"), 1));
    ASSERT_NE(BoxOf(1), nullptr);
    const struct
    {
        const char *name;
        QString fileName;
        int number;
    } cases[] = {
        {"ASCII", QString(kLongNameChars, u'n') + QStringLiteral(".txt"), 2},
        {"Hangul", QString(kLongHangulNameChars, QChar(0xD55C)) + QStringLiteral(".txt"), 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        kctest::StallDetector stall;
        ASSERT_TRUE(Offer(c.fileName, c.number));
        const COM_CONTROL::CHATITEM *box = BoxOf(c.number);
        ASSERT_NE(box, nullptr);
        EXPECT_LT(stall.LongestMs(), kctest::kHangTurnMs) << stall.LongestTurn().toStdString();
        const QString shown = box->mFileInfo->mFileName;
        EXPECT_TRUE(shown.endsWith(QStringLiteral(".txt")));
        EXPECT_LE(shown.toUtf8().size(), kMaxReducedNameBytes);
        EXPECT_TRUE(c.fileName.startsWith(shown.chopped(4)));
    }
}

// A memo naming ten thousand attachments lists a few hundred and one row
// saying how many more there are; the window opens without holding the thread.
TEST_F(LyingServerTest, AMemoWithThousandsOfAttachmentsListsAFewHundredAndSaysHowManyMore)
{
    // The first memo window loads the skin and the notice: not what is measured.
    DLG_UI::CDlgWisperRead *first = Memo(1, 2);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->AttachmentList()->count(), 2);
    kctest::StallDetector stall;
    QPointer<DLG_UI::CDlgWisperRead> many = Memo(2, kManyAttachments);
    ASSERT_FALSE(many.isNull());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(many, kctest::kHangMs));
    many->grab();
    EXPECT_LT(stall.LongestMs(), kctest::kHangTurnMs) << stall.LongestTurn().toStdString();
    const QListWidget *list = many->AttachmentList();
    ASSERT_EQ(list->count(), kMaxAttachmentRows);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("report 0.pdf(0 B)"));
    const QListWidgetItem *more = list->item(kMaxAttachmentRows - 1);
    EXPECT_EQ(more->text(), QStringLiteral("%1 more").arg(kManyAttachments - (kMaxAttachmentRows - 1)));
    EXPECT_FALSE(more->flags() & Qt::ItemIsSelectable);
    EXPECT_FALSE(more->flags() & Qt::ItemIsEnabled);
}

} // namespace kcserverlies
