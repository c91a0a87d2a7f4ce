// Memos end to end with the local peer: the attachment API's request bytes
// and reply reading, uploads and downloads through the transfer panel, a
// memo with two attachments from one user to two others and its reply, and
// the cloud-disk list over HTTPS with a test certificate.
#include "MemoArrivals.h"
#include "controls/CloudDiskListBox.h"
#include "controls/OutsideHtml.h"
#include "controls/QHtmlEdit.h"
#include "core/AcceptedCerts.h"
#include "core/MainData.h"
#include "core/Markup.h"
#include "core/MessengerConnection.h"
#include "core/ServerInfo.h"
#include "core/TreeCtrlItem.h"
#include "media/DlgMemoFile.h"
#include "media/DlgWisperRead.h"
#include "media/DlgWisperWrite.h"
#include "media/MemoDialogs.h"
#include "peer/PeerProcess.h"
#include "peer/WireClient.h"
#include "peer/WireConnection.h"
#include "protocol/ReplyWindows.h"
#include "protocol/XmlWork.h"

#include "common/StallDetector.h"
#include "controls/FifoWatch.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QTest>

using namespace DLG_UI;

using kcpeer::WireConnection;

namespace {

// Drives the real memo windows, transfer panels and cloud list against a peer process started for
// each test. Signed-in wire clients play the users: a window sends its requests through the global
// messenger connection, and the test reads the answer from the client and hands it to the window
// itself. Received documents go through the XML parser to whichever reply host is installed.
// Uploads and downloads finish asynchronously, so the tests wait on panel state while the event
// loop runs. The windows share the global main data, which is why the fixture rebuilds it before
// each test and unhooks the global pointers after it.
constexpr int kWaitMs = kctest::kHangMs;
// Tables nested this deep froze the read window for a minute, or crashed it.
constexpr int kDeepTables = 3000;

// Catches the memo the parser hands to the owner window.
class CMemoCatcher : public IReplyHost
{
public:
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
    // Stores a copy of each memo in order of arrival, so a test can open a window on it later,
    // under another user's connection.
    void OpenMemoRead(const MEMOINFO &memo, int) override { m_memos.append(memo); }
    void ShowMessageBox(const QString &) override {}
    QList<MEMOINFO> m_memos;
};

// Opens each memo in the real read window, as the owner window does.
class CMemoOpener : public CMemoCatcher
{
public:
    void OpenMemoRead(const MEMOINFO &memo, int show) override
    {
        // The window is registered in the global list before it is shown, the same order the tests
        // use when they open one by hand.
        auto *window = new CDlgWisperRead(memo);
        g_MainData.m_arrMemoReadWnds.append(window);
        window->ShowWindow(show == 0 ? SW_HIDE : SW_SHOW);
        m_windows.append(window);
    }
    // Guarded pointers, because a window can be deleted after it is closed; an entry then turns
    // null instead of dangling.
    QList<QPointer<CDlgWisperRead>> m_windows;
};

// Answers at once in place of the modal dialogs, which would otherwise hold the test until someone
// clicked. Questions get yes, file choices come back empty.
class CNoDialogs : public IMemoDialogs
{
public:
    bool AskYesNo(const QString &, QWidget *) override { return true; }
    void Notify(const QString &text, QWidget *) override { m_notes.append(text); }
    QStringList ChooseFiles(const QString &, QWidget *) override { return {}; }
    QString ChooseSavePath(const QString &, QWidget *) override { return {}; }
    QStringList m_notes;
};

class CDoneCounter : public QObject, public platform::MessageTarget
{
public:
    CDoneCounter() : MessageTarget(this) {}
    LRESULT OnMessage(UINT msg, WPARAM, LPARAM) override
    {
        // Other messages to the owner are accepted but not counted, so the total is exactly the
        // number of upload-done posts.
        m_nDone += msg == UWM_MEMO_UPLOAD_DONE ? 1 : 0;
        return 1;
    }
    int m_nDone = 0;
};

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    // The marker for a file that cannot be opened keeps a missing file apart from an empty one in
    // comparisons.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

void WriteAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A failed assertion here leaves just this helper; the calling test runs on and fails later on
    // the file's content.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// --- the attachment API without a server

TEST(MemoFileApiTest, UploadIsTheExactMultipartRequest)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.txt"));
    WriteAll(path, "12345");
    platform::CHttpRequest request;
    // The display name holds a double quote, which would end the quoted filename in the part
    // header early; it is expected as an underscore.
    ASSERT_TRUE(MemoFileApi::BuildUpload(QStringLiteral("http://h/ngw/whisper/api/files"), path,
                                         QStringLiteral("r\"e.txt"), QStringLiteral("k3,k2,k1,"), QStringLiteral("KEY"),
                                         request));
    // The delimiter in the body is the header's boundary with two more hyphens in front, as
    // multipart requires, and the closing one has two more behind. The space before "userfile" is
    // part of the expected bytes.
    const QByteArray head = "\r\n----------------------123456789\r\n"
                            "Content-Disposition: form-data; name=\" userfile\"; filename=\"r_e.txt\"\r\n"
                            "Content-Type: application/octet-stream\r\n\r\n";
    const QByteArray tail = "\r\n----------------------123456789--\r\n";
    EXPECT_EQ(request.m_body.ToBytes(), head + "12345" + tail);
    EXPECT_TRUE(request.m_bHttp10);
    // The headers are compared as a list, so their order counts too. Content-Length covers the
    // part header and the closing delimiter as well as the 5 file bytes.
    EXPECT_EQ(request.m_arrHeaders,
              (QList<QByteArray>{"Content-Length: " + QByteArray::number(head.size() + 5 + tail.size()),
                                 "Content-Type: multipart/form-data; boundary=--------------------123456789",
                                 "KESTRUN_USERKEY:k3,k2,k1,", "Authorization: Token api_key='KEY'"}));
    const platform::CHttpRequest get = MemoFileApi::BuildDownload(QStringLiteral("http://h/f"), QStringLiteral("a b/c"),
                                                                  QStringLiteral("K"), QStringLiteral("/t"));
    // The key's slash is escaped so that the key stays one path segment: "a b/c" becomes
    // "a%20b%2Fc". The KESTRUN_FILEKEY header carries the same key unescaped.
    EXPECT_EQ(get.m_strUrl, QStringLiteral("http://h/f/a%20b%2Fc"));
    EXPECT_EQ(get.m_arrHeaders, (QList<QByteArray>{"Content-Type: Content-Type: xml", "KESTRUN_FILEKEY: a b/c",
                                                   "Authorization: Token api_key='K'"}));
}

TEST(MemoFileApiTest, ReplyIdIsReadAsJson)
{
    // Plain text searching would be fooled by several of these: "fileid" ends in "id",
    // "unsuccessful" contains "success", and the bare text holds both words. An id is returned
    // just for a JSON reply whose result is exactly "success"; otherwise the answer is empty.
    const std::pair<const char *, const char *> cases[] = {
        {R"({"result":"success","id":"F000123"})", "F000123"},
        {R"({"result": "success", "id": "F7"})", "F7"},
        {R"({"valid":"x","result":"success","fileid":"no","id":"F8"})", "F8"},
        {R"({"result":"unsuccessful","id":"F9"})", ""},
        {R"({"result":"success"})", ""},
        {R"(success id)", ""},
        {"", ""},
    };
    for (const auto &[reply, id] : cases)
        EXPECT_EQ(MemoFileApi::ParseUploadReply(reply), QLatin1String(id)) << reply;
}

TEST(MemoFileApiTest, TargetNamesStayInTheirFolderAndNumberBeforeTheExtension)
{
    QTemporaryDir dir;
    // The folder name has a dot of its own. Looking for the extension in the whole path would
    // split "v1.2/README" inside the folder name, instead of giving "README(1)".
    QDir(dir.path()).mkpath(QStringLiteral("v1.2"));
    const QString folder = dir.filePath(QStringLiteral("v1.2"));
    for (const char *name : {"a.txt", "a(1).txt", "README"})
        WriteAll(folder + u'/' + QLatin1String(name), "x");
    // a.txt and a(1).txt both exist, so counting goes on to the first free number, 2.
    EXPECT_EQ(MemoFileApi::UniqueTargetPath(folder + QStringLiteral("/a.txt")), folder + QStringLiteral("/a(2).txt"));
    EXPECT_EQ(MemoFileApi::UniqueTargetPath(folder + QStringLiteral("/README")), folder + QStringLiteral("/README(1)"));
    EXPECT_EQ(MemoFileApi::UniqueTargetPath(folder + QStringLiteral("/new.txt")), folder + QStringLiteral("/new.txt"));
    // Both slash styles separate folders, and just the last component survives. Control characters
    // and leading dots are dropped, and if nothing is left the name becomes "attachment": the
    // sixth row but one is dots and control characters throughout.
    const std::pair<const char *, const char *> names[] = {
        {"../../etc/passwd", "passwd"}, {"..\\x\\y.doc", "y.doc"},
        {"..", "attachment"},           {"", "attachment"},
        {"ok.pdf", "ok.pdf"},           {"two\nlines.txt", "twolines.txt"},
        {".\x85.\x7f", "attachment"},   {"..hidden\r", "hidden"}};
    for (const auto &[name, safe] : names)
        EXPECT_EQ(MemoFileApi::SafeBaseName(QLatin1String(name)), QLatin1String(safe)) << name;
    // U+202E reverses the display of what follows, so this name would look like "invoiceexe.pdf"
    // while still ending in .exe.
    EXPECT_EQ(MemoFileApi::SafeBaseName(QStringLiteral("invoice\u202Efdp.exe")), QStringLiteral("invoicefdp.exe"));
}

// --- with the peer

class MemoPeerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The main data is global and outlives a test, so it is recreated first; users and open
        // windows of the test before would otherwise still be listed.
        CMainData::Destroy();
        CMainData::Create();
        ASSERT_TRUE(m_peer.Start());
        g_ServerInfo.m_bHttps = 0;
        g_ServerInfo.m_bSupportWhisperResult = 0;
        // The peer's ports are asked for after it has started. The transfers use the plain HTTP
        // port, matching the HTTPS switch turned off above.
        g_MainData.m_strDomain = QStringLiteral("127.0.0.1:%1").arg(m_peer.Port("http"));
        for (const auto &[key, name] : {std::pair{"u101", "Alice Park"}, {"u102", "Minjun"}, {"u103", "Brian"}}) {
            auto node = std::make_unique<TreeCtrlItem>(QLatin1String(name));
            // These keys are what the memos carry as sender and receivers, and what FindUserItem
            // looks up. The display names come from these nodes.
            node->m_UserInfo.m_strKey = QLatin1String(key);
            node->m_UserInfo.m_strName = QLatin1String(name);
            g_MainData.AddUserItem(std::move(node));
        }
        SetMemoDialogs(&m_dialogs);
    }
    // The dialogs belong to the fixture, while the connection and the reply host are locals of the
    // test body and already gone here. The globals must let go of all three before the next test
    // runs.
    void TearDown() override
    {
        SetMemoDialogs(nullptr);
        SetMessengerConnection(nullptr);
        SetReplyHost(nullptr);
    }
    // Returns null when the connection fails or no login answer arrives, so callers assert the
    // result before they use it.
    std::unique_ptr<kcpeer::CWireClient> SignIn(const char *id)
    {
        auto client = std::make_unique<kcpeer::CWireClient>(1, false);
        if (!client->Connect(m_peer.Port("messenger")))
            return nullptr;
        client->Send(kcpeer::Login(QLatin1String(id), QStringLiteral("demo")));
        return client->WaitFor(QStringLiteral("<LOGIN ")).isEmpty() ? nullptr : std::move(client);
    }
    // The KEY and PARAMETER2 of the next WEBAUTOLOGIN answer the client gets.
    static std::pair<QString, QString> NextWebKey(kcpeer::CWireClient &client)
    {
        // Answers are taken in the order they arrive, so each request needs its own call here.
        // PARAMETER2 brings back what the request named, a local path for an upload or a file key
        // for a download, which ties the key to its file.
        const QString reply = client.WaitFor(QStringLiteral("<WEBAUTOLOGIN "));
        const auto pair =
            std::make_pair(kcpeer::ReplyAttribute(reply, QStringLiteral("WEBAUTOLOGIN"), QStringLiteral("KEY")),
                           kcpeer::ReplyAttribute(reply, QStringLiteral("WEBAUTOLOGIN"), QStringLiteral("PARAMETER2")));
        return pair;
    }
    // Sends the request directly rather than through a window and waits for the answer. The tests
    // ask for kind 23 before an upload and kind 18 before a download.
    QString IssueKey(kcpeer::CWireClient &client, int kind)
    {
        CXmlWork xml;
        client.Send(xml.BuildUserWebAutoLogin(kind, QStringLiteral("1"), QStringLiteral("p")));
        return NextWebKey(client).first;
    }

    kcpeer::CPeerProcess m_peer;
    CNoDialogs m_dialogs;
    // A fresh folder for each test, removed with the fixture. The cancel test compares its whole
    // file listing, so anything written here counts.
    QTemporaryDir m_dir;
};

TEST_F(MemoPeerTest, PanelCountsSkipsAMissingSourceAndDownloadsOnlyGoodReplies)
{
    auto alice = SignIn("alice");
    ASSERT_TRUE(alice);
    // One counter serves all the panels in this test, so the expected totals build up: 1 after the
    // empty queue, 2 after the upload, and still 2 after the downloads.
    CDoneCounter owner;
    // An empty queue ends at once with "1/0".
    {
        CDlgMemoFile empty(&owner, nullptr);
        empty.Start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return owner.m_nDone == 1; }, kWaitMs));
        EXPECT_EQ(empty.GetState(), CDlgMemoFile::STATE_DONE);
        EXPECT_EQ(empty.GetCountText(), QStringLiteral("1/0"));
    }
    const QString source = m_dir.filePath(QStringLiteral("b.txt"));
    WriteAll(source, "second file");
    CDlgMemoFile upload(&owner, nullptr);
    // This source is never written. The panel must pass over it and still upload the next one,
    // rather than stop the queue.
    upload.AddUpload(m_dir.filePath(QStringLiteral("gone.txt")), QStringLiteral("gone.txt"), QStringLiteral("1"),
                     IssueKey(*alice, 23));
    upload.AddUpload(source, QStringLiteral("b.txt"), QStringLiteral("11"), IssueKey(*alice, 23));
    // Receiver keys are joined with a comma after each one, the last included.
    upload.m_strReceivers = QStringLiteral("u102,");
    upload.Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return owner.m_nDone == 2; }, kWaitMs));
    EXPECT_EQ(upload.GetState(), CDlgMemoFile::STATE_DONE);
    EXPECT_EQ(upload.GetCountText(), QStringLiteral("2/2"));
    // The count reaches 2/2 because the skipped entry is counted as handled, yet the key and name
    // lists hold just the file that went up, so they still match index by index.
    ASSERT_EQ(upload.m_arrFileKey.size(), 1);
    EXPECT_EQ(upload.m_arrFileName, QStringList{QStringLiteral("b.txt")});
    // Into a folder holding the name already; a refused key leaves no file behind.
    WriteAll(m_dir.filePath(QStringLiteral("out.txt")), "old");
    CDlgMemoFile download(&owner, nullptr);
    // Direction 0 turns the panel into a downloader; the upload panel above keeps the default.
    download.m_nDirection = 0;
    download.AddDownload(upload.m_arrFileKey[0], m_dir.filePath(QStringLiteral("out.txt")), IssueKey(*alice, 18),
                         QStringLiteral("out.txt"));
    // The file key is good and the access key is not. The panel must still reach its done state
    // without saving the error reply as bad.txt.
    download.AddDownload(upload.m_arrFileKey[0], m_dir.filePath(QStringLiteral("bad.txt")), QStringLiteral("nokey"),
                         QStringLiteral("bad.txt"));
    download.Start();
    // Waits on the panel's state because a download gives the owner no message to count.
    ASSERT_TRUE(QTest::qWaitFor([&] { return download.GetState() == CDlgMemoFile::STATE_DONE; }, kWaitMs));
    // out.txt already holds "old", so the download is numbered instead of replacing it.
    EXPECT_EQ(ReadAll(m_dir.filePath(QStringLiteral("out(1).txt"))), QByteArray("second file"));
    EXPECT_FALSE(QFileInfo::exists(m_dir.filePath(QStringLiteral("bad.txt"))));
    EXPECT_FALSE(download.AddDownload(QStringLiteral("x"), QStringLiteral("/tmp/x"), QStringLiteral("k"), QString()));
    EXPECT_EQ(owner.m_nDone, 2); // downloads post nothing
}

TEST_F(MemoPeerTest, CancelledDownloadLeavesNoFileUnderTheAttachmentsName)
{
    auto alice = SignIn("alice");
    ASSERT_TRUE(alice);
    CDoneCounter owner;
    const QString source = m_dir.filePath(QStringLiteral("source.bin"));
    WriteAll(source, QByteArray(200000, 'm'));
    CDlgMemoFile upload(&owner, nullptr);
    upload.AddUpload(source, QStringLiteral("big.bin"), QStringLiteral("200000"), IssueKey(*alice, 23));
    upload.m_strReceivers = QStringLiteral("u102,");
    upload.Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return owner.m_nDone == 1; }, kWaitMs));
    ASSERT_EQ(upload.m_arrFileKey.size(), 1);

    // The server sends half the attachment and holds the rest; the user cancels.
    ASSERT_TRUE(m_peer.Control(QStringLiteral("memostall on")).value(0).startsWith(QStringLiteral("OK")));
    const QString target = m_dir.filePath(QStringLiteral("big.bin"));
    CDlgMemoFile download(&owner, nullptr);
    download.m_nDirection = 0;
    download.AddDownload(upload.m_arrFileKey[0], target, IssueKey(*alice, 18), QStringLiteral("big.bin"));
    download.Start();
    // Progress above zero shows that bytes have arrived, so the cancel hits a transfer under way
    // and not one still waiting to start.
    ASSERT_TRUE(QTest::qWaitFor([&] { return download.GetProgress() > 0; }, kWaitMs));
    download.Cancel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return download.GetState() == CDlgMemoFile::STATE_CANCELLED; }, kWaitMs));
    EXPECT_FALSE(QFileInfo::exists(target));
    // The listing also catches a leftover partial file under another name, which checking the
    // target alone would miss.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("source.bin")});

    // Whole, it takes the name.
    ASSERT_TRUE(m_peer.Control(QStringLiteral("memostall off")).value(0).startsWith(QStringLiteral("OK")));
    CDlgMemoFile again(&owner, nullptr);
    // The retry uses a new panel and asks for a new key, while the file key from the upload is
    // used again.
    again.m_nDirection = 0;
    again.AddDownload(upload.m_arrFileKey[0], target, IssueKey(*alice, 18), QStringLiteral("big.bin"));
    again.Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return again.GetState() == CDlgMemoFile::STATE_DONE; }, kWaitMs));
    EXPECT_EQ(ReadAll(target), ReadAll(source));
    // The partial file is written beside the target with .part added and must be gone once the
    // download has taken its final name.
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral(".part")));
}

TEST_F(MemoPeerTest, CancelledUploadSendsNoMemo)
{
    auto alice = SignIn("alice");
    ASSERT_TRUE(alice);
    kctest::CFakeConnection wire = WireConnection(*alice);
    // Must be in place before the window asks for an attachment key, since that request goes out
    // through the global connection.
    SetMessengerConnection(&wire);
    auto *write = new CDlgWisperWrite();
    write->AddRecipient(QStringLiteral("Minjun"), g_MainData.FindUserItem(QStringLiteral("u102")));
    write->Editor()->setPlainText(QStringLiteral("with a file"));
    const QString path = m_dir.filePath(QStringLiteral("c.txt"));
    WriteAll(path, "c");
    write->RequestAttachmentKey(path);
    const auto [key, param2] = NextWebKey(*alice);
    // No receiver loop runs here, so the test passes the key on itself. The attachment is added
    // when the key arrives, not when it is asked for.
    ASSERT_TRUE(write->AddAttachment(key, param2));
    // The server holds the upload's answer: the user cancels an upload that
    // is still under way, however quickly a file this small would go.
    ASSERT_TRUE(m_peer.Control(QStringLiteral("memostall on")).value(0).startsWith(QStringLiteral("OK")));
    write->OnSend();
    ASSERT_NE(write->Upload(), nullptr);
    // The repeated command also serves as a question: "OK 1" says that one answer is now being
    // held, so the upload has reached the server before it is cancelled.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return m_peer.Control(QStringLiteral("memostall on")).value(0) == QStringLiteral("OK 1"); }, kWaitMs));
    write->Upload()->Cancel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return write->Upload()->GetState() == CDlgMemoFile::STATE_CANCELLED; }, kWaitMs));
    // The stall is lifted before the quiet stretch. With the answer still held, silence on the
    // wire would prove nothing about the cancel.
    ASSERT_TRUE(m_peer.Control(QStringLiteral("memostall off")).value(0).startsWith(QStringLiteral("OK")));
    // Nothing is sent: a quiet stretch, which only a memo sent would break.
    QTest::qWait(200);
    // The text matches both the memo itself and its MEMOSENDDATARESULT answer, so either one would
    // fail the check.
    EXPECT_TRUE(alice->Drain(300).filter(QStringLiteral("MEMOSENDDATA")).isEmpty());
    // The window stays open with the user's text in it, and so the test has to delete it.
    EXPECT_TRUE(g_MainData.m_arrMemoWriteWnds.contains(write));
    delete write;
}

TEST_F(MemoPeerTest, MemoWithTwoAttachmentsReachesTwoUsersAndIsAnswered)
{
    auto alice = SignIn("alice");
    auto minjun = SignIn("minjun");
    auto brian = SignIn("brian");
    ASSERT_TRUE(alice && minjun && brian);
    kctest::CFakeConnection aliceWire = WireConnection(*alice);
    SetMessengerConnection(&aliceWire);
    auto *write = new CDlgWisperWrite();
    write->AddRecipient(QStringLiteral("Minjun"), g_MainData.FindUserItem(QStringLiteral("u102")));
    write->AddRecipient(QStringLiteral("Brian"), g_MainData.FindUserItem(QStringLiteral("u103")));
    // The angle brackets are typed as plain text. They must come out of the HTML body unchanged,
    // which the first body line shows further down.
    write->Editor()->setPlainText(QStringLiteral("Quarterly numbers <attached>"));
    const QByteArray bytes[] = {"first attachment", QByteArray(70000, 'z')};
    const QString names[] = {QStringLiteral("q1.txt"), QStringLiteral("q2.bin")};
    for (int i = 0; i < 2; ++i) {
        WriteAll(m_dir.filePath(names[i]), bytes[i]);
        write->RequestAttachmentKey(m_dir.filePath(names[i]));
        const auto [key, path] = NextWebKey(*alice);
        ASSERT_TRUE(write->AddAttachment(key, path));
    }
    write->OnSend();
    // The uploads run first; the memo goes when they are done, and the window with it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !g_MainData.m_arrMemoWriteWnds.contains(write); }, kWaitMs));
    ASSERT_FALSE(alice->WaitFor(QStringLiteral("<MEMOSENDDATARESULT ")).isEmpty());
    EXPECT_TRUE(m_peer.Rejects().isEmpty()) << m_peer.Rejects().join(u'\n').toStdString();

    CMemoCatcher catcher;
    SetReplyHost(&catcher);
    for (kcpeer::CWireClient *receiver : {minjun.get(), brian.get()}) {
        const QString doc = receiver->WaitFor(QStringLiteral("<MEMOREVDATA "));
        ASSERT_FALSE(doc.isEmpty());
        // Takes over the global arrivals hook for this round and puts the previous one back when
        // it goes out of scope, so it must live until the parsing is done.
        kctest::MemoArrivals memos;
        CXmlWork xml;
        xml.ParseReceived(doc);
    }
    ASSERT_EQ(catcher.m_memos.size(), 2);
    const MEMOINFO memo = catcher.m_memos[0];
    EXPECT_EQ(memo.m_arrFileNames, (QStringList{names[0], names[1]}));
    // The keys come in the reverse of the order the recipients were added, while the read window
    // below still shows Minjun first.
    EXPECT_EQ(memo.m_arrCcKeys, (QStringList{QStringLiteral("u103"), QStringLiteral("u102")}));

    kctest::CFakeConnection minjunWire = WireConnection(*minjun);
    SetMessengerConnection(&minjunWire);
    // From here on the program acts as Minjun: both the wire and the user's own key are switched
    // before the read window is built.
    g_MainData.m_MyInfo.m_strKey = QStringLiteral("u102");
    auto *read = new CDlgWisperRead(memo);
    g_MainData.m_arrMemoReadWnds.append(read);
    read->show();
    EXPECT_EQ(read->SenderText(), QStringLiteral("Alice Park"));
    EXPECT_EQ(read->ReceiversText(), QStringLiteral("Minjun,Brian"));
    EXPECT_TRUE(read->windowTitle().startsWith(u'['));
    EXPECT_EQ(CDlgWisperRead::GetFirstBodyLine(memo.m_strMemo), QStringLiteral("Quarterly numbers <attached>"));
    // Both rows dropped into a folder: two kind-18 keys, both files land there.
    read->AttachmentList()->selectAll();
    const QString folder = m_dir.filePath(QStringLiteral("drop"));
    QDir().mkpath(folder);
    // Sends one key request for each selected row, which is why both rows are selected first and
    // two answers are read below.
    read->OnDropFolderFound(folder);
    for (int i = 0; i < 2; ++i) {
        const auto [key, fileKey] = NextWebKey(*minjun);
        EXPECT_TRUE(read->DownloadAttachment(key, fileKey));
    }
    for (int i = 0; i < 2; ++i) {
        const QString target = QDir(folder).filePath(names[i]);
        // Compares the whole content and not mere existence, so a file that is still being written
        // does not pass.
        ASSERT_TRUE(QTest::qWaitFor([&] { return ReadAll(target) == bytes[i]; }, kWaitMs)) << target.toStdString();
    }
    // The reply quotes the memo and goes back to the sender.
    read->OnReply();
    // The list holds the window interface, so the cast both reaches the concrete class and shows
    // that a real compose window was opened last.
    auto *reply = dynamic_cast<CDlgWisperWrite *>(g_MainData.m_arrMemoWriteWnds.last());
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->GetReceivers(), QStringLiteral("u101,"));
    // Checks the end alone, since the quote may have a heading in front of the original body.
    EXPECT_TRUE(reply->m_strQuoteHtml.endsWith(memo.m_strMemo));
    delete reply;
    // Qt keeps objects passed to deleteLater until their event is handled. Handling the events
    // here lets the windows go while the peer and the globals still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A 3,500,000-byte attachment reads "3.3 MB" in the sender's compose window
// and in the receiver's read window, as a chat file box shows it, while the
// memo carries and the server keeps the count of bytes.
TEST_F(MemoPeerTest, AttachmentSizeReadsInUnitsOnBothEndsAndTravelsInBytes)
{
    // 3500000 / 1048576 is about 3.34, hence "3.3 MB"; units of a thousand would have read 3.5.
    constexpr qint64 kBytes = 3500000;
    auto alice = SignIn("alice");
    auto minjun = SignIn("minjun");
    ASSERT_TRUE(alice && minjun);
    kctest::CFakeConnection aliceWire = WireConnection(*alice);
    SetMessengerConnection(&aliceWire);
    auto *write = new CDlgWisperWrite();
    write->AddRecipient(QStringLiteral("Minjun"), g_MainData.FindUserItem(QStringLiteral("u102")));
    write->Editor()->setPlainText(QStringLiteral("The image"));
    const QString path = m_dir.filePath(QStringLiteral("disk.img"));
    WriteAll(path, QByteArray(kBytes, 'd'));
    write->RequestAttachmentKey(path);
    const auto [key, param2] = NextWebKey(*alice);
    ASSERT_TRUE(write->AddAttachment(key, param2));
    EXPECT_EQ(write->AttachmentList()->item(0)->text(), QStringLiteral("disk.img(3.3 MB)"));
    write->OnSend();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !g_MainData.m_arrMemoWriteWnds.contains(write); }, kWaitMs));

    const QString doc = minjun->WaitFor(QStringLiteral("<MEMOREVDATA "));
    ASSERT_FALSE(doc.isEmpty());
    // The exact count must travel, because 3.3 MB cannot be turned back into 3500000.
    EXPECT_TRUE(doc.contains(QStringLiteral("SIZE=\"3500000\""))) << doc.toStdString();
    // This host opens a real read window from the parsed memo, so the size on its list has come
    // through the wire format and the parser.
    CMemoOpener opener;
    SetReplyHost(&opener);
    kctest::MemoArrivals memos;
    CXmlWork xml;
    xml.ParseReceived(doc);
    ASSERT_EQ(opener.m_windows.size(), 1);
    CDlgWisperRead *read = opener.m_windows[0];
    // The guarded pointer is copied to a raw one; null here would mean that the window had closed
    // itself on opening.
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->AttachmentList()->count(), 1);
    EXPECT_EQ(read->AttachmentList()->item(0)->text(), QStringLiteral("disk.img(3.3 MB)"));
    read->OnOk();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A lying server sends memos whose bodies, and a sender whose name, are markup
// naming a pipe and a device, or nesting tables thousands deep: the real read
// window (and a reply's editor) opens neither, and the user-interface thread
// never stops for long.
TEST_F(MemoPeerTest, HostileBodiesAndSenderNamesOpenNothingAndNeverStall)
{
    auto alice = SignIn("alice");
    ASSERT_TRUE(alice);
    kctest::CFakeConnection wire = WireConnection(*alice);
    SetMessengerConnection(&wire);
    CMemoOpener opener;
    SetReplyHost(&opener);
    const QString fifo = m_dir.filePath(QStringLiteral("pipe"));
    // The watch is set up before any window exists, so an opening of the pipe by any of the bodies
    // is seen. A read from a pipe with no writer can block the thread that opens it.
    kctest::CFifoWatch watch(fifo);
    ASSERT_TRUE(watch.IsMade());
    const QString name = QStringLiteral("<img src=\"%1\"><b>Minjun</b>").arg(fifo);
    // The memos carry just the key u102, and the window takes the sender's name from this node, so
    // the markup arrives by the name as well as by the body.
    g_MainData.FindUserItem(QStringLiteral("u102"))->m_UserInfo.m_strName = name;
    QString tables;
    // The tags are left open on purpose: each table sits inside the cell before it, 3000 deep,
    // with the one word at the bottom.
    for (int i = 0; i < kDeepTables; ++i)
        tables += QStringLiteral("<table><tr><td>");
    tables += QStringLiteral("deep");
    // The same pipe and device are named by image source, file URL, table background and style,
    // since each may be loaded by a different path in the renderer.
    const QString bodies[] = {
        QStringLiteral("<p>pipe <img src=\"%1\"> here</p>").arg(fifo),
        QStringLiteral("<p>zero <img src=\"/dev/zero\"><img src=\"file:///dev/zero\" width=9 height=9></p>"),
        QStringLiteral("<table background=\"%1\"><tr><td style=\"background-image:url(%1)\">bg</td></tr></table>")
            .arg(fifo),
        tables,
    };
    kctest::StallDetector stall;
    int index = 0;
    for (const QString &body : bodies) {
        SCOPED_TRACE(body.left(60).toStdString());
        // The body is escaped to fit inside the MEMO attribute, and the parser restores it. The
        // running INDEX lets the wait below tell this memo from the earlier ones.
        const QString doc = QStringLiteral("<XML><VER>20150915</VER><ALARM><MEMOREVDATA USERKEY=\"u102\" "
                                           "SENDTIME=\"1717373100\" INDEX=\"%1\" TYPE=\"html\" MEMO=\"%2\"/>"
                                           "</ALARM></XML>")
                                .arg(++index)
                                .arg(body.toHtmlEscaped());
        // Base64 keeps the document, with its spaces and quotes, as a single word of the control
        // command.
        const QStringList answer =
            m_peer.Control(QStringLiteral("inject64 u101 ") + QString::fromLatin1(doc.toUtf8().toBase64()));
        ASSERT_TRUE(!answer.isEmpty() && answer.last().startsWith(QStringLiteral("OK")));
        const QString received = alice->WaitFor(QStringLiteral("INDEX=\"%1\"").arg(index));
        ASSERT_FALSE(received.isEmpty());
        // Measured from here, so the wait for the memo does not count; parsing, opening and
        // painting the window do.
        stall.Reset();
        kctest::MemoArrivals memos;
        CXmlWork xml;
        xml.ParseReceived(received);
        ASSERT_EQ(opener.m_windows.size(), index);
        CDlgWisperRead *read = opener.m_windows.last();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(read, kctest::kHangMs));
        // Forces a full paint, so images or layout left until drawing are covered. The short wait
        // after it lets events queued by the paint run.
        read->grab();
        QTest::qWait(50);
        EXPECT_LT(stall.LongestMs(), kctest::kHangTurnMs) << stall.LongestTurn().toStdString();
        EXPECT_FALSE(watch.WasOpened());
        // The name must appear with its tags as written, not as bold text or an image.
        EXPECT_EQ(read->SenderText(), name);
    }
    // The last body, quoted in a reply, goes into the compose window's editor just as bounded.
    opener.m_windows.last()->OnReply();
    auto *reply = dynamic_cast<CDlgWisperWrite *>(g_MainData.m_arrMemoWriteWnds.last());
    ASSERT_NE(reply, nullptr);
    stall.Reset(); // from here on: the quote, not the making of a window
    // The quote goes in once the editor's page has loaded.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return reply->Editor()->toPlainText().contains(QLatin1String("deep")); }, kWaitMs));
    reply->grab();
    QTest::qWait(50);
    EXPECT_LT(stall.LongestMs(), kctest::kHangTurnMs) << stall.LongestTurn().toStdString();
    EXPECT_FALSE(watch.WasOpened());
    // The tables here are purely nested, so the number of opening tags equals the depth: 3000 went
    // in and no more than the limit may be left in the quote.
    EXPECT_LE(reply->m_strQuoteHtml.count(QLatin1String("<table")), COM_CONTROL::kMaxOutsideTableDepth);
    delete reply;
    for (CDlgWisperRead *read : std::as_const(opener.m_windows)) {
        // Entries whose window has already been deleted read as null and are skipped.
        if (read)
            read->OnOk();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A file name on the download panel is shown as written, never as markup.
    CDoneCounter owner;
    CDlgMemoFile panel(&owner, nullptr);
    // The panel's children are found by their control number written as text, which serves as the
    // object name.
    const auto *label = panel.findChild<QLabel *>(QString::number(IDC_MEMOFILE_NAME));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
}

TEST_F(MemoPeerTest, CloudDiskListsOverHttpsOnlyWithATrustedCertificate)
{
    const QString server = QStringLiteral("127.0.0.1:%1").arg(m_peer.Port("https"));
    // The server and the login data must be set before the box is built, since its constructor
    // starts the sign-in by itself.
    g_MainData.m_strDomain = server;
    g_MainData.m_strUserId = QStringLiteral("alice");
    g_MainData.m_strPassword = QStringLiteral("demo");
    {
        // The self-signed test certificate is not trusted yet: no password goes out, no rows.
        COM_CONTROL::CCloudDiskListBox untrusted;
        ASSERT_TRUE(QTest::qWaitFor([&] { return untrusted.PendingLoads() == 0; }, kWaitMs));
        EXPECT_EQ(untrusted.count(), 0);
        EXPECT_FALSE(untrusted.IsSignedIn());
    }
    const auto certs = QSslCertificate::fromPath(m_peer.DataDir() + QStringLiteral("/peer-cert.pem"));
    ASSERT_FALSE(certs.isEmpty());
    // Trust is recorded for this host and port together with the certificate's SHA-1 digest in
    // hex, so it covers just this certificate on this server.
    ASSERT_TRUE(CAcceptedCerts::Accept(server, QString::fromLatin1(certs[0].digest(QCryptographicHash::Sha1).toHex())));
    // A new box is built after the acceptance, so that a fresh sign-in runs against the same
    // server and only the trust has changed.
    COM_CONTROL::CCloudDiskListBox list;
    ASSERT_TRUE(QTest::qWaitFor([&] { return list.PendingLoads() == 0; }, kWaitMs));
    EXPECT_TRUE(list.IsSignedIn());
    ASSERT_EQ(list.count(), 3);
    EXPECT_EQ(list.item(0)->text(), QStringLiteral("Docs"));
    // A size of -1 marks a folder. The other size is above 4294967295 and would be cut short in 32
    // bits.
    EXPECT_EQ(list.RowFile(0)->nSize, -1);
    EXPECT_EQ(list.RowFile(2)->nSize, 5000000000LL);
    // Opening the folder reloads the list from the server with a "..." row on top; a double click
    // on that row, again index 0, goes back to the parent.
    list.OnDblClick(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list.PendingLoads() == 0; }, kWaitMs));
    QStringList rows;
    for (int i = 0; i < list.count(); ++i)
        rows.append(list.item(i)->text());
    EXPECT_EQ(rows, (QStringList{QStringLiteral("..."), QStringLiteral("d1-1.txt"), QStringLiteral("d1-2.txt")}));
    list.OnDblClick(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list.PendingLoads() == 0; }, kWaitMs));
    EXPECT_EQ(list.count(), 3);
    EXPECT_EQ(list.item(0)->text(), QStringLiteral("Docs"));
}

TEST(CloudDiskTest, RequestsAndRepliesFollowTheServiceLayout)
{
    // The quote in the password has to be escaped when the attribute is written, or it would end
    // the value early; reading it back shows that it survives.
    COM_TXT::CMarkup login(COM_CONTROL::BuildCloudLoginXml(QStringLiteral("kim"), QStringLiteral("pw\""), QString()));
    ASSERT_TRUE(login.FindElement("XML") && login.IntoElement() && login.FindElement("LOGIN"));
    EXPECT_EQ(login.GetAttribute("ID"), QStringLiteral("kim"));
    EXPECT_EQ(login.GetAttribute("PASSWORD"), QStringLiteral("pw\""));
    EXPECT_EQ(login.GetAttribute("CLIENT"), QStringLiteral("SYNC_WIN_MESSAGE"));
    COM_TXT::CMarkup list(COM_CONTROL::BuildCloudListXml(QStringLiteral("-1"), QStringLiteral("d1")));
    ASSERT_TRUE(list.FindElement("XML") && list.IntoElement() && list.FindElement("LIST"));
    EXPECT_EQ(list.GetAttribute("SESSION"), QStringLiteral("-1"));
    // The parser works with a cursor, so the calls must run in this order: into LIST first, then
    // to its DIRKEY child, whose text is the folder key.
    ASSERT_TRUE(list.IntoElement() && list.FindElement("DIRKEY"));
    EXPECT_EQ(list.GetElementData(), QStringLiteral("d1"));
    const platform::CHttpRequest request =
        COM_CONTROL::MakeCloudRequest(QStringLiteral("https://h/x"), QStringLiteral("é"));
    // The length is counted in UTF-8 bytes: this single character takes two.
    EXPECT_EQ(request.m_arrHeaders, (QList<QByteArray>{"Content-Length: 2", "Content-Type: Content-Type: xml"}));
    EXPECT_GT(request.m_nTotalTimeoutMs, 0);
    // The result is found by its attribute, whatever the element is called; an empty reply gives
    // an empty result rather than an error.
    EXPECT_EQ(COM_CONTROL::ParseCloudLogin(QStringLiteral("<R><X RESULT=\"-1\"/></R>")), QStringLiteral("-1"));
    EXPECT_EQ(COM_CONTROL::ParseCloudLogin(QString()), QString());
    const auto rows =
        COM_CONTROL::ParseCloudList(QStringLiteral("<R><L><DIR MD5=\"\" NAME=\"D\" KEY=\"d\">D</DIR><OTHER/><FILE "
                                                   "SIZE=\"9\" MD5=\"m\" NAME=\"f\" KEY=\"k\">t</FILE></L></R>"));
    // Each child of the list gives a row, even the unknown element, which becomes an empty one, so
    // row numbers keep matching the reply's order.
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].nSize, -1);
    EXPECT_TRUE(rows[1].strName.isEmpty());
    EXPECT_EQ(rows[2].strText, QStringLiteral("t"));
    EXPECT_EQ(rows[2].nSize, 9);
    // A reply that cannot be parsed gives no rows.
    EXPECT_TRUE(COM_CONTROL::ParseCloudList(QStringLiteral("<broken")).isEmpty());
}

} // namespace
