// The memo windows on the offscreen platform: the recipient strip's rows,
// scrolling and removal; the compose window's recipients, attachments, send
// paths and guards against losing text; the read window's title, receivers,
// read receipts, replies and downloads; the drop watch over real inotify.
#include "MemoArrivals.h"
#include "controls/BmpButton.h"
#include "controls/FileSizeText.h"
#include "controls/OleDataSourceEx.h"
#include "controls/OutsideHtml.h"
#include "controls/OutsideText.h"
#include "controls/QHtmlEdit.h"
#include "controls/QHtmlView.h"
#include "core/MainData.h"
#include "core/MessengerConnection.h"
#include "core/ReceivedFolder.h"
#include "core/ServerInfo.h"
#include "core/TreeCtrlItem.h"
#include "media/DlgMemoFile.h"
#include "media/DlgWisperRead.h"
#include "media/DlgWisperWrite.h"
#include "media/DropWatch.h"
#include "media/MemoDialogs.h"
#include "media/UserHair.h"
#include "platform/KnownFolders.h"
#include "protocol/ReplyWindows.h"
#include "protocol/XmlWork.h"
#include "tests/TestDirs.h"

#include "common/ChildRun.h"
#include "common/FakeConnection.h"
#include "common/HostileTexts.h"
#include "common/ProcessMemory.h"
#include "common/StallDetector.h"
#include "common/TestUtil.h"
#include "core/OutsidePicture.h"
#include "tests/common/HostileTexts.h"

#include "core/ResourcePath.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QListWidget>
#include <QMimeData>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>

#include <iterator>

using namespace DLG_UI;
using COM_CONTROL::CUserHair;

namespace {

constexpr int kMemoWindowsWaitMs = kctest::kHangMs;
const QString kShotDir = kctest::BinaryPath("/screenshots");

class CAnswers : public IMemoDialogs
{
public:
    bool AskYesNo(const QString &, QWidget *) override
    {
        ++m_nAsked;
        return m_bYes;
    }
    void Notify(const QString &text, QWidget *) override { m_notes.append(text); }
    QStringList ChooseFiles(const QString &, QWidget *) override { return {}; }
    QString ChooseSavePath(const QString &proposed, QWidget *) override
    {
        m_proposed.append(proposed);
        return m_strSave;
    }
    int m_nAsked = 0;
    bool m_bYes = false;
    QStringList m_notes;
    QStringList m_proposed;
    QString m_strSave;
};

class MemoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CMainData::Destroy();
        CMainData::Create();
        SetMessengerConnection(&m_sent);
        SetMemoDialogs(&m_answers);
        g_MainData.m_MyInfo.m_strKey = QStringLiteral("me");
        for (const auto &[key, name] : {std::pair{"a", "Alice"}, {"b", "Brian"}, {"c", "Carol"}, {"me", "Myself"}}) {
            auto node = std::make_unique<TreeCtrlItem>(QLatin1String(name));
            node->m_UserInfo.m_strKey = QLatin1String(key);
            node->m_UserInfo.m_strName = QLatin1String(name);
            g_MainData.AddUserItem(std::move(node));
        }
        g_MainData.m_strLanguage = QStringLiteral("en");
        g_MainData.LoadLanguage();
        g_ServerInfo.m_bSupportWhisperResult = 0;
        QDir().mkpath(kShotDir);
    }
    void TearDown() override
    {
        for (IMemoWriteWindow *w : QList<IMemoWriteWindow *>(g_MainData.m_arrMemoWriteWnds))
            delete dynamic_cast<QWidget *>(w);
        for (IMemoReadWindow *w : QList<IMemoReadWindow *>(g_MainData.m_arrMemoReadWnds))
            delete w;
        SetMemoDialogs(nullptr);
        SetMessengerConnection(nullptr);
    }
    TreeCtrlItem *User(const char *key) { return g_MainData.FindUserItem(QLatin1String(key)); }
    QString MakeFile(const QString &name, qint64 size)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.resize(size); // sparse: big sizes cost nothing
        return path;
    }

    kctest::CFakeConnection m_sent;
    CAnswers m_answers;
    QTemporaryDir m_dir;
};

// --- recipient strip

std::unique_ptr<CUserHair> Strip(int width, int height, const QList<int> &chipWidths)
{
    auto strip = std::make_unique<CUserHair>();
    strip->resize(width, height);
    for (int w : chipWidths) {
        strip->AddItem(QStringLiteral("x"), nullptr);
        strip->m_arrChips.back()->rcBox = QRectF(0, 0, w, 20);
    }
    return strip;
}

TEST(UserHairTest, RowsWrapByTheRowRuleAndTopsAddChipHeights)
{
    // Row width 200 - 21 = 179: 50 + 4, 104, 158 fit (158 + 50 + 4 = 212 does not).
    auto strip = Strip(200, 100, {50, 50, 50, 50, 170});
    const auto places = strip->LayoutRows(0);
    ASSERT_EQ(places.size(), 5u);
    EXPECT_EQ(places[0].left, 4);
    EXPECT_EQ(places[1].left, 58);
    EXPECT_EQ(places[2].left, 112);
    EXPECT_EQ(places[3].row, 1);
    EXPECT_EQ(places[3].left, 4);
    EXPECT_EQ(places[3].top, 28); // 4 + 20 + 4
    // 170 + 4 < 179 fits an empty row only, so it starts row 2.
    EXPECT_EQ(places[4].row, 2);
}

TEST(UserHairTest, ChipWiderThanARowStandsAloneAndPaintingEnds)
{
    auto strip = Strip(120, 60, {30, 500, 30});
    const auto places = strip->LayoutRows(0);
    EXPECT_EQ(places[1].row, 1);
    EXPECT_EQ(places[2].row, 2);
    EXPECT_FALSE(strip->grab().isNull()); // painting terminates
}

TEST(UserHairTest, ScrollMovesByWholeRowsAndStopsAtTheEnds)
{
    auto strip = Strip(200, 60, {150, 150, 150, 150});
    EXPECT_EQ(strip->GetScrollStart(), 0);
    strip->ScrollUp();
    EXPECT_EQ(strip->m_nScrollRow, 0);
    strip->ScrollDown();
    EXPECT_EQ(strip->GetScrollStart(), 1);
    strip->ScrollDown();
    strip->ScrollDown();
    EXPECT_EQ(strip->m_nScrollRow, 3);
    strip->ScrollDown(); // past the last row: nothing
    EXPECT_EQ(strip->m_nScrollRow, 3);
    // A chip added while scrolled is painted only when its row shows.
    strip->AddItem(QStringLiteral("late"), nullptr);
    strip->m_arrChips.back()->rcBox = QRectF(0, 0, 150, 20);
    strip->m_nScrollRow = 0;
    strip->grab();
    EXPECT_EQ(strip->m_arrChips.back()->nTop, 0); // never painted: rows 0..1 fill the strip
}

TEST(UserHairTest, ClickOnTheMarkRemovesUnlessAtTheMinimum)
{
    struct Case
    {
        int minItems;
        int xFromRight;
        size_t left;
    } cases[] = {{-1, 5, 1}, {-1, 20, 2}, {1, 5, 1}, {2, 5, 2}};
    for (const Case &c : cases) {
        auto strip = Strip(300, 60, {80, 80});
        strip->m_nMinItems = c.minItems;
        strip->grab();
        const auto &chip = *strip->m_arrChips[0];
        const QPoint at(int(chip.nLeft + chip.rcBox.width()) - c.xFromRight, chip.nTop + 10);
        QTest::mouseClick(strip.get(), Qt::LeftButton, {}, at);
        EXPECT_EQ(strip->m_arrChips.size(), c.left) << c.minItems << " " << c.xFromRight;
    }
}

// --- compose window

TEST_F(MemoTest, ReceiversAreReversedKeysAndDuplicatesAreIgnored)
{
    CDlgWisperWrite write;
    write.AddRecipient(QStringLiteral("Alice"), User("a"));
    write.AddRecipient(QStringLiteral("Brian"), User("b"));
    write.AddRecipient(QStringLiteral("Carol"), User("c"));
    write.AddRecipient(QStringLiteral("Alice"), User("a"));
    EXPECT_EQ(write.GetReceivers(), QStringLiteral("c,b,a,"));
}

TEST_F(MemoTest, RecipientsOutliveAReloadOfTheUserList)
{
    CDlgWisperWrite write;
    write.AddRecipient(QStringLiteral("Alice"), User("a"));
    write.AddRecipient(QStringLiteral("Brian"), User("b"));
    // A new user list deletes every node; the new ones take their memory.
    g_MainData.RemoveUserData();
    for (const char *key : {"x", "y", "a"}) {
        auto node = std::make_unique<TreeCtrlItem>(QLatin1String(key));
        node->m_UserInfo.m_strKey = QLatin1String(key);
        g_MainData.AddUserItem(std::move(node));
    }
    EXPECT_EQ(write.GetReceivers(), QStringLiteral("b,a,"));
    write.AddRecipient(QStringLiteral("Alice"), User("a"));
    EXPECT_EQ(write.GetReceivers(), QStringLiteral("b,a,"));
}

TEST_F(MemoTest, TransferPanelCancelMarkStopsTheTransfer)
{
    CDlgMemoFile panel(nullptr, nullptr);
    auto *cancel = panel.findChild<QAbstractButton *>(QString::number(IDC_MEMOFILE_CANCEL));
    ASSERT_NE(cancel, nullptr);
    EXPECT_TRUE(panel.rect().contains(cancel->geometry()));
    panel.show();
    panel.grab().save(kShotDir + QStringLiteral("/memo-transfer-panel.png"));
    cancel->click();
    EXPECT_FALSE(panel.isVisible());
    panel.m_strUrl = QStringLiteral("http://127.0.0.1:9/ngw/whisper/api/files");
    panel.AddUpload(MakeFile(QStringLiteral("a.txt"), 10), QStringLiteral("a.txt"), QStringLiteral("10"),
                    QStringLiteral("key"));
    panel.Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.GetState() == CDlgMemoFile::STATE_CANCELLED; }, kMemoWindowsWaitMs));
    EXPECT_TRUE(panel.m_arrFileKey.isEmpty());
}

TEST_F(MemoTest, DroppedPeopleAreTheDraggedKeysAndGroupsExpand)
{
    CDlgWisperWrite write;
    QMimeData data;
    COM_CONTROL::SetDraggedUserKeys(data, {QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("b")});
    write.DropData(data);
    EXPECT_EQ(write.GetReceivers(), QStringLiteral("a,b,"));
}

// A picture button without a caption names what it does in a tip, in every language.
TEST_F(MemoTest, EveryButtonOfTheComposeWindowHasACaptionOrATip)
{
    for (const char *language : {"en", "ko"}) {
        g_MainData.m_strLanguage = QLatin1String(language);
        g_MainData.LoadLanguage();
        CDlgWisperWrite write;
        // The window's own buttons (the recipient strip's arrows are the strip's).
        const QList<COM_CONTROL::CBmpButton *> buttons =
            write.ClientArea()->findChildren<COM_CONTROL::CBmpButton *>(QString(), Qt::FindDirectChildrenOnly);
        EXPECT_EQ(buttons.size(), 3);
        for (const COM_CONTROL::CBmpButton *button : buttons)
            EXPECT_FALSE(button->GetCaption().isEmpty() && button->toolTip().trimmed().isEmpty())
                << "button " << button->GetDlgCtrlID() << " language " << language;
    }
    g_MainData.m_strLanguage = QStringLiteral("en");
    g_MainData.LoadLanguage();
}

TEST_F(MemoTest, AttachmentsNeedTheirOwnRequestAndKeepTheLimits)
{
    CDlgWisperWrite write;
    const QString small = MakeFile(QStringLiteral("s.txt"), 10);
    // A path the window did not ask for is refused.
    EXPECT_FALSE(write.AddAttachment(QStringLiteral("k"), small));
    struct Case
    {
        QString path;
        BOOL added;
        const char *note;
    } cases[] = {
        {MakeFile(QStringLiteral("exact.bin"), CDlgWisperWrite::kMaxAttachmentBytes), TRUE, nullptr},
        {MakeFile(QStringLiteral("over.bin"), CDlgWisperWrite::kMaxAttachmentBytes + 1), FALSE, "MEMO_FILESIZE"},
        {m_dir.path(), FALSE, nullptr},
        {m_dir.filePath(QStringLiteral("missing")), FALSE, nullptr},
    };
    for (const Case &c : cases) {
        m_answers.m_notes.clear();
        write.RequestAttachmentKey(c.path);
        EXPECT_EQ(write.AddAttachment(QStringLiteral("k"), c.path), c.added) << c.path.toStdString();
        EXPECT_EQ(m_answers.m_notes.size(), c.note ? 1 : 0);
    }
    for (int i = 0; i < 4; ++i) {
        const QString path = MakeFile(QStringLiteral("f%1").arg(i), 1);
        write.RequestAttachmentKey(path);
        EXPECT_TRUE(write.AddAttachment(QStringLiteral("k"), path));
    }
    const QString sixth = MakeFile(QStringLiteral("sixth"), 1);
    write.RequestAttachmentKey(sixth);
    EXPECT_FALSE(write.AddAttachment(QStringLiteral("k"), sixth));
    EXPECT_EQ(write.AttachmentList()->count(), 5);
    EXPECT_EQ(m_sent.Count(QStringLiteral("KIND=\"23\"")), 9);
    EXPECT_EQ(m_sent.Count(QStringLiteral("PARAMETER=\"") + write.GetIdentity() + u'"'), 9);
}

TEST_F(MemoTest, SendWithoutAttachmentsGoesAtOnceAndClosesOrWaitsForTheResult)
{
    for (int result : {0, 1}) {
        g_ServerInfo.m_bSupportWhisperResult = result;
        m_sent.m_sent.clear();
        auto *write = new CDlgWisperWrite();
        write->AddRecipient(QStringLiteral("Alice"), User("a"));
        write->Editor()->setPlainText(QStringLiteral("hello"));
        write->OnSend();
        ASSERT_EQ(m_sent.Count(QStringLiteral("<MEMOSENDDATA ")), 1);
        EXPECT_EQ(m_sent.Count(QStringLiteral("<FILE ")), 0);
        EXPECT_EQ(m_sent.Count(QStringLiteral("CLIENTKEY=\"") + write->GetClientKey() + u'"'), 1);
        EXPECT_EQ(g_MainData.m_arrMemoWriteWnds.contains(write), result == 1);
        if (result == 1)
            delete write;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(MemoTest, RefusedSendsKeepTheWindowAndSaySo)
{
    CDlgWisperWrite write;
    write.OnSend(); // no recipient
    write.AddRecipient(QStringLiteral("Alice"), User("a"));
    write.OnSend(); // no text
    write.Editor()->setPlainText(QStringLiteral("hello"));
    m_sent.m_bConnected = FALSE;
    write.OnSend(); // no connection
    EXPECT_EQ(m_answers.m_notes.size(), 3);
    EXPECT_TRUE(m_sent.m_sent.isEmpty());
    EXPECT_TRUE(g_MainData.m_arrMemoWriteWnds.contains(&write));
}

TEST_F(MemoTest, WindowsOfOneSecondGetTheirOwnClientKeys)
{
    CDlgWisperWrite first;
    CDlgWisperWrite second;
    EXPECT_NE(first.GetClientKey(), second.GetClientKey());
    EXPECT_NE(first.GetIdentity(), second.GetIdentity());
}

TEST_F(MemoTest, EscapeAsksBeforeDroppingTextAndDeleteInTheEditorKeepsAttachments)
{
    auto *write = new CDlgWisperWrite();
    write->show();
    const QString path = MakeFile(QStringLiteral("keep.txt"), 3);
    write->RequestAttachmentKey(path);
    ASSERT_TRUE(write->AddAttachment(QStringLiteral("k"), path));
    write->AttachmentList()->item(0)->setSelected(true);
    write->Editor()->setPlainText(QStringLiteral("draft"));
    QTest::keyClick(write->Editor(), Qt::Key_Delete);
    EXPECT_EQ(write->AttachmentList()->count(), 1);
    QTest::keyClick(write, Qt::Key_Escape);
    EXPECT_EQ(m_answers.m_nAsked, 1);
    EXPECT_TRUE(g_MainData.m_arrMemoWriteWnds.contains(write));
    m_answers.m_bYes = true;
    write->OnCancel();
    EXPECT_FALSE(g_MainData.m_arrMemoWriteWnds.contains(write));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(MemoTest, ConfirmationClosesTheWindowThatSent)
{
    g_ServerInfo.m_bSupportWhisperResult = 1;
    auto *first = new CDlgWisperWrite();
    auto *second = new CDlgWisperWrite();
    kctest::MemoArrivals memos;
    CXmlWork xml;
    xml.ParseReceived(
        QStringLiteral("<XML><VER>20150915</VER><ALARM><MEMOSENDDATARESULT CLIENTKEY=\"%1\" RESULT=\"1\"/>"
                       "</ALARM></XML>")
            .arg(second->GetClientKey()));
    EXPECT_TRUE(g_MainData.m_arrMemoWriteWnds.contains(first));
    EXPECT_FALSE(g_MainData.m_arrMemoWriteWnds.contains(second));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete first;
}

// --- read window

MEMOINFO Memo(const QStringList &files = {})
{
    MEMOINFO memo;
    memo.m_strSenderKey = QStringLiteral("a");
    memo.m_strSendTime = QStringLiteral("1717372800");
    memo.m_strIndex = QStringLiteral("77");
    memo.m_strMemo = QStringLiteral("<br>  <br>First line &amp; more<br>second");
    memo.m_arrCcKeys = {QStringLiteral("b"), QStringLiteral("x"), QStringLiteral("me")};
    for (const QString &name : files) {
        memo.m_arrFileNames.append(name);
        memo.m_arrFileKeys.append(QStringLiteral("K_") + name);
        memo.m_arrFileSizes.append(QStringLiteral("12"));
    }
    return memo;
}

TEST_F(MemoTest, TitleShowsLocalSendTimeForSecondsAndIsoText)
{
    const QString local =
        QDateTime::fromSecsSinceEpoch(1717372800).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    for (const char *time : {"1717372800", "2024-06-03T00:00:00"})
        EXPECT_TRUE(CDlgWisperRead::MakeTitle(QLatin1String(time)).endsWith(QStringLiteral("] ") + local)) << time;
}

TEST_F(MemoTest, ReadWindowShowsSenderReceiversAndFirstLine)
{
    CDlgWisperRead read(Memo({QStringLiteral("report.pdf")}));
    read.show();
    EXPECT_EQ(read.SenderText(), QStringLiteral("Alice"));
    EXPECT_EQ(read.ReceiversText(), QStringLiteral("Myself,Brian"));
    MEMOINFO toOne = Memo();
    toOne.m_arrCcKeys = {QStringLiteral("b")};
    EXPECT_EQ(CDlgWisperRead(toOne).ReceiversText(), QStringLiteral("Brian"));
    EXPECT_EQ(CDlgWisperRead::GetFirstBodyLine(Memo().m_strMemo), QStringLiteral("First line & more"));
    EXPECT_EQ(read.AttachmentList()->item(0)->text(), QStringLiteral("report.pdf(12 B)"));
    EXPECT_FALSE(read.DropMarker().isEmpty());
    read.resize(460, 520);
    read.grab().save(kShotDir + QStringLiteral("/memo-read.png"));
}

// A phone's photo of 12 megapixels in a memo shows smaller, read at a half
// by the picture gate on its worker within the memory a memo's picture may
// take, and the window opens without waiting for it.
TEST_F(MemoTest, APhonesPhotoInAMemoShowsSmaller)
{
#if defined(__SANITIZE_ADDRESS__)
    constexpr qint64 kMaxGrowthKb = 1024 * 1024;
#else
    constexpr qint64 kMaxGrowthKb = 200 * 1024;
#endif
    const QString folder = ReceivedFilesFolder();
    QDir().mkpath(folder);
    const QString photo = QDir(folder).filePath(QStringLiteral("team-photo.jpg"));
    {
        QFile file(photo);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kctest::TwelveMegapixelPhoto());
    }
    const QUrl name = QUrl::fromLocalFile(photo);
    MEMOINFO memo = Memo();
    memo.m_strMemo = QStringLiteral("<p>Our team at the fair</p><img src=\"%1\">").arg(name.toString());
    kctest::ResetPeakResident();
    const qint64 startKb = kctest::StatusKb("VmRSS:");
    kctest::StallDetector stall;
    CDlgWisperRead read(memo);
    read.resize(640, 520);
    read.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&read));
    read.grab();
    ASSERT_TRUE(kctest::WaitFor([] { return OutsidePicturesPending() == 0; }));
    read.grab();
    EXPECT_LT(stall.LongestMs(), kctest::kHangTurnMs) << stall.LongestTurn().toStdString();
    EXPECT_LT(kctest::PeakResidentKb() - startKb, kMaxGrowthKb);
    const auto *view = read.findChild<COM_CONTROL::CQHtmlView *>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->document()->resource(QTextDocument::ImageResource, name).value<QPixmap>().size(),
              QSize(2000, 1500));
    EXPECT_GE(view->document()->size().width(), 2000);
    QFile::remove(photo);
}

// A memo whose body asks the layout for a length past its range, or for a
// grid of millions of cells, shows at once and the window keeps answering.
// Such bodies held the window for good once: the test runs in a child
// process it can end.
TEST_F(MemoTest, HostileBodiesShowWithoutHoldingTheWindow)
{
    constexpr int kChildLimitMs = 120000;
    if (!kctest::IsChildRun()) {
        kctest::RunCurrentTestInChild(kChildLimitMs);
        return;
    }
    QString wide = QStringLiteral("<p>Quarterly numbers</p><table><tr>");
    for (int i = 0; i < 300; ++i)
        wide += QStringLiteral("<td colspan=64>x</td>");
    for (int i = 0; i < 300; ++i)
        wide += QStringLiteral("<tr>");
    const QString bodies[] = {
        QStringLiteral("<p>Quarterly numbers</p><table cellpadding=2000000000><tr><td>x</td></tr></table>"),
        QStringLiteral("<p>Quarterly numbers</p><table><tr><td style=\"padding:2000000000px\">x</td></tr></table>"),
        QStringLiteral("<p>Quarterly numbers</p><table cellspacing=2000000000><tr><td>x</td></tr></table>"),
        QStringLiteral("<p>Quarterly numbers</p><table style=\"margin:2000000000px\"><tr><td>x</td></tr></table>"),
        wide + QStringLiteral("</table>"),
    };
    kctest::StallDetector stall;
    for (const QString &body : bodies) {
        SCOPED_TRACE(body.left(100).toStdString());
        MEMOINFO memo = Memo();
        memo.m_strMemo = body;
        stall.Reset();
        CDlgWisperRead read(memo);
        read.resize(640, 520);
        read.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&read, kctest::kHangMs));
        read.grab();
        QTest::qWait(20);
        EXPECT_LT(stall.LongestMs(), kctest::kHangTurnMs) << stall.LongestTurn().toStdString();
        const auto *view = read.findChild<COM_CONTROL::CQHtmlView *>();
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(view->toPlainText().contains(QLatin1String("Quarterly numbers")));
        EXPECT_EQ(CDlgWisperRead::GetFirstBodyLine(body), QStringLiteral("Quarterly numbers"));
    }
}

// Characters of the page laid out so far.
qsizetype LaidOutChars(const QTextDocument &page)
{
    qsizetype laidOut = 0;
    for (QTextBlock block = page.begin(); block.isValid(); block = block.next()) {
        if (block.layout()->lineCount() > 0)
            laidOut += block.length();
    }
    return laidOut;
}

// The text without its line ends: what a view holds of it whatever lines it
// was laid out in.
QString WithoutLineEnds(QString text)
{
    return text.remove(u'\n');
}

// A long body from outside shows its start at once and the rest over later
// turns, none of them holding the window; the turn that shows it lays out a
// few screens of it at most, however long its paragraphs. Scrolled to the
// end, its end is laid out and in view, and the view holds the body's text
// whole and copies it line for line as the engine reads the body on its own,
// with the line that says so under a body shown in part.
TEST_F(MemoTest, LongBodiesShowTheirStartAtOnceAndTheirEndInLaterTurns)
{
    // A few screens of the window's view; a paragraph of 128K characters
    // laid out whole held the turn that showed it for 50 to 75 ms.
    constexpr qsizetype kMaxCharsLaidOutAtShow = 32 * 1024;
    const QString cutNote = g_MainData.GetLangText(QStringLiteral("BIGMESSAGE_CUT"));
    for (const kctest::CHostileText &hostile : kctest::HostileTexts()) {
        SCOPED_TRACE(hostile.what);
        MEMOINFO memo = Memo();
        memo.m_strMemo = hostile.text;
        kctest::StallDetector stall;
        CDlgWisperRead read(memo);
        read.resize(640, 520);
        read.show();
        read.grab();
        auto *view = read.findChild<COM_CONTROL::CQHtmlView *>();
        ASSERT_NE(view, nullptr);
        QTextDocument *page = view->document();
        EXPECT_GT(page->firstBlock().layout()->lineCount(), 0) << "the start shows at once";
        EXPECT_LE(LaidOutChars(*page), kMaxCharsLaidOutAtShow) << "laid out in the turn that shows it";
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&read, kctest::kHangMs));
        // Laid out to its end, and the scroll bar's range told so (the view
        // guesses the height from the share laid out until then).
        QScrollBar *bar = view->verticalScrollBar();
        ASSERT_TRUE(kctest::WaitFor([page, bar, view] {
            return page->lastBlock().layout()->lineCount() > 0
                   && qAbs(bar->maximum() - std::max(0.0, page->size().height() - view->viewport()->height())) <= 1;
        }));
        EXPECT_LT(stall.LongestMs(), kctest::kHangTurnMs) << stall.LongestTurn().toStdString();

        bar->setValue(bar->maximum());
        read.grab();
        const QRectF end = page->documentLayout()->blockBoundingRect(page->lastBlock());
        const QRectF shown(0, bar->value(), view->viewport()->width(), view->viewport()->height());
        EXPECT_TRUE(shown.intersects(end)) << end.y() << " not within " << shown.y() << "+" << shown.height();

        bool cut = false;
        QString body = COM_CONTROL::ReduceOutsideHtml(hostile.text, COM_CONTROL::EOutsideNewlines::AsLineBreaks, &cut);
        EXPECT_EQ(cut, hostile.text.size() > COM_CONTROL::kMaxOutsideHtmlChars || hostile.text.startsWith(u"<pre>"));
        if (cut)
            CXmlWork::MarkBodyCut(body, true);
        COM_CONTROL::COutsideTextDocument alone;
        alone.setHtml(body);
        const QString text = alone.toPlainText();
        EXPECT_EQ(text.endsWith(cutNote), cut);
        EXPECT_TRUE(WithoutLineEnds(view->toPlainText()) == WithoutLineEnds(text));
        view->selectAll();
        view->copy();
        EXPECT_TRUE(QGuiApplication::clipboard()->text() == COM_CONTROL::WithoutOutsideWordBreaks(text));
    }
}

// --- hostile bodies and pictures, one child process each

// A picture file written once into a folder the view reads pictures from.
QString PictureFile(const QString &name, const QSize &size)
{
    const QString folder = ReceivedFilesFolder();
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(name);
    if (!QFile::exists(path)) {
        QImage picture(size, QImage::Format_Mono);
        picture.fill(0);
        picture.save(path, "PNG");
    }
    return path;
}

// Text in the last column of a table of 64: a few pixels wide, the engine
// lays it out a character a line.
QString InNarrowCell(const QString &text)
{
    return QStringLiteral("<table><tr>") + QStringLiteral("<td>x</td>").repeated(63) + QStringLiteral("<td>") + text
           + QStringLiteral("</td></tr></table>");
}

constexpr char kHeading[] = "Quarterly numbers";

struct CHostileMemo
{
    const char *name;
    QString (*body)();
};

// Bodies and pictures a colleague's client or a lying server may send: each
// held the read window from seconds to for good, or took hundreds of megabytes.
const CHostileMemo kHostileMemos[] = {
    {"TallPictures",
     [] {
         const QString tall = PictureFile(QStringLiteral("tall.png"), QSize(1, 1000000));
         return QStringLiteral("<p>%1</p>").arg(QLatin1String(kHeading))
                + QStringLiteral("<p><img src=\"%1\"></p>").arg(tall).repeated(9);
     }},
    {"TallPictureGivenAWidth",
     [] {
         const QString tall = PictureFile(QStringLiteral("tall.png"), QSize(1, 1000000));
         return QStringLiteral("<p>%1</p><img src=\"%2\" width=\"2048\">").arg(QLatin1String(kHeading), tall);
     }},
    {"WidePicturesOnOneLine",
     [] {
         const QString wide = PictureFile(QStringLiteral("wide.png"), QSize(1000000, 1));
         return QStringLiteral("<p>%1</p><p style=\"white-space: nowrap\">").arg(QLatin1String(kHeading))
                + QStringLiteral("<img src=\"%1\">").arg(wide).repeated(9) + QStringLiteral("</p>");
     }},
    {"LessThanSignsInANarrowCell",
     [] { return QStringLiteral("<p>%1</p>").arg(QLatin1String(kHeading)) + InNarrowCell(QString(30000, u'<')); }},
    {"MoreLessThanSignsInANarrowCell",
     [] { return QStringLiteral("<p>%1</p>").arg(QLatin1String(kHeading)) + InNarrowCell(QString(60000, u'<')); }},
    {"NarrowNoBreakSpacesUnderPreWrap",
     [] {
         return QStringLiteral("<p>%1</p>").arg(QLatin1String(kHeading))
                + InNarrowCell(QStringLiteral("<span style=\"white-space: pre-wrap\">") + QString(60000, u'\u202F')
                               + QStringLiteral("</span>"));
     }},
    {"FigureSpacesUnderPreWrap",
     [] {
         return QStringLiteral("<p>%1</p>").arg(QLatin1String(kHeading))
                + InNarrowCell(QStringLiteral("<span style=\"white-space: pre-wrap\">")
                               + QStringLiteral("7\u2007").repeated(30000) + QStringLiteral("</span>"));
     }},
    // A plain memo's body as it arrives: escaped, its lines still apart.
    {"ManyNewlinesInAPlainMemo",
     [] { return QLatin1String(kHeading) + QString(130000, u'\n') + QStringLiteral("end"); }},
    {"ManyMarksOnOneLetter",
     [] { return QStringLiteral("<p>%1</p>a").arg(QLatin1String(kHeading)) + QString(120000, u'\u0301'); }},
    // A log pasted into a memo: the engine makes each line a paragraph.
    {"ManyLinesInAPreformattedBlock",
     [] {
         return QStringLiteral("<p>%1</p><pre>").arg(QLatin1String(kHeading)) + QStringLiteral("7\n").repeated(64000)
                + QStringLiteral("</pre>");
     }},
};

// The longest stretch of a block of the document in which the layout engine
// finds no place to break a line (it looks for them as the boundary finder
// does).
qsizetype LongestUnbrokenRun(const QTextDocument &doc)
{
    qsizetype longest = 0;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        const QString text = block.text();
        QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
        qsizetype from = 0;
        for (qsizetype at = breaks.toNextBoundary(); at >= 0; at = breaks.toNextBoundary()) {
            longest = std::max(longest, at - from);
            from = at;
        }
    }
    return longest;
}

class MemoHostileTest : public MemoTest, public ::testing::WithParamInterface<CHostileMemo>
{};

// The window shows each at once, answers a resize at once, keeps the body's
// text and stays within its memory. Such bodies held the window for good
// once: each runs in a child process the test can end.
TEST_P(MemoHostileTest, ShowsWithoutHoldingTheWindow)
{
    constexpr int kChildLimitMs = 120000;
    if (!kctest::IsChildRun()) {
        kctest::RunCurrentTestInChild(kChildLimitMs);
        return;
    }
    // The address sanitizer pads every block and keeps freed ones in its
    // quarantine (256 MB by default): its figure is not the plain build's.
#if defined(__SANITIZE_ADDRESS__)
    constexpr qint64 kMaxGrowthKb = 1024 * 1024;
#else
    constexpr qint64 kMaxGrowthKb = 200 * 1024;
#endif
    MEMOINFO memo = Memo();
    memo.m_strMemo = GetParam().body();
    const qint64 startKb = kctest::PeakResidentKb();
    kctest::StallDetector stall;
    CDlgWisperRead read(memo);
    read.resize(640, 520);
    read.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&read));
    read.grab();
    QTest::qWait(20);
    EXPECT_LT(stall.LongestMs(), kctest::kHangTurnMs) << stall.LongestTurn().toStdString();
    stall.Reset();
    read.resize(560, 480);
    read.grab();
    QTest::qWait(20);
    EXPECT_LT(stall.LongestMs(), kctest::kHangTurnMs) << "resized: " << stall.LongestTurn().toStdString();
    EXPECT_LT(kctest::PeakResidentKb() - startKb, kMaxGrowthKb);
    const auto *view = read.findChild<COM_CONTROL::CQHtmlView *>();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->toPlainText().contains(QLatin1String(kHeading)));
    // What the engine was given is within the reduction's bounds: its lines
    // (the line under a body shown in part, and the blank one above it,
    // aside), and its longest run without a place to break a line (an
    // invisible break goes in before a run grows past its bound, and then
    // only a letter's marks may lengthen it).
    QString body = view->toPlainText();
    const QString cutLine = QStringLiteral("\n\n") + g_MainData.GetLangText(QStringLiteral("BIGMESSAGE_CUT"));
    if (body.endsWith(cutLine))
        body.chop(cutLine.size());
    EXPECT_LE(body.count(u'\n'), COM_CONTROL::kMaxOutsideHtmlTags);
    EXPECT_LE(LongestUnbrokenRun(*view->document()),
              COM_CONTROL::kMaxOutsideWordChars + COM_CONTROL::kMaxOutsideClusterChars);
    const QSizeF laidOut = view->document()->size();
    EXPECT_TRUE(laidOut.width() > 0 && laidOut.width() < COM_CONTROL::kOutsideLayoutRangePx) << laidOut.width();
    EXPECT_TRUE(laidOut.height() > 0 && laidOut.height() < COM_CONTROL::kOutsideLayoutRangePx) << laidOut.height();
}

INSTANTIATE_TEST_SUITE_P(Bodies, MemoHostileTest, ::testing::ValuesIn(kHostileMemos),
                         [](const ::testing::TestParamInfo<CHostileMemo> &info) { return info.param.name; });

// The invisible breaks the view puts into a long run of text stay in the
// view (and in the compose window's quote): a copy of the body or the quote,
// and a reply, carry the text as the sender wrote it.
TEST_F(MemoTest, BreaksOfTheViewLeaveItNeitherByCopyNorByReply)
{
    const QString link = QStringLiteral("https://intranet.example.com/s/")
                         + QStringLiteral("Q3r7x").repeated(26); // a share token of 130 characters
    const QChar invisibleBreak(0x200B);
    MEMOINFO memo = Memo();
    memo.m_strMemo = QStringLiteral("<p>The report: ") + link + QStringLiteral("</p>");
    auto *read = new CDlgWisperRead(memo);
    read->show();
    auto *view = read->findChild<COM_CONTROL::CQHtmlView *>();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->toPlainText().contains(invisibleBreak)) << "the view breaks the run";
    view->selectAll();
    view->copy();
    const QMimeData *copied = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(copied, nullptr);
    EXPECT_TRUE(copied->text().contains(link));
    EXPECT_FALSE(copied->text().contains(invisibleBreak));
    EXPECT_FALSE(copied->html().contains(invisibleBreak));

    read->OnReply();
    ASSERT_FALSE(g_MainData.m_arrMemoWriteWnds.isEmpty());
    auto *write = dynamic_cast<CDlgWisperWrite *>(g_MainData.m_arrMemoWriteWnds.last());
    ASSERT_TRUE(QTest::qWaitFor([write] { return write->Editor()->toPlainText().contains(u"The report"); },
                                kMemoWindowsWaitMs));
    write->Editor()->selectAll();
    write->Editor()->copy();
    EXPECT_TRUE(QGuiApplication::clipboard()->text().contains(link));
    EXPECT_FALSE(QGuiApplication::clipboard()->mimeData()->html().contains(invisibleBreak));
    m_sent.m_sent.clear();
    write->OnSend();
    ASSERT_EQ(m_sent.Count(QStringLiteral("<MEMOSENDDATA ")), 1);
    EXPECT_EQ(m_sent.Count(link), 1);
    EXPECT_EQ(m_sent.Count(invisibleBreak), 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A zero-width space is text like any other character: one the sender wrote
// stays in the read view's copy and in a reply's quote, and one the user
// types into the reply is sent with it. Only the breaks the view put into a
// run too long to lay out without one are left out of what is sent.
TEST_F(MemoTest, ZeroWidthSpacesTheUsersWroteAreSentAndTheViewsBreaksAreNot)
{
    const QString link =
        QStringLiteral("https://intranet.example.com/s/") + QStringLiteral("Q3r7x").repeated(26); // broken by the view
    const QString senders = QStringLiteral("Kim\u200BLee");
    const QString typed = QStringLiteral("Thanks\u200Bagain");
    MEMOINFO memo = Memo();
    memo.m_strMemo =
        QStringLiteral("<p>The report: ") + link + QStringLiteral("</p><p>") + senders + QStringLiteral("</p>");
    auto *read = new CDlgWisperRead(memo);
    read->show();
    auto *view = read->findChild<COM_CONTROL::CQHtmlView *>();
    ASSERT_NE(view, nullptr);
    ASSERT_FALSE(view->toPlainText().contains(link)) << "the view breaks the run";
    view->selectAll();
    view->copy();
    EXPECT_TRUE(QGuiApplication::clipboard()->text().contains(link));
    EXPECT_TRUE(QGuiApplication::clipboard()->text().contains(senders));

    read->OnReply();
    ASSERT_FALSE(g_MainData.m_arrMemoWriteWnds.isEmpty());
    auto *write = dynamic_cast<CDlgWisperWrite *>(g_MainData.m_arrMemoWriteWnds.last());
    ASSERT_TRUE(QTest::qWaitFor([write] { return write->Editor()->toPlainText().contains(u"The report"); },
                                kMemoWindowsWaitMs));
    // Typed at the caret (the start, above the quote), as an input method commits it.
    QInputMethodEvent input;
    input.setCommitString(typed);
    QApplication::sendEvent(write->Editor(), &input);
    ASSERT_TRUE(write->Editor()->toPlainText().startsWith(typed));
    m_sent.m_sent.clear();
    write->OnSend();
    const QStringList sent = m_sent.Sent(QStringLiteral("MEMOSENDDATA"));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent[0].contains(typed));
    EXPECT_TRUE(sent[0].contains(senders));
    EXPECT_TRUE(sent[0].contains(link));
    EXPECT_EQ(sent[0].count(QChar(0x200B)), 2) << "the user's and the sender's, no more";
    EXPECT_EQ(sent[0].count(QChar(0x2060)), 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Sizes read as the chat window's file boxes show them, in both memo windows;
// a size that is no count of bytes stays as the server sent it.
TEST_F(MemoTest, AttachmentRowsShowSizesAsFileBoxesDo)
{
    const struct
    {
        const char *name, *bytes, *row;
    } rows[] = {{"big.iso", "3500000", "big.iso(3.3 MB)"},
                {"note.txt", "900", "note.txt(900 B)"},
                {"half.bin", "524288", "half.bin(512 KB)"},
                {"odd.dat", "unknown", "odd.dat(unknown)"}};
    MEMOINFO memo = Memo();
    for (const auto &row : rows) {
        memo.m_arrFileNames.append(QLatin1String(row.name));
        memo.m_arrFileKeys.append(QStringLiteral("K_") + QLatin1String(row.name));
        memo.m_arrFileSizes.append(QLatin1String(row.bytes));
    }
    CDlgWisperRead read(memo);
    read.show();
    ASSERT_EQ(read.AttachmentList()->count(), int(std::size(rows)));
    for (int i = 0; i < int(std::size(rows)); ++i) {
        EXPECT_EQ(read.AttachmentList()->item(i)->text(), QLatin1String(rows[i].row));
        EXPECT_EQ(read.AttachmentList()->item(i)->text(),
                  QLatin1String(rows[i].name) + u'(' + COM_CONTROL::FileSizeText(QLatin1String(rows[i].bytes)) + u')');
    }

    CDlgWisperWrite write;
    const QString big = MakeFile(QStringLiteral("big.iso"), 3500000);
    write.RequestAttachmentKey(big);
    ASSERT_TRUE(write.AddAttachment(QStringLiteral("k"), big));
    ASSERT_EQ(write.AttachmentList()->count(), 1);
    EXPECT_EQ(write.AttachmentList()->item(0)->text(), QStringLiteral("big.iso(3.3 MB)"));
}

// Opens each received memo in the real read window, as the owner window does.
class CMemoReadOpener : public IReplyHost
{
public:
    CMemoReadOpener() { SetReplyHost(this); }
    ~CMemoReadOpener() override
    {
        SetReplyHost(nullptr);
        qDeleteAll(m_windows);
    }
    CMemoReadOpener(const CMemoReadOpener &) = delete;
    CMemoReadOpener &operator=(const CMemoReadOpener &) = delete;

    void AppendTalkItem(CListTalkBoxItem *) override {}
    void RebuildTalkList(int) override {}
    void InvalidateTalkList() override {}
    QString GetRoomListStamp() const override { return {}; }
    void SetRoomListStamp(const QString &) override {}
    QString LoadUserPhoto(const QString &, TreeCtrlItem *) override { return {}; }
    void InsertTreeItem(TreeCtrlItem *, TreeCtrlItem *) override {}
    void DeleteTreeItem(TreeCtrlItem *) override {}
    void InvalidateTree() override {}
    void KillLiveTimer() override {}
    void OpenMemoRead(const MEMOINFO &memo, int) override
    {
        auto *window = new CDlgWisperRead(memo);
        window->resize(640, 520);
        window->ShowWindow(SW_SHOW);
        m_windows.append(window);
    }
    void ShowMessageBox(const QString &) override {}

    QList<CDlgWisperRead *> m_windows;
};

struct CHostileMemoLines
{
    QString what;
    QString sender; // the sender's name in the organisation
    qsizetype cc;   // receivers named, each the sender
    QString size;   // the attachment's SIZE
};

// Sender names and attachment sizes of every hostile text, and long receiver
// lists of a name of many marks: each held the read window for seconds.
QVector<CHostileMemoLines> HostileMemoLines()
{
    constexpr int kMarks = 120000;
    QVector<CHostileMemoLines> rows;
    for (const kctest::CHostileText &hostile : kctest::HostileTexts()) {
        rows.append({QStringLiteral("sender: ") + QLatin1String(hostile.what), hostile.text, 1, QStringLiteral("12")});
        rows.append({QStringLiteral("size: ") + QLatin1String(hostile.what), QStringLiteral("Alice"), 1, hostile.text});
    }
    const QString marked = QStringLiteral("a") + QString(kMarks, QChar(0x0301));
    for (const kctest::CHostileCount &list : kctest::HostileReceiverCounts())
        rows.append({QLatin1String(list.what) + QStringLiteral(" of a name of 120,000 marks"), marked, list.count,
                     QStringLiteral("12")});
    return rows;
}

// The memo read window from the received document: its sender line,
// receivers line and attachment rows hold no more than a line shows, say how
// many receivers they leave out, and the window shows at once.
TEST_F(MemoTest, HostileSendersReceiversAndSizesShowBounded)
{
    constexpr qint64 kMaxStallMs = kctest::kHangTurnMs;
    // The address sanitizer pads every block and keeps freed ones in its
    // quarantine (256 MB by default): its figure is not the plain build's.
#if defined(__SANITIZE_ADDRESS__)
    constexpr qint64 kMaxGrowthKb = 1024 * 1024;
#else
    constexpr qint64 kMaxGrowthKb = 200 * 1024;
#endif
    TreeCtrlItem *sender = User("a");
    int index = 0;
    for (const CHostileMemoLines &row : HostileMemoLines()) {
        SCOPED_TRACE(row.what.toStdString());
        sender->m_UserInfo.m_strName = row.sender;
        QString doc = QStringLiteral(R"(<XML><VER>20150915</VER><ALARM><MEMOREVDATA USERKEY="a" SENDTIME="1717373100" )"
                                     R"(INDEX="%1" TYPE="text" MEMO="Quarterly numbers">)"
                                     R"(<FILE FILEKEY="k1" SIZE="%2">report.pdf</FILE>)")
                          .arg(++index)
                          .arg(row.size.toHtmlEscaped());
        doc += QStringLiteral(R"(<CC USERKEY="a"/>)").repeated(row.cc);
        doc += QStringLiteral("</MEMOREVDATA></ALARM></XML>");
        kctest::MemoArrivals memos;
        CMemoReadOpener opener;
        kctest::ResetPeakResident();
        const qint64 startKb = kctest::PeakResidentKb();
        kctest::StallDetector stall;
        CXmlWork().ParseReceived(doc);
        ASSERT_EQ(opener.m_windows.size(), 1);
        CDlgWisperRead *read = opener.m_windows.first();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(read, kctest::kHangMs));
        read->grab();
        EXPECT_LT(stall.LongestMs(), kMaxStallMs) << stall.LongestTurn().toStdString();
        EXPECT_LT(kctest::PeakResidentKb() - startKb, kMaxGrowthKb);

        EXPECT_LE(read->SenderText().size(), COM_CONTROL::kMaxOutsideFieldUnits);
        EXPECT_TRUE(read->SenderText().startsWith(row.sender.left(1)));
        const QString receivers = read->ReceiversText();
        EXPECT_LE(receivers.size(), COM_CONTROL::kMaxOutsideFieldUnits + 32);
        if (row.cc > 1) {
            // The names shown and the count of those left out make every receiver.
            const QRegularExpressionMatch counted =
                QRegularExpression(QStringLiteral("^(.+) (\\d+) more$"), QRegularExpression::DotMatchesEverythingOption)
                    .match(receivers);
            ASSERT_TRUE(counted.hasMatch()) << receivers.right(40).toStdString();
            EXPECT_EQ(counted.captured(1).split(u',').size() + counted.captured(2).toLongLong(), row.cc);
        }
        ASSERT_EQ(read->AttachmentList()->count(), 1);
        const QString attachment = read->AttachmentList()->item(0)->text();
        EXPECT_TRUE(attachment.startsWith(QStringLiteral("report.pdf(")));
        EXPECT_LE(attachment.size(), 64);
    }
}

TEST_F(MemoTest, AttachmentsShowTheIconOfTheirFileType)
{
    const QStringList names = {QStringLiteral("report.pdf"), QStringLiteral("notes.TXT"), QStringLiteral("README"),
                               QStringLiteral("data.nosuchtype")};
    CDlgWisperRead read(Memo(names));
    read.show();
    const auto image = [](const QIcon &icon) { return icon.pixmap(QSize(16, 16)).toImage(); };
    ASSERT_EQ(read.AttachmentList()->count(), names.size());
    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ(image(read.AttachmentList()->item(i)->icon()), image(QIcon(COM_CONTROL::FileTypeIconPath(names[i]))))
            << names[i].toStdString();
    EXPECT_NE(image(read.AttachmentList()->item(0)->icon()), image(read.AttachmentList()->item(1)->icon()));
    EXPECT_EQ(COM_CONTROL::FileTypeIconPath(names[2]), COM_CONTROL::FileTypeIconPath(names[3]));
    EXPECT_TRUE(COM_CONTROL::FileTypeIconPath(names[0]).endsWith(QStringLiteral("/ext/pdf.png")));
    EXPECT_TRUE(COM_CONTROL::FileTypeIconPath(names[1]).endsWith(QStringLiteral("/ext/txt.png")));
}

TEST_F(MemoTest, KeysAndPressesActOnlyOnTheirOwnWindow)
{
    // Ctrl+S in one compose window sends that window's memo, never another's, on the press.
    auto *first = new CDlgWisperWrite();
    auto *second = new CDlgWisperWrite();
    for (CDlgWisperWrite *write : {first, second}) {
        write->AddRecipient(QStringLiteral("Alice"), User("a"));
        write->show();
        const QString text = write == first ? QStringLiteral("from one") : QStringLiteral("from two");
        // A shown editor loads its page first; the text goes in once it has.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                if (write->Editor()->toPlainText() != text)
                    write->Editor()->setPlainText(text);
                return write->Editor()->toPlainText() == text;
            },
            kMemoWindowsWaitMs));
    }
    // A quick Ctrl+S whose Ctrl goes up before the S: the press sends.
    QTest::keyPress(first->Editor(), Qt::Key_Control);
    QTest::keyPress(first->Editor(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(m_sent.Count(QStringLiteral("<MEMOSENDDATA ")), 1);
    if (g_MainData.m_arrMemoWriteWnds.contains(first)) {
        QTest::keyRelease(first->Editor(), Qt::Key_Control);
        QTest::keyRelease(first->Editor(), Qt::Key_S);
    }
    EXPECT_EQ(m_sent.Count(QStringLiteral("<MEMOSENDDATA ")), 1);
    EXPECT_EQ(m_sent.Count(QStringLiteral("CLIENTKEY=\"") + first->GetClientKey() + u'"'), 1);
    EXPECT_EQ(m_sent.Count(QStringLiteral("CLIENTKEY=\"") + second->GetClientKey() + u'"'), 0);
    delete second;
    if (g_MainData.m_arrMemoWriteWnds.contains(first))
        delete first;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // A press in one read window stops its own flashing only; a double
    // click on a row downloads that row alone.
    CDlgWisperRead one(Memo({QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
    CDlgWisperRead two(Memo({QStringLiteral("c.txt")}));
    one.show();
    two.show();
    // Only the left button stops it, as a click would.
    for (const Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton}) {
        QTest::mousePress(two.AttachmentList()->viewport(), button, {}, QPoint(2, 2));
        QTest::mouseRelease(two.AttachmentList()->viewport(), button, {}, QPoint(2, 2));
        EXPECT_EQ(two.IsFlashStopped(), 0) << button;
    }
    QTest::mousePress(two.AttachmentList()->viewport(), Qt::LeftButton, {}, QPoint(2, 2));
    QTest::mouseRelease(two.AttachmentList()->viewport(), Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(two.IsFlashStopped(), 1);
    EXPECT_EQ(one.IsFlashStopped(), 0);
    m_sent.m_sent.clear();
    one.AttachmentList()->item(0)->setSelected(true);
    one.AttachmentList()->item(1)->setSelected(true);
    emit one.AttachmentList()->itemDoubleClicked(one.AttachmentList()->item(1));
    QStringList keys;
    for (const QString &doc : m_sent.m_sent) {
        if (doc.contains(QStringLiteral("KIND=\"18\"")))
            keys.append(doc.section(QStringLiteral("PARAMETER2=\""), 1).section(u'"', 0, 0));
    }
    EXPECT_EQ(keys, QStringList{QStringLiteral("K_b.txt_END_START")});
    // The on-top setting changed while the window was open holds from its next activation.
    g_MainData.m_Setting.m_bTopWindows = 1;
    one.activateWindow();
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return one.windowFlags().testFlag(Qt::WindowStaysOnTopHint); }, kMemoWindowsWaitMs));
    EXPECT_TRUE(one.isVisible());
    g_MainData.m_Setting.m_bTopWindows = 0;
}

TEST_F(MemoTest, EachEndingSendsOneReadReceipt)
{
    for (int way = 0; way < 4; ++way) {
        m_sent.m_sent.clear();
        auto *read = new CDlgWisperRead(Memo());
        g_MainData.m_arrMemoReadWnds.append(read);
        read->show();
        switch (way) {
        case 0:
            read->OnOk();
            break;
        case 1:
            read->close();
            break;
        case 2:
            read->OnReply();
            break;
        case 3:
            read->OnReplyAll();
            break;
        }
        read->OnOk(); // a second ending sends nothing more
        EXPECT_EQ(m_sent.Count(QStringLiteral("<MEMOREVDATARESULT INDEX=\"77\"")), 1) << way;
        EXPECT_FALSE(g_MainData.m_arrMemoReadWnds.contains(read));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(MemoTest, RepliesQuoteTheMemoAndAddTheRightRecipients)
{
    for (bool all : {false, true}) {
        auto *read = new CDlgWisperRead(Memo());
        read->show();
        all ? read->OnReplyAll() : read->OnReply();
        ASSERT_FALSE(g_MainData.m_arrMemoWriteWnds.isEmpty());
        auto *write = dynamic_cast<CDlgWisperWrite *>(g_MainData.m_arrMemoWriteWnds.last());
        EXPECT_EQ(write->GetReceivers(), all ? QStringLiteral("b,a,") : QStringLiteral("a,"));
        EXPECT_EQ(write->m_strQuoteHtml, QStringLiteral("<p>&nbsp;</p><p>") + QString(all ? 48 : 53, u'-')
                                             + QStringLiteral("</p>") + Memo().m_strMemo);
        ASSERT_TRUE(QTest::qWaitFor([write] { return write->Editor()->toPlainText().contains(u"First line"); },
                                    kMemoWindowsWaitMs));
        EXPECT_EQ(write->Editor()->textCursor().position(), 0);
        if (all) {
            write->resize(440, 500);
            write->grab().save(kShotDir + QStringLiteral("/memo-write.png"));
        }
        delete write;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(MemoTest, DropAsksForKeysInOrderAndDownloadsIntoTheDropFolder)
{
    CDlgWisperRead read(Memo({QStringLiteral("a_END.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt")}));
    read.show();
    read.AttachmentList()->item(0)->setSelected(true);
    read.AttachmentList()->item(2)->setSelected(true);
    read.OnDropFolderFound(m_dir.path());
    QStringList kinds;
    for (const QString &doc : m_sent.m_sent) {
        if (doc.contains(QStringLiteral("KIND=\"18\"")))
            kinds.append(doc.section(QStringLiteral("PARAMETER2=\""), 1).section(u'"', 0, 0));
    }
    EXPECT_EQ(kinds, (QStringList{QStringLiteral("K_a_END.txt_START"), QStringLiteral("K_c.txt_END")}));
    // The key's own "_END" stays: only the ending is cut.
    EXPECT_TRUE(read.DownloadAttachment(QStringLiteral("key"), QStringLiteral("K_a_END.txt_START")));
    ASSERT_NE(read.Download(), nullptr);
    EXPECT_TRUE(m_answers.m_proposed.isEmpty());
    // A later double-click asks for a folder again.
    read.OnDoubleClickAttachment();
    EXPECT_TRUE(read.m_strTargetFolder.isEmpty());
    m_answers.m_strSave.clear();
    EXPECT_FALSE(read.DownloadAttachment(QStringLiteral("key"), QStringLiteral("K_b.txt_END_START")));
    EXPECT_EQ(m_answers.m_proposed.size(), 1);
}

// --- drop detection

class CDropTarget : public QObject, public platform::MessageTarget
{
public:
    CDropTarget() : MessageTarget(this) {}
    LRESULT OnMessage(UINT msg, WPARAM, LPARAM) override
    {
        if (msg == COM_CONTROL::UWM_DROP_FOLDER_FOUND)
            m_folders.append(g_MainData.m_strDropFolder);
        return 1;
    }
    QStringList m_folders;
};

TEST(DropWatchTest, MarkerNamesTakeTwoOrThreeMillisecondDigits)
{
    EXPECT_EQ(COM_CONTROL::MakeDropMarkerName(QTime(14, 5, 9, 42)), QStringLiteral("~temp_14050942_qev"));
    EXPECT_EQ(COM_CONTROL::MakeDropMarkerName(QTime(14, 5, 9, 420)), QStringLiteral("~temp_140509420_qev"));
}

TEST(DropWatchTest, RemovableMountsComeFromTheMountTable)
{
    const QString table = QStringLiteral("22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                         "40 22 8:17 / /media/kim/USB\\040DISK rw - vfat /dev/sdb1 rw\n"
                                         "41 22 8:33 / /run/media/kim/CARD rw - exfat /dev/sdc1 rw\n"
                                         "42 22 0:5 / /proc rw - proc proc rw\n");
    EXPECT_EQ(COM_CONTROL::RemovableMountRoots(table),
              (QStringList{QStringLiteral("/media/kim/USB DISK"), QStringLiteral("/run/media/kim/CARD")}));
}

TEST_F(MemoTest, WatchFindsARegisteredMarkerAndOnlyForAWindowThatExists)
{
    auto &watch = COM_CONTROL::CDropWatch::Instance();
    watch.Stop();
    QDir(m_dir.path()).mkpath(QStringLiteral("deep/er"));
    watch.SetRoots({m_dir.path()});
    EXPECT_FALSE(watch.IsRunning());
    auto target = std::make_unique<CDropTarget>();
    const QString marker = COM_CONTROL::RegisterDropMarker(target.get());
    EXPECT_TRUE(watch.IsRunning());
    // An unregistered marker-like name is ignored and stays.
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("~temp_99999999_qev")));
    // The registered one, one level down: removed and reported with its folder.
    const QString folder = m_dir.filePath(QStringLiteral("deep"));
    ASSERT_TRUE(QDir(folder).mkdir(marker));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !target->m_folders.isEmpty(); }, kMemoWindowsWaitMs));
    EXPECT_EQ(target->m_folders, QStringList{folder});
    EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath(marker)));
    EXPECT_TRUE(QFileInfo::exists(m_dir.filePath(QStringLiteral("~temp_99999999_qev"))));
    EXPECT_TRUE(g_MainData.m_strDropFolder.isEmpty());
    // A second drag from the same window is seen again.
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(marker));
    ASSERT_TRUE(QTest::qWaitFor([&] { return target->m_folders.size() == 2; }, kMemoWindowsWaitMs));
    // A folder made after the start, within the two levels, is watched too.
    const QString later = m_dir.filePath(QStringLiteral("later"));
    ASSERT_TRUE(QDir().mkdir(later));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The new folder's watch is set once the watch has seen it appear.
            QDir(later).mkdir(marker);
            QTest::qWait(20);
            return target->m_folders.size() == 3 || !QDir(later).rmdir(marker);
        },
        kMemoWindowsWaitMs));
    EXPECT_EQ(target->m_folders.size(), 3);
    EXPECT_EQ(target->m_folders.last(), later);
    // The drag's own marker in the cache folder is no drop.
    const QString cache = platform::GetCacheFolder();
    QDir().mkpath(cache);
    EXPECT_FALSE(COM_CONTROL::CDropWatch::IsMarkerDrop(QDir(cache).filePath(marker)));
    EXPECT_TRUE(COM_CONTROL::CDropWatch::IsMarkerDrop(m_dir.filePath(marker)));
    // Once the window is gone its marker is nobody's.
    COM_CONTROL::UnregisterDropMarkers(target.get());
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(marker));
    QTest::qWait(300);
    EXPECT_EQ(target->m_folders.size(), 3);
    EXPECT_TRUE(QFileInfo::exists(m_dir.filePath(marker)));
    watch.Stop();
    EXPECT_FALSE(watch.IsRunning());
}

} // namespace
