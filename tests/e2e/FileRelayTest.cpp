// Files between two clients through kestrun-peer's relay: alice signed in on
// the real owner window, whose chat window, parser and transfer engines
// receive; minjun on a wire client of his own, whose offers the server
// answers and whose sending side is a real transfer engine on his connection.
// Every file arrives byte for byte, a taken name gives "(1)" also across a
// dropped relay connection, a cancel leaves nothing under the final name, a
// relay out of reach shows in the box, and a server answer naming a file
// nobody offered sends nothing.
#include "shell/ShellTestUtil.h"

#include "chat/ChatDlg.h"
#include "chat/ChatDlgFactory.h"
#include "chat/QChatView.h"
#include "contacts/ListTalkBox.h"
#include "media/FileTransferEngine.h"
#include "media/FileTransferFactory.h"
#include "peer/WireClient.h"
#include "peer/WireConnection.h"
#include "protocol/XmlWork.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

using COM_CONTROL::CFileTrancProgress;
using COM_CONTROL::CFileTransferEngine;
using COM_CONTROL::CHATITEM;

constexpr char kRoomKey[] = "r1"; // alice's room with minjun in the demo data
constexpr char kAliceKey[] = "u101";
constexpr char kMinjunKey[] = "u102";
constexpr int kTransferLimitMs = 60000;
constexpr int kStepLimitMs = 10000;
constexpr qsizetype kMiB = 1024 * 1024;

QString Attr(const QString &doc, const char *name)
{
    const QRegularExpression re(QStringLiteral("\\b%1=\"([^\"]*)\"").arg(QLatin1String(name)));
    return re.match(doc).captured(1);
}

QByteArray RandomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i + 4 <= size; i += 4) {
        const quint32 word = QRandomGenerator::global()->generate();
        memcpy(bytes.data() + i, &word, 4);
    }
    for (qsizetype i = size - size % 4; i < size; ++i)
        bytes[i] = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

QByteArray Sha256Of(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<unreadable>";
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result();
}

class FileRelayTest : public kcshell::CShellFixture
{
protected:
    void SetUp() override
    {
        CShellFixture::SetUp();
        InstallChatDlgFactory();
        InstallFileTransferFactory();
        ASSERT_TRUE(m_dir.isValid());
    }

    void TearDown() override
    {
        m_senders.clear();
        if (m_pOwner)
            m_pOwner->Logout(0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        g_MainData.m_pChatDlgFactory = nullptr;
        CShellFixture::TearDown();
    }

    // Alice signed in with the room open and ready, minjun signed in beside her.
    DLG_UI::CChatDlg *SignInBoth()
    {
        if (!StartPeer())
            return nullptr;
        MakeOwner();
        TypeAndLogin(QStringLiteral("alice"), QStringLiteral("demo"));
        if (!WaitSignedIn())
            return nullptr;
        COM_CONTROL::CListTalkBox *list = m_pOwner->GetTalkList();
        if (!kctest::WaitFor([list] { return list->FindItem(QLatin1String(kRoomKey)) != nullptr; },
                             kcshell::kSignInLimitMs))
            return nullptr;
        for (int line = 0; line < list->GetCount(); ++line) {
            if (list->GetItemDataPtr(line) == list->FindItem(QLatin1String(kRoomKey)))
                list->SetCurSel(line);
        }
        list->OpenSelectedRoom();
        DLG_UI::CChatDlg *chat = nullptr;
        kctest::WaitFor(
            [&chat] {
                chat = dynamic_cast<DLG_UI::CChatDlg *>(g_MainData.GetChatDlg(
                    QLatin1String(kRoomKey), kChatShowAsSetting, kChatFindOnly, kChatDefaultSkin, kChatPlaceDefault));
                return chat && chat->isVisible() && chat->GetReady() == 1;
            },
            kcshell::kSignInLimitMs);
        if (!chat || chat->GetReady() != 1 || !m_minjun.Connect(m_peer.Port("messenger")))
            return nullptr;
        m_minjun.Send(kcpeer::Login(QStringLiteral("minjun"), QStringLiteral("demo")));
        return WaitForMinjun(QStringLiteral("<LOGIN ")).isEmpty() ? nullptr : chat;
    }

    // A document for minjun, waited for without stopping alice's event loop.
    QString WaitForMinjun(const QString &needle, int limitMs = kStepLimitMs)
    {
        QString doc;
        kctest::WaitFor([&] { return !(doc = m_minjun.WaitFor(needle, 1)).isEmpty(); }, limitMs);
        return doc;
    }

    // Minjun offers the file to the room; his sending side is made from the
    // server's answer, not started yet. Returns the answer.
    QString Offer(const QString &path, CFileTransferEngine **sender)
    {
        const QString name = QFileInfo(path).fileName();
        const QString size = QString::number(QFileInfo(path).size());
        CXmlWork xml;
        m_minjun.Send(xml.BuildFileMFileReq(size, QLatin1String(kRoomKey), path, name,
                                            QLatin1String(kAliceKey) + u'|' + QLatin1String(kMinjunKey) + u'|',
                                            QString()));
        const QString answer = WaitForMinjun(QStringLiteral("<MFILERES "));
        if (answer.isEmpty())
            return {};
        auto engine = std::make_unique<CFileTransferEngine>(QStringLiteral("127.0.0.1"), m_peer.Port("messenger"), 1, 0,
                                                            nullptr, nullptr);
        engine->SetConnection(&m_minjunWire);
        COM_CONTROL::TRANSFERBOX box;
        box.fileName = name;
        box.size = size;
        box.path = path;
        box.fileKey = Attr(answer, "FILEKEY");
        box.roomKey = QLatin1String(kRoomKey);
        box.number = Attr(answer, "NUMBER");
        box.time = Attr(answer, "TIME").toLongLong();
        engine->SetBox(box);
        *sender = engine.get();
        m_senders.push_back(std::move(engine));
        return answer;
    }

    // Alice's box for the offer, once her window has written it.
    CHATITEM *BoxOf(DLG_UI::CChatDlg *chat, const QString &number)
    {
        CHATITEM *item = nullptr;
        kctest::WaitFor([&] { return (item = chat->ChatView()->Model().FindFile(number)) != nullptr; }, kStepLimitMs);
        return item;
    }

    static void Click(DLG_UI::CChatDlg *chat, CHATITEM *item, int code)
    {
        COM_CONTROL::LINK link;
        link.code = code;
        link.item = item;
        chat->OnChatItemClick(&link);
    }

    static CFileTransferEngine *EngineOf(const CHATITEM *item)
    {
        return dynamic_cast<CFileTransferEngine *>(item->mFileInfo->mTransfer);
    }

    // Both sides done and alice's box shown complete.
    static bool Arrived(const CHATITEM *item, const CFileTransferEngine *sender)
    {
        return kctest::WaitFor(
            [&] {
                return sender->IsCompleted() && EngineOf(item)->IsCompleted()
                       && item->mFileInfo->mTransfer->GetPos() == CFileTrancProgress::PROGRESS_COMPLETE;
            },
            kTransferLimitMs);
    }

    QString WriteSource(const QString &name, const QByteArray &bytes)
    {
        QFile file(m_dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }

    bool Inject(const QString &element)
    {
        const QString doc = QStringLiteral("<XML><VER>20150915</VER><FILE>%1</FILE></XML>").arg(element);
        const QStringList answer = m_peer.Control(QStringLiteral("inject64 ") + QLatin1String(kAliceKey) + u' '
                                                  + QString::fromLatin1(doc.toUtf8().toBase64()));
        return !answer.isEmpty() && answer.last().startsWith(QStringLiteral("OK"));
    }

    QTemporaryDir m_dir;
    kcpeer::CWireClient m_minjun{1, false};
    kcpeer::CWireConnection m_minjunWire{m_minjun};
    std::vector<std::unique_ptr<CFileTransferEngine>> m_senders;
};

TEST_F(FileRelayTest, FilesArriveWholeUnderFreeNamesAndFailuresShowInTheBox)
{
    DLG_UI::CChatDlg *chat = SignInBoth();
    ASSERT_NE(chat, nullptr);
    const QString folder = g_MainData.GetReceiveFolder(QLatin1String(kMinjunKey));
    ASSERT_TRUE(QDir().mkpath(folder));

    // Every size arrives byte for byte.
    const struct
    {
        const char *name;
        qsizetype size;
    } files[] = {{"three.txt", 3}, {"empty.txt", 0}, {"mib.bin", kMiB + 3}, {"big.bin", 16 * kMiB}};
    for (const auto &file : files) {
        SCOPED_TRACE(file.name);
        const QString source = WriteSource(QLatin1String(file.name), RandomBytes(file.size));
        CFileTransferEngine *sender = nullptr;
        const QString answer = Offer(source, &sender);
        ASSERT_FALSE(answer.isEmpty());
        CHATITEM *box = BoxOf(chat, Attr(answer, "NUMBER"));
        ASSERT_NE(box, nullptr);
        Click(chat, box, COM_CONTROL::LINKCODE_FILE_ACCEPT);
        sender->StartSend();
        ASSERT_TRUE(Arrived(box, sender));
        EXPECT_EQ(box->mFileInfo->mPath, QDir(folder).filePath(QLatin1String(file.name)));
        EXPECT_EQ(Sha256Of(box->mFileInfo->mPath), Sha256Of(source));
    }

    // A taken name: the file arrives as "(1)" across a dropped relay
    // connection, and the box opens that file.
    {
        const QString mine = QDir(folder).filePath(QStringLiteral("report.pdf"));
        QFile taken(mine);
        ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
        taken.write("mine");
        taken.close();
        const QString source = WriteSource(QStringLiteral("report.pdf"), RandomBytes(8 * 61440 + 5));
        CFileTransferEngine *sender = nullptr;
        const QString answer = Offer(source, &sender);
        ASSERT_FALSE(answer.isEmpty());
        const QString key = Attr(answer, "FILEKEY");
        ASSERT_TRUE(m_peer.Control(QStringLiteral("drop relay:%1 3").arg(key)).last().startsWith("OK"));
        CHATITEM *box = BoxOf(chat, Attr(answer, "NUMBER"));
        ASSERT_NE(box, nullptr);
        Click(chat, box, COM_CONTROL::LINKCODE_FILE_ACCEPT);
        sender->StartSend();
        // Minjun's side asks the server again and starts over when it answers,
        // as his window would; alice's window does the same on its own.
        ASSERT_FALSE(WaitForMinjun(QStringLiteral("<MFILEWANT "), kTransferLimitMs).isEmpty());
        sender->StartSend();
        ASSERT_TRUE(Arrived(box, sender));
        const QString renamed = QDir(folder).filePath(QStringLiteral("report(1).pdf"));
        EXPECT_EQ(box->mFileInfo->mPath, renamed);
        EXPECT_EQ(box->mFileInfo->mFileName, QStringLiteral("report(1).pdf"));
        EXPECT_EQ(Sha256Of(renamed), Sha256Of(source));
        EXPECT_EQ(Sha256Of(mine), QCryptographicHash::hash("mine", QCryptographicHash::Sha256));
        COM_CONTROL::FILEINFOBOX hit;
        hit.item = box;
        const qsizetype opened = m_shellOpens.opened.size();
        chat->OnChatItemDblClk(&hit);
        ASSERT_EQ(m_shellOpens.opened.size(), opened + 1);
        EXPECT_EQ(m_shellOpens.opened.last(), renamed);
    }

    // A cancel leaves nothing under the final name, nor the bytes so far.
    {
        const QString source = WriteSource(QStringLiteral("cancel.bin"), RandomBytes(5 * 61440));
        CFileTransferEngine *sender = nullptr;
        const QString answer = Offer(source, &sender);
        ASSERT_FALSE(answer.isEmpty());
        ASSERT_TRUE(
            m_peer.Control(QStringLiteral("stall relay:%1 on").arg(Attr(answer, "FILEKEY"))).last().startsWith("OK"));
        CHATITEM *box = BoxOf(chat, Attr(answer, "NUMBER"));
        ASSERT_NE(box, nullptr);
        Click(chat, box, COM_CONTROL::LINKCODE_FILE_ACCEPT);
        sender->StartSend();
        const QString target = QDir(folder).filePath(QStringLiteral("cancel.bin"));
        ASSERT_TRUE(
            kctest::WaitFor([&] { return QFileInfo::exists(CFileTransferEngine::PartialPath(target)); }, kStepLimitMs));
        Click(chat, box, COM_CONTROL::LINKCODE_FILE_CANCEL);
        EXPECT_EQ(box->mFileInfo->mTransfer->m_bEnded, 1);
        EXPECT_FALSE(QFileInfo::exists(target));
        EXPECT_FALSE(QFileInfo::exists(CFileTransferEngine::PartialPath(target)));
    }

    // A relay out of reach shows in the box from the first failed connection.
    {
        QTcpServer closed;
        ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
        const quint16 port = closed.serverPort();
        closed.close();
        ASSERT_TRUE(Inject(QStringLiteral("<MFILEREQ NAME=\"down.bin\" SIZE=\"10\" FILEKEY=\"DOWN000000000000\" "
                                          "SENDER=\"%1\" RECVER=\"%2|\" ROOMKEY=\"%3\" IP=\"127.0.0.1\" PORT=\"%4\" "
                                          "TIME=\"1773000000000\" NUMBER=\"9001\" CLOUDDISK=\"0\">"
                                          "<THUMBNAIL></THUMBNAIL></MFILEREQ>")
                               .arg(QLatin1String(kMinjunKey), QLatin1String(kAliceKey), QLatin1String(kRoomKey))
                               .arg(port)));
        CHATITEM *box = BoxOf(chat, QStringLiteral("9001"));
        ASSERT_NE(box, nullptr);
        Click(chat, box, COM_CONTROL::LINKCODE_FILE_ACCEPT);
        const QString text = g_MainData.GetLangText(QStringLiteral("FILE_RELAY_UNREACHABLE"));
        EXPECT_TRUE(kctest::WaitFor([&] { return box->mFileInfo->mTransfer->GetMessage() == text; }, kStepLimitMs));
        EXPECT_EQ(box->mFileInfo->mTransfer->m_bEnded, 0);
        box->mFileInfo->mTransfer->SetState(CFileTrancProgress::STATE_ENDED, QString());
    }

    // An answer naming a file alice never offered reads and sends nothing.
    {
        const QString secret = WriteSource(QStringLiteral("secret.txt"), "not offered");
        const QString key = QStringLiteral("SECRET0000000000");
        ASSERT_TRUE(m_peer.Control(QStringLiteral("relayfile %1 11").arg(key)).last().startsWith("OK"));
        ASSERT_TRUE(Inject(
            QStringLiteral("<MFILERES NAME=\"secret.txt\" SIZE=\"11\" FILEKEY=\"%1\" SENDER=\"%2\" "
                           "RECVER=\"%3|\" ROOMKEY=\"%4\" PATH=\"%5\" TIME=\"1773000000000\" "
                           "NUMBER=\"9002\"/>")
                .arg(key, QLatin1String(kAliceKey), QLatin1String(kMinjunKey), QLatin1String(kRoomKey), secret)));
        CHATITEM *box = BoxOf(chat, QStringLiteral("9002"));
        ASSERT_NE(box, nullptr);
        QTest::qWait(300); // a sending side would have connected by now
        EXPECT_FALSE(EngineOf(box)->IsWorkerRunning());
        EXPECT_TRUE(m_peer.Control(QStringLiteral("relaystats %1").arg(key))
                        .last()
                        .contains(QStringLiteral("blocks 0 drops 0 forwarded 0 ended 0 sender 0")));
    }
}

} // namespace
