// Files in the chat window: offers sent from a file or a drop, own and
// received boxes written from the server's FILE messages and history rows,
// the captions' clicks, save as, double clicks, and the answers that restart
// or finish a box's transfer.
#include "ChatDlgFixture.h"

#include "chat/ChatTimeText.h"
#include "common/ProcessMemory.h"
#include "common/StallDetector.h"
#include "controls/FileTrancProgress.h"
#include "core/Base64.h"
#include "core/FileTransferHost.h"
#include "core/OutsidePicture.h"
#include "core/ResourcePath.h"
#include "platform/ShellOpen.h"
#include "protocol/Arrivals.h"
#include "protocol/FileRecords.h"
#include "protocol/FileTransInfo.h"
#include "protocol/ReceivedBounds.h"
#include "protocol/ReplyWindows.h"
#include "protocol/XmlWork.h"
#include "tests/common/HostileTexts.h"

#include <QBuffer>
#include <QDropEvent>
#include <QImage>
#include <QImageReader>
#include <QMimeData>
#include <QTemporaryDir>

#include <zlib.h>

#include <utility>

namespace kcchat {

using COM_CONTROL::CFileTrancProgress;
using COM_CONTROL::CHATITEM;
using DLG_UI::CChatDlg;

// A transfer that records what the window asks of it.
class CRecordingTransfer : public CFileTrancProgress
{
public:
    // Counts the call and reports success without touching a file or the network, so a test can
    // tell a first start from a repeated one.
    BOOL StartSend() override
    {
        ++m_nSends;
        return TRUE;
    }
    BOOL StartReceive() override
    {
        ++m_nReceives;
        return TRUE;
    }
    void StopRetry() override { ++m_nRetryStops; }
    // Set by a test through m_bWritten. The window opens a box's file only when its transfer wrote
    // it, so both answers are needed.
    bool HasWrittenFile() const override { return m_bWritten; }
    int m_nSends = 0;
    int m_nReceives = 0;
    int m_nRetryStops = 0;
    bool m_bWritten = false; // as a receiving side that wrote its whole file
    QString m_strHost;
    int m_nPort = 0;
};

// Makes a recording transfer for each box and notes the host and port it was given. The factory
// keeps no pointer to it; tests reach it through the item's mTransfer.
class CRecordingFactory : public IFileTransferFactory
{
public:
    CFileTrancProgress *CreateTransfer(const QString &host, int port, int, platform::MessageTarget *,
                                       platform::MessageTarget *) override
    {
        auto *transfer = new CRecordingTransfer;
        transfer->m_strHost = host;
        transfer->m_nPort = port;
        return transfer;
    }
};

// The FILE records handed to the open window of their room, as the program's
// receiver hands them to the windows it has open.
class CRoomWindowFiles : public IFileArrivals
{
public:
    void OnFileRes(CFileRes &&res) override
    {
        // The room key is read before the transfer is moved away. With no window open for the
        // room, the record is dropped.
        if (IChatReplyWindow *window = Window(res.transfer->m_strRoomKey))
            window->WriteFileItem(std::move(res.transfer), kAppendByNumber, 0);
    }
    void OnFileOffer(CFileOffer &&offer) override
    {
        // Refers to the object that offer.transfer owns, so it is used only before the moves
        // below.
        FILETRANSINFO &info = *offer.transfer;
        IChatReplyWindow *window = Window(info.m_strRoomKey);
        if (!window)
            return;
        // Not a request but a report on a transfer under way, such as MFILESENDING: it updates the
        // box of its number and offers nothing.
        if (!offer.request) {
            window->UpdateFileProgress(std::move(offer.transfer));
            return;
        }
        // The local path has to be set before the move, because from then on the transfer belongs
        // to the window.
        info.m_strLocalPath = ReceivePath(info.m_strSender, info.m_strFileName);
        window->WriteRevFile(std::move(offer.transfer), kAppendByNumber);
    }
    void OnFileFinish(const CFileFinish &finish) override
    {
        IChatReplyWindow *window = Window(finish.roomKey);
        // A finish that reports failure stops here, so its box stays as it was.
        if (finish.done && window)
            window->OnFileFinish(finish.number, finish.cloudDisk, finish.timeStamp);
    }
    void OnFileWant(const CFileWant &want) override
    {
        if (IChatReplyWindow *window = Window(want.roomKey))
            window->OnFileWant(want.number, want.fileKey, want.result);
    }
    // The tests look at the MFILESAVE the window sends and not at an answer to it.
    void OnFileSave(const CFileSave &) override {}

private:
    // Looks for a window of the room; a record may name a room that has none, so each caller tests
    // the result for null.
    static IChatReplyWindow *Window(const QString &roomKey)
    {
        return AsReplyWindow(
            g_MainData.GetChatDlg(roomKey, kChatShowAsSetting, kChatFindOnly, kChatDefaultSkin, kChatPlaceDefault));
    }
};

// Opens one chat window with two members, a recording transfer factory and a recording opener.
// Tests play the server by feeding FILE sections to Parse, then read what the window sent from
// m_connection and what it asked of a box from its recording transfer.
class CFilesTest : public CChatDlgFixture
{
protected:
    void SetUp() override
    {
        CChatDlgFixture::SetUp();
        SetFileTransferFactory(&m_factory);
        platform::SetShellOpener(&m_opener);
        ASSERT_TRUE(m_dir.isValid());
        // The server's switch for file transfer; at 0, SendFile offers nothing.
        g_ServerInfo.m_bFileTrans = 1;
        m_dlg = Open();
        ASSERT_NE(m_dlg, nullptr);
        // An offer names the room's members as its receivers, and a room without members sends
        // none.
        m_dlg->AddMember(QStringLiteral("me"), QStringLiteral("Me"), QString());
        m_dlg->AddMember(QStringLiteral("u1"), QStringLiteral("Una"), QString());
    }
    void TearDown() override
    {
        CChatDlgFixture::TearDown();
        // The factory and the opener are members of the fixture, so the global pointers to them
        // are cleared once the base has finished with the window.
        SetFileTransferFactory(nullptr);
        platform::SetShellOpener(nullptr);
    }

    static void Parse(const QString &section)
    {
        CRoomWindowFiles files;
        // The receiver lives on the stack, so it is swapped in for this one document and the
        // previous one is put back before the return. The section passes through the real parser,
        // so the tests cover the reading of the attributes too.
        IFileArrivals *previous = std::exchange(Arrivals().pFile, &files);
        CXmlWork work;
        work.ParseReceived(QStringLiteral("<XML><VER>20150915</VER><FILE>%1</FILE></XML>").arg(section));
        Arrivals().pFile = previous;
    }

    // The server's offer of a file to this user.
    void Offer(const QString &number, const QString &name, const QString &key = QStringLiteral("0123456789ABCDEF"),
               const QString &thumbnail = QString())
    {
        Parse(QStringLiteral("<MFILEREQ NAME=\"%1\" SIZE=\"1234\" FILEKEY=\"%2\" SENDER=\"u1\" RECVER=\"me|\" "
                             "ROOMKEY=\"%3\" IP=\"127.0.0.1\" PORT=\"4455\" TIME=\"1773000000000\" NUMBER=\"%4\" "
                             "CLOUDDISK=\"0\"><THUMBNAIL>%5</THUMBNAIL></MFILEREQ>")
                  .arg(name, key, QLatin1String(kRoom), number, thumbnail));
    }

    // Null when the transcript has no file of this number, which several tests expect.
    CHATITEM *Box(const QString &number) const { return m_dlg->ChatView()->Model().FindFile(number); }
    // Until the picture gate has answered every decode asked of it.
    static bool WaitForPictures()
    {
        return kctest::WaitFor([] { return OutsidePicturesPending() == 0; });
    }
    static CRecordingTransfer *TransferOf(const CHATITEM *item)
    {
        // The cast holds because CRecordingFactory makes the transfers in these tests. A missing
        // item, or one without file data, gives null.
        return item && item->mFileInfo ? static_cast<CRecordingTransfer *>(item->mFileInfo->mTransfer) : nullptr;
    }
    // Calls the window's handler directly, as a click on a caption of the box would; the result is
    // the handler's own. A null item is passed on as id 0.
    LRESULT Click(CHATITEM *item, int code)
    {
        COM_CONTROL::LINK link;
        link.code = code;
        link.itemId = item ? item->Id() : 0;
        return m_dlg->OnChatItemClick(&link);
    }
    // Replaces a file of the same name. The QFile closes as the function returns, so the bytes are
    // on disk when the caller uses the path.
    QString WriteFile(const QString &name, const QByteArray &bytes)
    {
        QFile file(m_dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }

    // The server's answer to an offer: PATH, NAME and SIZE as the offer said them.
    static QString FileRes(const QString &number, const QString &path, const QString &name, const QString &size)
    {
        // Path, name and size are parameters because the window compares them with what it
        // offered; the sender, receivers, key and time are the same for each answer.
        return QStringLiteral("<MFILERES NAME=\"%1\" SIZE=\"%2\" FILEKEY=\"0123456789ABCDEF\" SENDER=\"me\" "
                              "RECVER=\"u1|\" ROOMKEY=\"%3\" PATH=\"%4\" TIME=\"1773000000000\" NUMBER=\"%5\"/>")
            .arg(name, size, QLatin1String(kRoom), path, number);
    }

    static QString FileWant(const QString &number)
    {
        // The other side asks for the file: for an own box with this number, RESULT 1 starts the
        // sending again.
        return QStringLiteral("<MFILEWANT RESULT=\"1\" FILEKEY=\"0123456789ABCDEF\" NUMBER=\"%1\" ROOMKEY=\"%2\"/>")
            .arg(number, QLatin1String(kRoom));
    }

    CRecordingFactory m_factory;
    CRecordingOpener m_opener;
    QTemporaryDir m_dir;
    CChatDlg *m_dlg = nullptr;
};

TEST_F(CFilesTest, OfferCarriesSizeReceiversAndAPictureThumbnail)
{
    // Neither square nor small, so both the scaling and the shape of the thumbnail show in the
    // result.
    QImage picture(640, 480, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const QString path = m_dir.filePath(QStringLiteral("photo.png"));
    ASSERT_TRUE(picture.save(path));
    m_dlg->SendFile(path);
    const QStringList sent = m_connection.Sent(QStringLiteral("MFILEREQ"));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(Attr(sent[0], QStringLiteral("SIZE")), QString::number(QFileInfo(path).size()));
    EXPECT_EQ(Attr(sent[0], QStringLiteral("ROOMKEY")), QLatin1String(kRoom));
    EXPECT_EQ(Attr(sent[0], QStringLiteral("NAME")), QStringLiteral("photo.png"));
    // Both members are named, the sender's own key included, and a bar closes each.
    EXPECT_EQ(Attr(sent[0], QStringLiteral("RECVER")), QStringLiteral("me|u1|"));
    EXPECT_EQ(Attr(sent[0], QStringLiteral("FILETYPE")), QStringLiteral("IMAGE"));
    // The thumbnail: Base64 in lines of 76 of a 200 x 200 JPEG.
    const qsizetype open = sent[0].indexOf(QStringLiteral("<THUMBNAIL>"));
    const qsizetype close = sent[0].indexOf(QStringLiteral("</THUMBNAIL>"), open);
    ASSERT_GT(open, 0);
    // The opening tag is 11 characters long, so this takes exactly the text between the two tags.
    const QByteArray text = sent[0].mid(open + 11, close - open - 11).toLatin1();
    EXPECT_TRUE(text.contains("\r\n"));
    EXPECT_EQ(text.indexOf("\r\n"), 76);
    CBase64 codec;
    QByteArray jpeg = codec.Decode(text);
    // FF D8 is the marker a JPEG file starts with.
    EXPECT_TRUE(jpeg.startsWith("\xFF\xD8"));
    // The thumbnail that is sent is square although the picture is 640 x 480; the picture in the
    // sender's own box keeps its shape instead, as a later test checks.
    EXPECT_EQ(QImage::fromData(jpeg).size(), QSize(200, 200));
}

TEST_F(CFilesTest, OtherFilesCarryTheirTypePictureAndTheReceivedBoxShowsIt)
{
    // Ready first, so that the offers parsed below become boxes at once and do not wait for a
    // history page.
    m_dlg->SetReady(1);
    const QString icons = COM_CONTROL::CGetResourcePath().GetAppFolder() + QStringLiteral("image/ext/");
    // The extension is matched without regard to case, as Budget.XLSX shows, and an unknown one or
    // none at all gets the default picture.
    const struct
    {
        const char *name;
        const char *icon;
    } rows[] = {
        {"report.pdf", "pdf.png"},
        {"Budget.XLSX", "xlsx.png"},
        {"notes.unheardof", "default_file.png"},
        {"Makefile", "default_file.png"},
    };
    int number = 30;
    for (const auto &row : rows) {
        const QImage icon(icons + QLatin1String(row.icon));
        ASSERT_FALSE(icon.isNull()) << row.icon;
        // Drops the offers of the rows before, so the one found below belongs to this row.
        m_connection.m_sent.clear();
        m_dlg->SendFile(WriteFile(QLatin1String(row.name), "content"));
        const QStringList sent = m_connection.Sent(QStringLiteral("MFILEREQ"));
        ASSERT_EQ(sent.size(), 1) << row.name;
        const qsizetype open = sent[0].indexOf(QStringLiteral("<THUMBNAIL>")) + 11;
        const QString text = sent[0].mid(open, sent[0].indexOf(QStringLiteral("</THUMBNAIL>"), open) - open);
        CBase64 codec;
        const QByteArray png = codec.Decode(text.toLatin1());
        EXPECT_TRUE(png.startsWith("\x89PNG")) << row.name;
        // Images in different formats do not compare equal even when their pixels agree, so both
        // are brought to one format first.
        EXPECT_EQ(QImage::fromData(png).convertToFormat(QImage::Format_ARGB32),
                  icon.convertToFormat(QImage::Format_ARGB32))
            << row.name;

        const QString box = QString::number(++number);
        // The thumbnail just sent comes back as a received one, which ties the two directions
        // together: what one side sends, the other has to show.
        Offer(box, QLatin1String(row.name), QStringLiteral("0123456789ABCDEF"), text);
        // Pictures are decoded apart from the parsing, so the thumbnail can be read only once
        // nothing is pending.
        ASSERT_TRUE(WaitForPictures());
        ASSERT_NE(Box(box), nullptr);
        // The picture shows the file's type and not its content, so the box does not count as an
        // image; a received s.jpg does.
        EXPECT_EQ(Box(box)->mFileInfo->mIsImage, 0);
        EXPECT_EQ(Box(box)->mFileInfo->mThumbnail.convertToFormat(QImage::Format_ARGB32),
                  icon.convertToFormat(QImage::Format_ARGB32))
            << row.name;
    }
}

TEST_F(CFilesTest, NothingIsOfferedWithoutSwitchFileOrReceivers)
{
    const QString path = WriteFile(QStringLiteral("a.txt"), "text");
    // One cause at a time. The switch goes back on before the missing file and the empty room are
    // tried, so it cannot hide a failure of theirs.
    g_ServerInfo.m_bFileTrans = 0;
    m_dlg->SendFile(path);
    g_ServerInfo.m_bFileTrans = 1;
    m_dlg->SendFile(m_dir.filePath(QStringLiteral("missing.txt")));
    // This room gets no members, so there is nobody to name as a receiver.
    CChatDlg *empty = Open(QStringLiteral("room2"));
    empty->SendFile(path);
    EXPECT_TRUE(m_connection.Sent(QStringLiteral("MFILEREQ")).isEmpty());
}

TEST_F(CFilesTest, DroppedFilesAreOfferedInDropOrder)
{
    QList<QUrl> urls;
    for (const char *name : {"one.txt", "two.txt", "three.txt"})
        urls.append(QUrl::fromLocalFile(WriteFile(QLatin1String(name), "x")));
    // A web address placed between the files: it has to be passed over without upsetting the order
    // of the rest.
    urls.insert(1, QUrl(QStringLiteral("https://example.com/not-a-file")));
    QMimeData data;
    data.setUrls(urls);
    // As the desktop delivers a drop: entered (and accepted), then dropped.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(m_dlg, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(m_dlg, &drop);
    const QStringList sent = m_connection.Sent(QStringLiteral("MFILEREQ"));
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(Attr(sent[0], QStringLiteral("NAME")), QStringLiteral("one.txt"));
    EXPECT_EQ(Attr(sent[1], QStringLiteral("NAME")), QStringLiteral("two.txt"));
    EXPECT_EQ(Attr(sent[2], QStringLiteral("NAME")), QStringLiteral("three.txt"));
    // With no local file among the addresses, the handler returns 0 and sends nothing.
    EXPECT_EQ(m_dlg->OnDropFiles({QUrl(QStringLiteral("https://example.com/"))}), 0);
}

TEST_F(CFilesTest, OnlyFilesThisWindowOfferedAreEverSent)
{
    m_dlg->SetReady(1);
    // The answer to an offer carries no host or port, so an own transfer has to take the port from
    // here.
    g_MainData.m_nServerPort = 9443;
    // Ten bytes, the size an answer must name; the row below with 9 is turned away.
    const QString offered = WriteFile(QStringLiteral("a.txt"), "0123456789");
    const QString secret = WriteFile(QStringLiteral("secret.txt"), "not offered");
    m_dlg->SendFile(offered);

    // Answers naming a file that was never offered, or one offered with
    // another name or size, write no box and read no file.
    const struct
    {
        const char *number;
        QString path;
        const char *name;
        const char *size;
    } strangers[] = {{"20", secret, "secret.txt", "11"}, {"21", offered, "b.txt", "10"}, {"22", offered, "a.txt", "9"}};
    // Row 20 names a file that was not offered, 21 the offered path under another name, and 22 the
    // right path and name with 9 bytes in place of 10.
    for (const auto &row : strangers) {
        SCOPED_TRACE(row.number);
        Parse(FileRes(QLatin1String(row.number), row.path, QLatin1String(row.name), QLatin1String(row.size)));
        // The want follows each answer to show that the refused one left nothing behind that could
        // be sent.
        Parse(FileWant(QLatin1String(row.number)));
        EXPECT_EQ(Box(QLatin1String(row.number)), nullptr);
    }

    // Path, name and size all agree with the offer of a.txt, so this answer writes the box and
    // starts the sending.
    Parse(FileRes(QStringLiteral("5"), offered, QStringLiteral("a.txt"), QStringLiteral("10")));
    CHATITEM *box = Box(QStringLiteral("5"));
    CRecordingTransfer *live = TransferOf(box);
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(box->mKind, COM_CONTROL::CHATKIND_SEND_FILE);
    EXPECT_EQ(live->m_nSends, 1);
    EXPECT_EQ(live->m_nPort, 9443);
    EXPECT_EQ(live->GetBox().fileKey, QStringLiteral("0123456789ABCDEF"));
    Parse(FileWant(QStringLiteral("5")));
    // The first start came from the answer and the second from the want.
    EXPECT_EQ(live->m_nSends, 2);
    // One offer, one box: a second answer for it writes none.
    Parse(FileRes(QStringLiteral("23"), offered, QStringLiteral("a.txt"), QStringLiteral("10")));
    EXPECT_EQ(Box(QStringLiteral("23")), nullptr);
    // A second answer under the offered number names another file: the box
    // of the offer stays, and a want sends the offered file only.
    const int items = m_dlg->ChatView()->Model().GetItemCount();
    // Number 5 now belongs to a live box, so this checks that a later answer cannot point that box
    // at another file.
    Parse(FileRes(QStringLiteral("5"), secret, QStringLiteral("secret.txt"), QStringLiteral("11")));
    EXPECT_EQ(m_dlg->ChatView()->Model().GetItemCount(), items);
    EXPECT_EQ(Box(QStringLiteral("5")), box);
    Parse(FileWant(QStringLiteral("5")));
    EXPECT_EQ(live->m_nSends, 3);
    // The transfer and the item's file data each hold a path; both must still name the offered
    // file, as a change to either could redirect what is sent or opened.
    EXPECT_EQ(live->GetBox().path, offered);
    EXPECT_EQ(box->mFileInfo->mPath, offered);
    EXPECT_EQ(box->mFileInfo->mSize, QStringLiteral("10"));

    // Its file gone, the own box asks for no path: a Save dialog's choice is
    // never a file to send.
    QFile::remove(offered);
    // Should the window ask for a path after all, this choice would bring secret.txt into the box,
    // and the path checks below would fail.
    m_dialogs.m_strSaveAs = secret;
    COM_CONTROL::FILEINFOBOX hit;
    hit.itemId = box->Id();
    m_dlg->OnChatItemDblClk(&hit);
    // For a received box, the double click, save as and open may all ask where to fetch a missing
    // file to. An own box has nothing to fetch, so none of them may ask, send or open.
    Click(box, COM_CONTROL::LINKCODE_FILE_SAVEAS);
    Click(box, COM_CONTROL::LINKCODE_FILE_OPEN);
    EXPECT_TRUE(m_dialogs.m_saveAsAsked.isEmpty());
    EXPECT_EQ(box->mFileInfo->mPath, offered);
    EXPECT_EQ(live->GetBox().path, offered);
    EXPECT_TRUE(m_connection.Sent(QStringLiteral("MFILEWANT")).isEmpty());
    EXPECT_TRUE(m_opener.m_opened.isEmpty());
}

TEST_F(CFilesTest, ReportsAndHistoryRowsWriteBoxesWithoutSending)
{
    m_dlg->SetReady(1);
    // A report for a box the transcript lacks writes one without a start,
    // and a size under 1,000 bytes gives no undefined percentage.
    Parse(QStringLiteral("<MFILESENDING NAME=\"b.txt\" SIZE=\"999\" SENT=\"500\" STATUS=\"1\" FILEKEY=\"K\" "
                         "RECVER=\"u1|\" ROOMKEY=\"%1\" IP=\"127.0.0.1\" PORT=\"1\" TIME=\"1773000000000\" "
                         "NUMBER=\"6\" CLOUDDISK=\"0\"/>")
              .arg(QLatin1String(kRoom)));
    ASSERT_NE(TransferOf(Box(QStringLiteral("6"))), nullptr);
    // The report alone gives no right to send: the box shows the progress, but its transfer was
    // not started.
    EXPECT_EQ(TransferOf(Box(QStringLiteral("6")))->m_nSends, 0);
    // The same report again, now that the box exists, with only CLOUDDISK changed; it has to reach
    // the same box.
    Parse(QStringLiteral("<MFILESENDING NAME=\"b.txt\" SIZE=\"999\" SENT=\"500\" STATUS=\"1\" FILEKEY=\"K\" "
                         "RECVER=\"u1|\" ROOMKEY=\"%1\" IP=\"127.0.0.1\" PORT=\"1\" TIME=\"1773000000000\" "
                         "NUMBER=\"6\" CLOUDDISK=\"1\"/>")
              .arg(QLatin1String(kRoom)));
    const int pos = TransferOf(Box(QStringLiteral("6")))->GetPos();
    // Only the range is checked here and not an exact figure for 500 of 999 bytes.
    EXPECT_GE(pos, 0);
    EXPECT_LE(pos, CFileTrancProgress::PROGRESS_COMPLETE);
    EXPECT_EQ(Box(QStringLiteral("6"))->mFileInfo->mCloudDisk, 1);

    // A history row is drawn complete and never started.
    auto info = std::make_unique<FILETRANSINFO>();
    info->m_strFileName = QStringLiteral("old.txt");
    info->m_strNumber = QStringLiteral("2");
    info->m_strTime = QStringLiteral("1772000000000");
    // This flag is what makes the row a finished one; no size or path is given, and the box still
    // has to read 100.00%.
    info->m_bHistory = 1;
    m_dlg->WriteFileItem(std::move(info), 0, 0);
    CRecordingTransfer *old = TransferOf(Box(QStringLiteral("2")));
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->m_nSends, 0);
    EXPECT_EQ(old->GetPos(), CFileTrancProgress::PROGRESS_COMPLETE);
    EXPECT_EQ(old->GetCaption(), QStringLiteral("100.00%"));
}

TEST_F(CFilesTest, OfferBeforeReadyWaitsForTheHistoryPage)
{
    // With this on, the offer has to sound once although its box cannot be shown yet.
    g_MainData.m_Setting.m_bContinueChatAlarm = 1;
    Offer(QStringLiteral("9"), QStringLiteral("report.pdf"));
    EXPECT_EQ(Box(QStringLiteral("9")), nullptr);
    // The window notes the time of the waiting offer, taken from its TIME attribute.
    EXPECT_EQ(m_dlg->mRevFileTime, QStringLiteral("1773000000000"));
    EXPECT_EQ(m_sound.m_played.size(), 1);
    // The window has asked for its talk page once; the document parsed next is the answer to that.
    EXPECT_EQ(m_connection.Sent(QStringLiteral("GETTALK")).size(), 1);
    // The offer waits with the window, and is written after the first page.
    EXPECT_TRUE(m_dlg->HasPendingOffer());
    // NO TALK DATA is the page of a room without rows. It still counts as the first page, so the
    // waiting offer is written after it.
    CXmlWork page;
    page.ParseReceived(QStringLiteral("<XML><VER>20150915</VER><CHAT><GETTALK ROOMKEY=\"%1\" SORT=\"DESC\">"
                                      "NO TALK DATA</GETTALK></CHAT></XML>")
                           .arg(QLatin1String(kRoom)));
    ASSERT_NE(Box(QStringLiteral("9")), nullptr);
    // Refusing settles the offer, so the window no longer counts as having one open.
    Click(Box(QStringLiteral("9")), COM_CONTROL::LINKCODE_FILE_REFUSE);
    EXPECT_FALSE(m_dlg->HasPendingOffer());

    // With the first page in, a later offer is written at once.
    Offer(QStringLiteral("10"), QStringLiteral("report.pdf"));
    CHATITEM *box = Box(QStringLiteral("10"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->mKind, COM_CONTROL::CHATKIND_RECEIVE_FILE);
    // The received box fetches from the host and port named in the offer, unlike an own box, which
    // uses the server port.
    EXPECT_EQ(TransferOf(box)->m_strHost, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(TransferOf(box)->m_nPort, 4455);
    EXPECT_EQ(TransferOf(box)->m_nReceives, 0); // the user accepts it
    EXPECT_TRUE(box->mFileInfo->mPath.endsWith(QStringLiteral("/report.pdf")));
    EXPECT_TRUE(m_dlg->HasPendingOffer());
    Click(box, COM_CONTROL::LINKCODE_FILE_REFUSE);
    EXPECT_FALSE(m_dlg->HasPendingOffer());
}

// The first page may or may not hold the offer's row: either way the box
// is there once after it, as an offer the user accepts.
TEST_F(CFilesTest, OfferBeforeTheFirstPageShowsOnceWhateverThePageHolds)
{
    const QString fileRow = QStringLiteral(
        "<FILEREV FILENAME=\"report.pdf\" FILESIZE=\"1234\" FILEKEY=\"0123456789ABCDEF\" SENDUSERKEY=\"u1\" "
        "IP=\"127.0.0.1\" PORT=\"4455\" TIME=\"1773000000000\" NUMBER=\"9\" CLOUDDISK=\"0\"/>");
    // This text row shares number 9 with the file and is one second older, so the count below has
    // to ask for file data as well as for the number.
    const QString talkRow =
        QStringLiteral("<TALK USERKEY=\"u1\" NUMBER=\"9\" TIME=\"1772999999000\" FONT=\"\">hello</TALK>");
    for (const QString &rows : {talkRow, talkRow + fileRow, QStringLiteral("NO TALK DATA")}) {
        SCOPED_TRACE(rows.toStdString());
        // The three row texts differ in length, so the length gives each case a room of its own.
        CChatDlg *dlg = Open(QStringLiteral("room-%1").arg(rows.size()));
        ASSERT_NE(dlg, nullptr);
        // Written out here because Offer names only the fixture's room.
        Parse(QStringLiteral("<MFILEREQ NAME=\"report.pdf\" SIZE=\"1234\" FILEKEY=\"0123456789ABCDEF\" SENDER=\"u1\" "
                             "RECVER=\"me|\" ROOMKEY=\"%1\" IP=\"127.0.0.1\" PORT=\"4455\" TIME=\"1773000000000\" "
                             "NUMBER=\"9\" CLOUDDISK=\"0\"><THUMBNAIL></THUMBNAIL></MFILEREQ>")
                  .arg(dlg->mRoomKey));
        EXPECT_EQ(dlg->ChatView()->Model().FindFile(QStringLiteral("9")), nullptr);
        CXmlWork work;
        work.ParseReceived(QStringLiteral("<XML><VER>20150915</VER><CHAT><GETTALK ROOMKEY=\"%1\" SORT=\"DESC\">%2"
                                          "</GETTALK></CHAT></XML>")
                               .arg(dlg->mRoomKey, rows));
        int boxes = 0;
        const COM_CONTROL::CChatViewModel &model = dlg->ChatView()->Model();
        // The model is searched item by item because FindFile gives one item back and would not
        // reveal a second box.
        for (int i = 0; i < model.GetItemCount(); ++i)
            boxes += model.GetItem(i)->mFileInfo && model.GetItem(i)->mNumber == u"9" ? 1 : 0;
        EXPECT_EQ(boxes, 1);
        CHATITEM *box = model.FindFile(QStringLiteral("9"));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->mKind, COM_CONTROL::CHATKIND_RECEIVE_FILE);
        EXPECT_EQ(box->mFileInfo->mState, 0); // an offer, not a finished history box
        EXPECT_TRUE(dlg->HasPendingOffer());
    }
}

// A window that goes while the server has not answered its offer says so:
// on the talk list's line, else in a notice.
TEST_F(CFilesTest, AWindowThatGoesWithAnUnansweredOfferSaysItWasNotSent)
{
    // The expected line is the message in the program's language, a space and the name of the
    // file.
    const QString said = g_MainData.GetLangText(QStringLiteral("FILE_NOT_SENT")) + QStringLiteral(" gone.txt");
    // No MFILERES follows, so the offer is still open when the window goes.
    m_dlg->SendFile(WriteFile(QStringLiteral("gone.txt"), "x"));
    ASSERT_NE(m_dlg->GetRoomItem(), nullptr);
    // Taken before the window goes: the line belongs to the talk list, and it is read after
    // PostDestroy.
    CListTalkBoxItem &room = *m_dlg->GetRoomItem();
    m_dlg->PostDestroy();
    EXPECT_EQ(room.m_strMsg, said);

    CChatDlg *other = Open(QStringLiteral("other"));
    ASSERT_NE(other, nullptr);
    other->AddMember(QStringLiteral("u1"), QStringLiteral("Una"), QString());
    other->SendFile(WriteFile(QStringLiteral("gone.txt"), "x"));
    // Without its room the window has no line in the talk list to write to, which leaves the
    // notice.
    other->UnbindRoom();
    other->PostDestroy();
    // The notice need not be there when PostDestroy returns, hence the wait.
    ASSERT_TRUE(kctest::WaitFor([&] { return !m_dialogs.m_shown.isEmpty(); }));
    EXPECT_EQ(m_dialogs.m_shown.last().kind, QStringLiteral("notify"));
    EXPECT_EQ(m_dialogs.m_shown.last().text, said);
}

TEST_F(CFilesTest, WindowWithAWaitingOfferOutlivesTheHiddenRoomLimit)
{
    m_dlg->SetReady(1);
    Offer(QStringLiteral("10"), QStringLiteral("report.pdf"));
    // Five more windows opened after the one with the offer, which makes that one the oldest.
    for (int i = 2; i <= 6; ++i)
        Open(QStringLiteral("room%1").arg(i));
    // The same window has to come back, not a new one for the same room, which would know nothing
    // of the open offer.
    EXPECT_EQ(g_MainData.GetChatDlg(QLatin1String(kRoom), 0, FALSE, 0, 0), m_dlg);
}

TEST_F(CFilesTest, ReceivedNamesStayInsideTheReceiveFolder)
{
    m_dlg->SetReady(1);
    Offer(QStringLiteral("11"), QStringLiteral("../../etc/evil.sh"));
    CHATITEM *box = Box(QStringLiteral("11"));
    ASSERT_NE(box, nullptr);
    const QString path = box->mFileInfo->mPath;
    // The three checks belong together: a path can start with the receive folder and still climb
    // out of it through "..", so the start alone proves nothing.
    EXPECT_FALSE(path.contains(QStringLiteral("..")));
    EXPECT_TRUE(path.endsWith(QStringLiteral("/evil.sh")));
    EXPECT_TRUE(path.startsWith(g_MainData.GetReceiveFolder(QStringLiteral("u1"))));
    // The box shows and proposes the name the file lands under.
    EXPECT_EQ(box->mFileInfo->mFileName, QStringLiteral("evil.sh"));
    // An empty choice is a cancelled dialog, so the click records the proposed name and fetches
    // nothing.
    m_dialogs.m_strSaveAs.clear();
    Click(box, COM_CONTROL::LINKCODE_FILE_SAVEAS);
    ASSERT_FALSE(m_dialogs.m_saveAsAsked.isEmpty());
    // The bar closes the proposed name in the record, so a longer name starting with evil.sh would
    // not pass.
    EXPECT_TRUE(m_dialogs.m_saveAsAsked.last().startsWith(QStringLiteral("evil.sh|")));
}

TEST_F(CFilesTest, CaptionClicksActOnTheBox)
{
    m_dlg->SetReady(1);
    Offer(QStringLiteral("12"), QStringLiteral("a.pdf"), QString());
    CHATITEM *box = Box(QStringLiteral("12"));
    ASSERT_NE(box, nullptr);
    // Accept without a file key asks the server first.
    Click(box, COM_CONTROL::LINKCODE_FILE_ACCEPT);
    // Nothing can be fetched without the key, so the click has only sent the request so far.
    EXPECT_EQ(TransferOf(box)->m_nReceives, 0);
    const QStringList wants = m_connection.Sent(QStringLiteral("MFILEWANT"));
    ASSERT_EQ(wants.size(), 1);
    EXPECT_EQ(Attr(wants[0], QStringLiteral("ROOMKEY")), QLatin1String(kRoom));
    EXPECT_EQ(Attr(wants[0], QStringLiteral("NUMBER")), QStringLiteral("12"));
    // The offer's TIME goes back to the server under this name.
    EXPECT_EQ(Attr(wants[0], QStringLiteral("TIMESTAMP")), QStringLiteral("1773000000000"));
    // The answer brings the key and starts receiving.
    Parse(QStringLiteral("<MFILEWANT RESULT=\"1\" FILEKEY=\"FEDCBA9876543210\" NUMBER=\"12\" ROOMKEY=\"%1\"/>")
              .arg(QLatin1String(kRoom)));
    EXPECT_EQ(box->mFileInfo->mFileKey, QStringLiteral("FEDCBA9876543210"));
    // The new key has to reach the transfer as well as the item, because the transfer keeps box
    // data of its own.
    EXPECT_EQ(TransferOf(box)->GetBox().fileKey, QStringLiteral("FEDCBA9876543210"));
    EXPECT_EQ(TransferOf(box)->m_nReceives, 1);
    Parse(QStringLiteral("<MFILEWANT RESULT=\"0\" FILEKEY=\"\" NUMBER=\"12\" ROOMKEY=\"%1\"/>")
              .arg(QLatin1String(kRoom)));
    // A RESULT of 0 makes the window stop the retries of the transfer.
    EXPECT_EQ(TransferOf(box)->m_nRetryStops, 1);

    // Cancelling ends a box that was accepted; refusing, tried on the next box, leaves another
    // state and another text.
    Click(box, COM_CONTROL::LINKCODE_FILE_CANCEL);
    EXPECT_EQ(TransferOf(box)->m_nState, CFileTrancProgress::STATE_ENDED);
    EXPECT_EQ(TransferOf(box)->m_bEnded, 1);
    EXPECT_EQ(TransferOf(box)->GetMessage(), g_MainData.GetLangText(QStringLiteral("FILE_CALCLE_TXT")));

    Offer(QStringLiteral("13"), QStringLiteral("b.pdf"));
    CHATITEM *other = Box(QStringLiteral("13"));
    Click(other, COM_CONTROL::LINKCODE_FILE_REFUSE);
    EXPECT_EQ(TransferOf(other)->m_nState, CFileTrancProgress::STATE_REFUSED);
    EXPECT_EQ(TransferOf(other)->GetMessage(), g_MainData.GetLangText(QStringLiteral("FILE_REFUSAL_TXT")));
    // The cloud caption still works on a box that was refused: it sends MFILESAVE with the number
    // of the box.
    Click(other, COM_CONTROL::LINKCODE_FILE_CLOUD);
    const QStringList saves = m_connection.Sent(QStringLiteral("MFILESAVE"));
    ASSERT_EQ(saves.size(), 1);
    EXPECT_EQ(Attr(saves[0], QStringLiteral("NUMBER")), QStringLiteral("13"));

    // Open and open folder go to the desktop's opener only; a file under the
    // offered name that no transfer wrote is not opened (the Save dialog
    // asks where to fetch it to instead).
    QFile existing(other->mFileInfo->mPath);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    m_dialogs.m_strSaveAs.clear();
    // The dialog's empty choice counts as cancelled, so the click reports 0.
    EXPECT_EQ(Click(other, COM_CONTROL::LINKCODE_FILE_OPEN), 0);
    Click(other, COM_CONTROL::LINKCODE_FILE_OPENFOLDER);
    // Of the two clicks only the one for the folder reached the opener.
    ASSERT_EQ(m_opener.m_opened.size(), 1);
    EXPECT_EQ(m_opener.m_opened[0], QFileInfo(other->mFileInfo->mPath).absolutePath());
    QFile::remove(other->mFileInfo->mPath);
}

TEST_F(CFilesTest, SaveAsKeepsTheFirstExtensionAndAccepts)
{
    m_dlg->SetReady(1);
    Offer(QStringLiteral("14"), QStringLiteral("archive.tar.gz"));
    CHATITEM *box = Box(QStringLiteral("14"));
    ASSERT_NE(box, nullptr);
    m_dialogs.m_strSaveAs.clear();
    // Cancelled first: the box must keep its path and start nothing, so the accepted choice below
    // starts from a fresh offer.
    EXPECT_EQ(Click(box, COM_CONTROL::LINKCODE_FILE_SAVEAS), 0);
    EXPECT_EQ(TransferOf(box)->m_nReceives, 0);
    m_dialogs.m_strSaveAs = m_dir.filePath(QStringLiteral("backup"));
    EXPECT_EQ(Click(box, COM_CONTROL::LINKCODE_FILE_SAVEAS), 1);
    // The choice "backup" has no extension, so it gets one from the offered name: of
    // archive.tar.gz that is ".tar", the part after the first dot up to the next.
    EXPECT_EQ(box->mFileInfo->mPath, m_dir.filePath(QStringLiteral("backup.tar")));
    EXPECT_EQ(box->mFileInfo->mFileName, QStringLiteral("backup.tar"));
    EXPECT_EQ(TransferOf(box)->GetBox().path, m_dir.filePath(QStringLiteral("backup.tar")));
    // The key came with the offer, so choosing a place starts the receiving without another
    // request.
    EXPECT_EQ(TransferOf(box)->m_nReceives, 1);
    EXPECT_TRUE(m_dialogs.m_saveAsAsked.first().startsWith(QStringLiteral("archive.tar.gz|")));
}

TEST_F(CFilesTest, DoubleClickOpensOrFetchesAgainAndOpensWhenFinished)
{
    m_dlg->SetReady(1);
    Offer(QStringLiteral("15"), QStringLiteral("c.pdf"));
    CHATITEM *box = Box(QStringLiteral("15"));
    ASSERT_NE(box, nullptr);
    COM_CONTROL::FILEINFOBOX hit;
    hit.itemId = box->Id();
    // A file the server's name points at, that no transfer of the box wrote:
    // never opened.
    box->mFileInfo->mPath = WriteFile(QStringLiteral("c.pdf"), "not received");
    // Opening is refused, and the Save dialog that comes instead is cancelled, so the double click
    // has no effect.
    m_dialogs.m_strSaveAs.clear();
    EXPECT_EQ(m_dlg->OnChatItemDblClk(&hit), 0);
    EXPECT_TRUE(m_opener.m_opened.isEmpty());
    // The file its transfer wrote is.
    CRecordingTransfer *transfer = TransferOf(box);
    COM_CONTROL::TRANSFERBOX written = transfer->GetBox();
    // Another name than the one the box holds, as when c.pdf is already taken: the window has to
    // open what the transfer wrote and not what the offer was called.
    written.path = WriteFile(QStringLiteral("c(1).pdf"), "pdf");
    transfer->SetBox(written);
    transfer->m_bWritten = true;
    // This message, with the transfer in wParam, tells the window that the file is complete. It is
    // sent and not posted, so the box is up to date on the next line.
    platform::SendMessage(m_dlg, COM_CONTROL::UWM_TRANSFER_DONE, reinterpret_cast<WPARAM>(transfer), 0);
    EXPECT_EQ(m_dlg->OnChatItemDblClk(&hit), 1);
    ASSERT_EQ(m_opener.m_opened.size(), 1);
    EXPECT_EQ(m_opener.m_opened[0], written.path);

    // With the received file gone there is nothing to open, so the next double click fetches it
    // again to the path given by the dialog.
    QFile::remove(box->mFileInfo->mPath);
    m_dialogs.m_strSaveAs = m_dir.filePath(QStringLiteral("again.pdf"));
    EXPECT_EQ(m_dlg->OnChatItemDblClk(&hit), 1);
    // The old key is dropped, which makes the new fetch ask the server with MFILEWANT before it
    // receives.
    EXPECT_TRUE(box->mFileInfo->mFileKey.isEmpty());
    // Remembers that the user wanted to see the file, so the finish can open it without another
    // click.
    EXPECT_EQ(box->mFileInfo->mOpenWhenDone, 1);
    EXPECT_EQ(m_connection.Sent(QStringLiteral("MFILEWANT")).size(), 1);
    Parse(QStringLiteral("<MFILEFINISH FILEKEY=\"K\" RESULT=\"1\" NUMBER=\"15\" ROOMKEY=\"%1\" "
                         "TIMESTAMP=\"1773000000000\" CLOUDDISK=\"0\"/>")
              .arg(QLatin1String(kRoom)));
    EXPECT_EQ(TransferOf(box)->GetPos(), CFileTrancProgress::PROGRESS_COMPLETE);
    ASSERT_EQ(m_opener.m_opened.size(), 2);
    EXPECT_EQ(m_opener.m_opened[1], m_dir.filePath(QStringLiteral("again.pdf")));
    // Cleared once the file is opened, so a repeated finish does not open it again.
    EXPECT_EQ(box->mFileInfo->mOpenWhenDone, 0);
}

// Every form of a finish names its box by room and number: the time, when
// there is one, is what the box shows from then on.
TEST_F(CFilesTest, FinishCompletesTheBoxOfItsRoomAndNumberWhateverItsTime)
{
    m_dlg->SetReady(1);
    constexpr qint64 kOfferTime = 1773000000000;
    constexpr qint64 kServerTime = 1773000099000;
    const QString other = QStringLiteral("room2");
    const struct
    {
        const char *name;
        QString attributes; // after NUMBER
        bool done;
        qint64 time;
    } rows[] = {
        {"the offer's time", QStringLiteral("ROOMKEY=\"%1\" TIMESTAMP=\"%2\"").arg(kRoom).arg(kOfferTime), true,
         kOfferTime},
        {"another time", QStringLiteral("ROOMKEY=\"%1\" TIMESTAMP=\"%2\"").arg(kRoom).arg(kServerTime), true,
         kServerTime},
        {"no time", QStringLiteral("ROOMKEY=\"%1\"").arg(kRoom), true, kOfferTime},
        {"an empty time", QStringLiteral("ROOMKEY=\"%1\" TIMESTAMP=\"\"").arg(kRoom), true, kOfferTime},
        {"another room", QStringLiteral("ROOMKEY=\"%1\" TIMESTAMP=\"%2\"").arg(other).arg(kOfferTime), false,
         kOfferTime},
    };
    int number = 40;
    for (const auto &row : rows) {
        // The boxes share one room, so each row needs its own number for the finish to find the
        // right box.
        const QString key = QString::number(++number);
        Offer(key, QStringLiteral("d.pdf"));
        CHATITEM *box = Box(key);
        ASSERT_NE(box, nullptr) << row.name;
        ASSERT_EQ(box->mTime, kOfferTime) << row.name;
        // As a fetch that the user asked to open when done leaves it.
        const QString path = WriteFile(key + QStringLiteral(".pdf"), "pdf");
        CRecordingTransfer *transfer = TransferOf(box);
        COM_CONTROL::TRANSFERBOX written = transfer->GetBox();
        // The box data is a copy, so the changed path takes effect only through SetBox below.
        written.path = path;
        transfer->SetBox(written);
        transfer->m_bWritten = true;
        box->mFileInfo->mOpenWhenDone = 1;
        // Each row compares the whole list of opened files, so the ones from the rows before have
        // to go.
        m_opener.m_opened.clear();
        Parse(QStringLiteral("<MFILEFINISH FILEKEY=\"K\" RESULT=\"1\" NUMBER=\"%1\" %2 CLOUDDISK=\"0\"/>")
                  .arg(key, row.attributes));
        // Compared as a truth value so that the finish for another room is checked too: its box
        // must stay incomplete and unopened.
        EXPECT_EQ(TransferOf(box)->GetPos() == CFileTrancProgress::PROGRESS_COMPLETE, row.done) << row.name;
        EXPECT_EQ(m_opener.m_opened, row.done ? QStringList{path} : QStringList{}) << row.name;
        EXPECT_EQ(box->mFileInfo->mOpenWhenDone, row.done ? 0 : 1) << row.name;
        // Without a TIMESTAMP, or with an empty one, the offer's time stays; with 1773000099000
        // the box moves 99 seconds later.
        EXPECT_EQ(box->mTime, row.time) << row.name;
        EXPECT_EQ(box->mTimeText, ChatItemTimeText(row.time)) << row.name;
    }
    // A failed finish leaves the box as it was.
    const QString key = QString::number(++number);
    Offer(key, QStringLiteral("e.pdf"));
    Parse(QStringLiteral("<MFILEFINISH FILEKEY=\"K\" RESULT=\"0\" NUMBER=\"%1\" ROOMKEY=\"%2\"/>").arg(key, kRoom));
    EXPECT_NE(TransferOf(Box(key))->GetPos(), CFileTrancProgress::PROGRESS_COMPLETE);
}

// An own box (the server's answer carries no thumbnail) shows the offered
// picture read small from its file, any other file the program's picture of
// its type.
TEST_F(CFilesTest, OwnBoxesShowTheirPictureOrTheirTypesPicture)
{
    QImage picture(640, 480, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const QString photo = m_dir.filePath(QStringLiteral("photo.png"));
    ASSERT_TRUE(picture.save(photo));
    const QString report = WriteFile(QStringLiteral("report.pdf"), "content");
    for (const QString &path : {photo, report})
        m_dlg->SendFile(path);
    const QStringList sent = m_connection.Sent(QStringLiteral("MFILEREQ"));
    ASSERT_EQ(sent.size(), 2);
    // The answers repeat the path, name and size of the offers, since the window writes a box only
    // for an answer that matches one.
    for (int i = 0; i < 2; ++i)
        Parse(FileRes(QString::number(40 + i), Attr(sent[i], QStringLiteral("PATH")),
                      Attr(sent[i], QStringLiteral("NAME")), Attr(sent[i], QStringLiteral("SIZE"))));
    ASSERT_TRUE(WaitForPictures());
    ASSERT_NE(Box(QStringLiteral("40")), nullptr);
    ASSERT_NE(Box(QStringLiteral("41")), nullptr);
    // Fitted into 200 x 200 with its shape kept: 480 * 200 / 640 = 150.
    EXPECT_EQ(Box(QStringLiteral("40"))->mFileInfo->mThumbnail.size(), QSize(200, 150));
    const QImage icon(COM_CONTROL::FileTypeIconPath(QStringLiteral("report.pdf")));
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(Box(QStringLiteral("41"))->mFileInfo->mThumbnail, icon);
}

// A PNG that claims a huge picture: its header says so, its data is tiny.
QByteArray HugePng()
{
    // Starting from a valid picture of one pixel leaves everything but the header's size and
    // checksum as an encoder writes it.
    QImage tiny(1, 1, QImage::Format_RGB32);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    tiny.save(&buffer, "PNG");
    constexpr int kIhdrData = 16; // after signature, length and type
    // At four bytes a pixel, 60000 x 60000 would need 14.4 GB once decoded, while the file itself
    // stays tiny.
    const quint32 side = 60000;
    // PNG stores numbers with the high byte first: 60000 is 0000EA60, so the bytes 00 00 EA 60 go
    // to the width at 16 and to the height at 20.
    for (int i = 0; i < 4; ++i) {
        png[kIhdrData + i] = char(side >> (24 - 8 * i));
        png[kIhdrData + 4 + i] = char(side >> (24 - 8 * i));
    }
    // The checksum covers the chunk's type and data, 4 + 13 = 17 bytes from offset 12. It is made
    // anew because a reader could otherwise reject the file for its checksum and not reach the
    // size.
    const uLong crc = crc32(0, reinterpret_cast<const Bytef *>(png.constData() + 12), 17);
    // It follows the 13 data bytes, at 16 + 13 = 29, again with the high byte first.
    for (int i = 0; i < 4; ++i)
        png[29 + i] = char(crc >> (24 - 8 * i));
    return png;
}

TEST_F(CFilesTest, ReceivedThumbnailsDecodeOnlyWithinTheLimit)
{
    m_dlg->SetReady(1);
    // Smaller than the box in both directions, so it must come out at 40 x 30 and not be enlarged.
    QImage small(40, 30, QImage::Format_RGB32);
    small.fill(Qt::red);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    small.save(&buffer, "JPG");
    Offer(QStringLiteral("16"), QStringLiteral("s.jpg"), QStringLiteral("0123456789ABCDEF"),
          QString::fromLatin1(CBase64::Encode(jpeg)));
    ASSERT_TRUE(WaitForPictures());
    ASSERT_NE(Box(QStringLiteral("16")), nullptr);
    EXPECT_EQ(Box(QStringLiteral("16"))->mFileInfo->mThumbnail.size(), QSize(40, 30));
    EXPECT_EQ(Box(QStringLiteral("16"))->mFileInfo->mIsImage, 1);

    Offer(QStringLiteral("17"), QStringLiteral("h.png"), QStringLiteral("0123456789ABCDEF"),
          QString::fromLatin1(CBase64::Encode(HugePng())));
    ASSERT_TRUE(WaitForPictures());
    ASSERT_NE(Box(QStringLiteral("17")), nullptr);
    // The offer itself stays usable: the box is there, only without a picture.
    EXPECT_TRUE(Box(QStringLiteral("17"))->mFileInfo->mThumbnail.isNull());
}

// A colleague's thumbnail goes through the picture gate on its worker: each
// hostile picture is refused or shown no larger than its box, no file of the
// user's that a picture names is opened, and the window's thread is not held.
TEST_F(CFilesTest, HostileThumbnailsAreRefusedOrShownSmallWithoutHoldingTheWindow)
{
    const QSize shown(200, 200); // the largest a thumbnail is kept at
    m_dlg->SetReady(1);
    QImage own(8, 8, QImage::Format_RGB32);
    own.fill(Qt::green);
    // A real picture that would decode, so a file that names it would have something to show if it
    // were followed.
    const QString decoy = WriteFile(QStringLiteral("holiday.png"), kctest::Encoded(own, "png"));
    const QVector<kctest::CHostilePicture> pictures = kctest::HostilePictures(decoy);
    // Started after the decoy is written, so the writing does not count as an opening.
    kctest::COpenWatch watch(decoy);
    // Without a working watch the check at the end would pass and prove nothing.
    ASSERT_TRUE(watch.IsWatching());
    kctest::StallDetector stall;
    int number = 100;
    for (const kctest::CHostilePicture &picture : pictures) {
        SCOPED_TRACE(picture.what);
        const QString box = QString::number(++number);
        // Each picture is measured by itself, so a slow turn is charged to the one that caused it.
        stall.Reset();
        const QString text = QString::fromLatin1(CBase64::Encode(picture.bytes));
        Offer(box, QStringLiteral("photo.png"), QStringLiteral("0123456789ABCDEF"), text);
        ASSERT_TRUE(WaitForPictures());
        // Painting the view brings the cost of drawing the thumbnail into the measurement as well
        // as that of parsing and decoding.
        m_dlg->ChatView()->grab();
        EXPECT_LT(stall.LongestMs(), kctest::kHangTurnMs) << stall.LongestTurn().toStdString();
        const CHATITEM *item = Box(box);
        ASSERT_NE(item, nullptr);
        // A thumbnail longer than any sender makes is dropped at the door, whatever it holds.
        if (text.size() > kcbounds::kMaxThumbnailUnits)
            EXPECT_TRUE(item->mFileInfo->mThumbnail.isNull());
        else
            EXPECT_EQ(kctest::OutcomeMismatch(picture, item->mFileInfo->mThumbnail, shown).toStdString(), "");
    }
    // Asked once after the loop, as it covers every picture tried above.
    EXPECT_FALSE(watch.WasOpened());
}

// Twenty offers of an 8000 x 2000 PNG of some 50 KB: each box keeps its
// thumbnail at the size it shows it, and the decodes, one at a time on the
// gate's worker, take no more than the bound at any moment.
TEST_F(CFilesTest, ManyLargeThumbnailsStayWithinTheMemoryBound)
{
    constexpr int kOffers = 20;
    // The address sanitizer pads every block and keeps freed ones in its
    // quarantine: its figure is not the plain build's.
#if defined(__SANITIZE_ADDRESS__)
    constexpr qint64 kMaxGrowthKb = 1024 * 1024;
#else
    // One decoded picture takes 8000 * 2000 * 4 bytes, 64 MB, so decoding one at a time fits in
    // this bound, while twenty kept at full size, 1.28 GB, would not.
    constexpr qint64 kMaxGrowthKb = 200 * 1024;
#endif
    m_dlg->SetReady(1);
    // Made before the starting figure is read, so the cost of building the picture is not part of
    // the growth.
    const QString thumbnail = QString::fromLatin1(CBase64::Encode(kctest::LargePng()));
    // The peak belongs to the whole process, so without the reset an earlier test's peak could be
    // counted here.
    kctest::ResetPeakResident();
    const qint64 startKb = kctest::StatusKb("VmRSS:");
    // The offers follow one another without a wait, so decodes can queue up and their memory could
    // add up if they ran side by side.
    for (int i = 0; i < kOffers; ++i)
        Offer(QString::number(200 + i), QStringLiteral("wide.png"), QStringLiteral("0123456789ABCDEF"), thumbnail);
    ASSERT_TRUE(WaitForPictures());
    const qint64 growthKb = kctest::PeakResidentKb() - startKb;
    // Puts the figure in the test report, so it can be followed even while the test passes.
    RecordProperty("PeakGrowthKb", int(growthKb));
    for (int i = 0; i < kOffers; ++i) {
        const CHATITEM *item = Box(QString::number(200 + i));
        ASSERT_NE(item, nullptr);
        // Fitted to a width of 200 with the shape kept: 2000 * 200 / 8000 = 50.
        EXPECT_EQ(item->mFileInfo->mThumbnail.size(), QSize(200, 50)) << i;
    }
    EXPECT_LT(growthKb, kMaxGrowthKb);
}

} // namespace kcchat
