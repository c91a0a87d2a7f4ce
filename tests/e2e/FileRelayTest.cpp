// Files between two real clients through kestrun-peer's relay. Alice signs in
// here on the owner window; minjun signs in on an owner window of his own in a
// second run of this program (its own home, its own application data), which
// takes commands on its input. Minjun drops files on his chat window, whose
// server answer starts his sending side; alice accepts each in her box with a
// click on its caption. Every file arrives byte for byte, a taken name gives
// "(1)" also across a dropped relay connection and the box opens that file, a
// cancel leaves nothing under the final name, a relay out of reach shows in
// the box, and a server answer naming a file nobody offered sends nothing and
// writes no box. Alone against a lying server, alice sends the file she
// offered and nothing else: not for a second answer under its number, nor
// for an answer under a number never offered, nor from a Save dialog; and a
// box opens no file its transfer did not write.
#include "shell/ShellTestUtil.h"

#include "shell/ProgramWiring.h"

#include "e2e/RoomWindow.h"
#include "e2e/SecondClient.h"

#include "chat/ChatDialogs.h"
#include "chat/ChatDlg.h"
#include "chat/ChatDlgFactory.h"
#include "chat/ChatPainter.h"
#include "chat/QChatView.h"
#include "contacts/ListTalkBox.h"
#include "media/FileTransferEngine.h"
#include "media/FileTransferFactory.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSet>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

using COM_CONTROL::CFileTrancProgress;
using COM_CONTROL::CFileTransferEngine;
using COM_CONTROL::CHATITEM;

constexpr char kFileRelayRoomKey[] = "r1"; // alice's room with minjun in the demo data
constexpr char kAliceKey[] = "u101";
constexpr char kMinjunKey[] = "u102";
constexpr int kTransferLimitMs = 60000;
constexpr int kStepLimitMs = kctest::kHangMs;
// How long the sending client waits for its next command before it gives up.
constexpr int kCommandLimitMs = 120000;
constexpr qsizetype kMiB = 1024 * 1024;
constexpr qsizetype kBlock = 61440;
// The restarted server answers this late, the sign-in too: longer than a
// cut transfer waits before it asks the server again.
constexpr int kSlowAnswersMs = 4000;
// Both boxes to settle after a server restart (a hang bound).
constexpr int kSettleAfterRestartMs = kctest::kHangMs;
// The sending client: the server it signs in to.
constexpr char kSenderServerVariable[] = "KC_FILE_RELAY_SENDER_SERVER";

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

CFileTransferEngine *EngineOf(const CHATITEM *item)
{
    return dynamic_cast<CFileTransferEngine *>(item->mFileInfo->mTransfer);
}

class FileRelayTest : public kcshell::CShellFixture
{
protected:
    void SetUp() override
    {
        CShellFixture::SetUp();
        // The boxes' captions are the language's texts: without them there is nothing to click.
        kcshell::UseLanguage("en");
        WireProgram(); // the program's own factories and connection
        // A restarted server is found again soon by both clients.
        CQuillonDlg::SetReconnectTimes(kcshell::QuickReconnectTimes());
        ASSERT_TRUE(m_dir.isValid());
    }

    void TearDown() override
    {
        m_minjun.Stop();
        if (HasFailure())
            std::fprintf(stderr, "--- the sending client's output:\n%s\n", m_minjun.Output().constData());
        if (m_pOwner)
            m_pOwner->Logout(0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        g_MainData.m_pChatDlgFactory = nullptr;
        CQuillonDlg::SetReconnectTimes(CReconnectTimes{});
        CShellFixture::TearDown();
    }

    // Signed in with the talk list filled, no chat window open.
    bool SignIn(const QString &id, const QString &server)
    {
        MakeOwner();
        TypeAndLogin(id, QStringLiteral("demo"), server);
        if (!WaitSignedIn())
            return false;
        COM_CONTROL::CListTalkBox *list = m_pOwner->GetTalkList();
        return kctest::WaitFor([list] { return list->FindItem(QLatin1String(kFileRelayRoomKey)) != nullptr; },
                               kcshell::kSignInLimitMs);
    }

    // The room's chat window, if the client has one.
    static DLG_UI::CChatDlg *RoomWindow() { return kce2e::RoomWindow(QLatin1String(kFileRelayRoomKey)); }

    // Signed in with the room open from the talk list and ready.
    DLG_UI::CChatDlg *SignInWithRoom(const QString &id, const QString &server)
    {
        if (!SignIn(id, server))
            return nullptr;
        return kce2e::OpenRoomFromTalkList(*m_pOwner, QLatin1String(kFileRelayRoomKey), kcshell::kSignInLimitMs);
    }

    // Minjun drops the file on his chat window; returns the number and the
    // file key of his box once the server answered the offer.
    QStringList Offer(const QString &path)
    {
        const QStringList box = m_minjun.Ask(QStringLiteral("send ") + path, QStringLiteral("box"));
        return box.size() == 3 ? box.mid(1) : QStringList();
    }

    // Alice's box for the offer, once her window has written it.
    CHATITEM *BoxOf(DLG_UI::CChatDlg *chat, const QString &number)
    {
        CHATITEM *item = nullptr;
        kctest::WaitFor([&] { return (item = chat->ChatView()->Model().FindFile(number)) != nullptr; }, kStepLimitMs);
        return item;
    }

    // Clicks the box's caption where the transcript's last paint put it.
    static bool ClickCaption(DLG_UI::CChatDlg *chat, const CHATITEM *item, int code)
    {
        return kce2e::ClickLink(chat, code, item, kStepLimitMs);
    }

    // Double clicks the box where the transcript's last paint put it.
    static bool DoubleClickBox(DLG_UI::CChatDlg *chat, const CHATITEM *item)
    {
        QWidget *viewport = chat->ChatView()->viewport();
        viewport->repaint();
        for (const COM_CONTROL::FILEINFOBOX &box : chat->ChatView()->Painter().mFileBoxes) {
            if (box.itemId != item->Id())
                continue;
            QTest::mouseDClick(viewport, Qt::LeftButton, {},
                               QPoint((box.rect.left + box.rect.right) / 2, (box.rect.top + box.rect.bottom) / 2));
            return true;
        }
        return false;
    }

    // Alice's side done and her box shown complete.
    static bool Arrived(const CHATITEM *item)
    {
        return kctest::WaitFor(
            [&] {
                return EngineOf(item)->IsCompleted()
                       && item->mFileInfo->mTransfer->GetPos() == CFileTrancProgress::PROGRESS_COMPLETE;
            },
            kTransferLimitMs);
    }

    QString WriteSource(const QString &name, const QByteArray &bytes)
    {
        QDir().mkpath(m_dir.filePath(QStringLiteral("out")));
        QFile file(m_dir.filePath(QStringLiteral("out/") + name));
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

    bool Relay(const QString &command)
    {
        const QStringList answer = m_peer.Control(command);
        return !answer.isEmpty() && answer.last().startsWith(QStringLiteral("OK"));
    }

    // Minjun's client, signed in to this test's server with his room open.
    bool StartMinjun()
    {
        return m_minjun.Start(QStringLiteral("FileRelayTest.DISABLED_SendingClient"),
                              {{QLatin1String(kSenderServerVariable), PeerServer()}}, kStepLimitMs * 2);
    }

    QTemporaryDir m_dir;
    kce2e::CSecondClient m_minjun;
};

TEST_F(FileRelayTest, FilesArriveWholeUnderFreeNamesAndFailuresShowInTheBox)
{
    ASSERT_TRUE(StartPeer());
    DLG_UI::CChatDlg *chat = SignInWithRoom(QStringLiteral("alice"), PeerServer());
    ASSERT_NE(chat, nullptr);
    ASSERT_TRUE(StartMinjun());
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
        const QStringList offer = Offer(source);
        ASSERT_FALSE(offer.isEmpty());
        CHATITEM *box = BoxOf(chat, offer[0]);
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(ClickCaption(chat, box, COM_CONTROL::LINKCODE_FILE_ACCEPT));
        ASSERT_TRUE(Arrived(box));
        EXPECT_EQ(box->mFileInfo->mPath, QDir(folder).filePath(QLatin1String(file.name)));
        EXPECT_EQ(Sha256Of(box->mFileInfo->mPath), Sha256Of(source));
    }

    // A taken name: the file arrives as "(1)" across a dropped relay
    // connection (both clients ask the server again on their own), and the
    // box opens that file.
    {
        const QString mine = QDir(folder).filePath(QStringLiteral("report.pdf"));
        QFile taken(mine);
        ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
        taken.write("mine");
        taken.close();
        const QString source = WriteSource(QStringLiteral("report.pdf"), RandomBytes(8 * kBlock + 5));
        const QStringList offer = Offer(source);
        ASSERT_FALSE(offer.isEmpty());
        // Minjun's side sends as soon as his box is written, maybe before this
        // command: the relay counts the three blocks from it on.
        ASSERT_TRUE(Relay(QStringLiteral("drop relay:%1 3").arg(offer[1])));
        CHATITEM *box = BoxOf(chat, offer[0]);
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(ClickCaption(chat, box, COM_CONTROL::LINKCODE_FILE_ACCEPT));
        ASSERT_TRUE(Arrived(box));
        EXPECT_TRUE(
            m_peer.Control(QStringLiteral("relaystats %1").arg(offer[1])).last().contains(QStringLiteral(" drops 1 ")));
        const QString renamed = QDir(folder).filePath(QStringLiteral("report(1).pdf"));
        EXPECT_EQ(box->mFileInfo->mPath, renamed);
        EXPECT_EQ(box->mFileInfo->mFileName, QStringLiteral("report(1).pdf"));
        EXPECT_EQ(Sha256Of(renamed), Sha256Of(source));
        EXPECT_EQ(Sha256Of(mine), QCryptographicHash::hash("mine", QCryptographicHash::Sha256));
        const qsizetype opened = m_shellOpens.opened.size();
        ASSERT_TRUE(DoubleClickBox(chat, box));
        ASSERT_TRUE(kctest::WaitFor([&] { return m_shellOpens.opened.size() > opened; }, kStepLimitMs));
        EXPECT_EQ(m_shellOpens.opened.last(), renamed);
    }

    // A cancel leaves nothing under the final name, nor the bytes so far.
    {
        const QString source = WriteSource(QStringLiteral("cancel.bin"), RandomBytes(5 * kBlock));
        const QStringList offer = Offer(source);
        ASSERT_FALSE(offer.isEmpty());
        ASSERT_TRUE(Relay(QStringLiteral("stall relay:%1 on").arg(offer[1])));
        CHATITEM *box = BoxOf(chat, offer[0]);
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(ClickCaption(chat, box, COM_CONTROL::LINKCODE_FILE_ACCEPT));
        const QString target = QDir(folder).filePath(QStringLiteral("cancel.bin"));
        ASSERT_TRUE(
            kctest::WaitFor([&] { return QFileInfo::exists(CFileTransferEngine::PartialPath(target)); }, kStepLimitMs));
        ASSERT_TRUE(ClickCaption(chat, box, COM_CONTROL::LINKCODE_FILE_CANCEL));
        EXPECT_TRUE(kctest::WaitFor([&] { return box->mFileInfo->mTransfer->m_bEnded == 1; }, kStepLimitMs));
        EXPECT_FALSE(QFileInfo::exists(target));
        EXPECT_FALSE(QFileInfo::exists(CFileTransferEngine::PartialPath(target)));
    }

    // A relay out of reach shows in the box from the first failed connection.
    {
        QTcpServer closed;
        ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
        const quint16 port = closed.serverPort();
        closed.close();
        ASSERT_TRUE(
            Inject(QStringLiteral("<MFILEREQ NAME=\"down.bin\" SIZE=\"10\" FILEKEY=\"DOWN000000000000\" "
                                  "SENDER=\"%1\" RECVER=\"%2|\" ROOMKEY=\"%3\" IP=\"127.0.0.1\" PORT=\"%4\" "
                                  "TIME=\"1773000000000\" NUMBER=\"9001\" CLOUDDISK=\"0\">"
                                  "<THUMBNAIL></THUMBNAIL></MFILEREQ>")
                       .arg(QLatin1String(kMinjunKey), QLatin1String(kAliceKey), QLatin1String(kFileRelayRoomKey))
                       .arg(port)));
        CHATITEM *box = BoxOf(chat, QStringLiteral("9001"));
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(ClickCaption(chat, box, COM_CONTROL::LINKCODE_FILE_ACCEPT));
        const QString text = g_MainData.GetLangText(QStringLiteral("FILE_RELAY_UNREACHABLE"));
        EXPECT_TRUE(kctest::WaitFor([&] { return box->mFileInfo->mTransfer->GetMessage() == text; }, kStepLimitMs));
        EXPECT_EQ(box->mFileInfo->mTransfer->m_bEnded, 0);
        // What the user sees: the message in place of the bar, and a way to stop it.
        EXPECT_TRUE(ClickCaption(chat, box, COM_CONTROL::LINKCODE_FILE_CANCEL));
        EXPECT_TRUE(kctest::WaitFor([&] { return box->mFileInfo->mTransfer->m_bEnded == 1; }, kStepLimitMs));
    }

    // An answer naming a file alice never offered reads and sends nothing.
    {
        const QString secret = WriteSource(QStringLiteral("secret.txt"), "not offered");
        const QString key = QStringLiteral("SECRET0000000000");
        ASSERT_TRUE(Relay(QStringLiteral("relayfile %1 11").arg(key)));
        ASSERT_TRUE(Inject(QStringLiteral("<MFILERES NAME=\"secret.txt\" SIZE=\"11\" FILEKEY=\"%1\" SENDER=\"%2\" "
                                          "RECVER=\"%3|\" ROOMKEY=\"%4\" PATH=\"%5\" TIME=\"1773000000000\" "
                                          "NUMBER=\"9002\"/>")
                               .arg(key, QLatin1String(kAliceKey), QLatin1String(kMinjunKey),
                                    QLatin1String(kFileRelayRoomKey), secret)));
        // A file minjun offers after it still goes: had alice's side connected
        // for the answer, the relay would have seen it by then.
        const QString after = WriteSource(QStringLiteral("after.txt"), RandomBytes(100));
        const QStringList offer = Offer(after);
        ASSERT_FALSE(offer.isEmpty());
        CHATITEM *afterBox = BoxOf(chat, offer[0]);
        ASSERT_NE(afterBox, nullptr);
        ASSERT_TRUE(ClickCaption(chat, afterBox, COM_CONTROL::LINKCODE_FILE_ACCEPT));
        ASSERT_TRUE(Arrived(afterBox));
        EXPECT_EQ(chat->ChatView()->Model().FindFile(QStringLiteral("9002")), nullptr);
        EXPECT_TRUE(m_peer.Control(QStringLiteral("relaystats %1").arg(key))
                        .last()
                        .contains(QStringLiteral("blocks 0 drops 0 forwarded 0 ended 0 sender 0")));
    }
}

// The usual case: the receiver has no window for the room when the first
// offer comes. The offer opens it, and its box is there once the window has
// its history, whichever comes first; accepted, the file arrives.
TEST_F(FileRelayTest, AnOfferIntoARoomWithoutAWindowShowsItsBoxAndArrives)
{
    ASSERT_TRUE(StartPeer());
    ASSERT_TRUE(SignIn(QStringLiteral("alice"), PeerServer()));
    ASSERT_EQ(RoomWindow(), nullptr);
    ASSERT_TRUE(StartMinjun());
    const QString folder = g_MainData.GetReceiveFolder(QLatin1String(kMinjunKey));
    ASSERT_TRUE(QDir().mkpath(folder));

    const QString source = WriteSource(QStringLiteral("first.bin"), RandomBytes(3 * kBlock + 7));
    const QStringList offer = Offer(source);
    ASSERT_FALSE(offer.isEmpty());
    DLG_UI::CChatDlg *chat = nullptr;
    ASSERT_TRUE(kctest::WaitFor([&] { return (chat = RoomWindow()) && chat->GetReady() == 1; }, kStepLimitMs));
    CHATITEM *box = BoxOf(chat, offer[0]);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->mKind, COM_CONTROL::CHATKIND_RECEIVE_FILE);
    // Once, however the history and the offer came.
    int boxes = 0;
    for (int i = 0; i < chat->ChatView()->Model().GetItemCount(); ++i)
        boxes += chat->ChatView()->Model().GetItem(i)->mFileInfo
                         && ChatNumberText(chat->ChatView()->Model().GetItem(i)->mNumber) == offer[0]
                     ? 1
                     : 0;
    EXPECT_EQ(boxes, 1);
    chat->showNormal();
    ASSERT_TRUE(ClickCaption(chat, box, COM_CONTROL::LINKCODE_FILE_ACCEPT));
    ASSERT_TRUE(Arrived(box));
    EXPECT_EQ(Sha256Of(box->mFileInfo->mPath), Sha256Of(source));
}

// A server restart cuts a transfer that the new server knows nothing of:
// both boxes say the file is gone within a bounded time, the receiver's
// bytes so far leave the folder, and no request to arrange it again went
// before its client had signed in (the new server answers slowly, so the
// sides ask before the sign-in completes).
TEST_F(FileRelayTest, ATransferCutByAServerRestartEndsOnBothSides)
{
    ASSERT_TRUE(StartPeer());
    DLG_UI::CChatDlg *chat = SignInWithRoom(QStringLiteral("alice"), PeerServer());
    ASSERT_NE(chat, nullptr);
    ASSERT_TRUE(StartMinjun());
    const QString folder = g_MainData.GetReceiveFolder(QLatin1String(kMinjunKey));
    ASSERT_TRUE(QDir().mkpath(folder));

    const QString source = WriteSource(QStringLiteral("cut.bin"), RandomBytes(40 * kBlock));
    const QStringList offer = Offer(source);
    ASSERT_FALSE(offer.isEmpty());
    ASSERT_TRUE(Relay(QStringLiteral("stall relay:%1 after 10").arg(offer[1])));
    CHATITEM *box = BoxOf(chat, offer[0]);
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(ClickCaption(chat, box, COM_CONTROL::LINKCODE_FILE_ACCEPT));
    const QString partial = CFileTransferEngine::PartialPath(QDir(folder).filePath(QStringLiteral("cut.bin")));
    ASSERT_TRUE(kctest::WaitFor([&] { return QFileInfo(partial).size() > 0; }, kStepLimitMs));
    ASSERT_TRUE(m_peer.Restart());
    ASSERT_TRUE(Relay(QStringLiteral("delay * %1").arg(kSlowAnswersMs)));

    const QString gone = g_MainData.GetLangText(QStringLiteral("FILE_EXPIRED"));
    EXPECT_TRUE(kctest::WaitFor(
        [&] { return box->mFileInfo->mTransfer->m_bEnded == 1 && box->mFileInfo->mTransfer->GetMessage() == gone; },
        kSettleAfterRestartMs))
        << box->mFileInfo->mTransfer->GetMessage().toStdString();
    EXPECT_FALSE(QFileInfo::exists(partial));
    EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("cut.bin"))));
    EXPECT_TRUE(kctest::WaitFor(
        [&] { return m_minjun.Ask(QStringLiteral("state ") + offer[0], QStringLiteral("state")).value(1) == u"1"; },
        kSettleAfterRestartMs));
    for (const QString &reject : m_peer.Rejects())
        EXPECT_FALSE(reject.contains(QStringLiteral("MFILEWANT"))) << reject.toStdString();
}

void DropFile(QWidget *window, const QString &path);

// An offer the server never answered before the connection went is not
// lost without a word: the window and the talk list say it was not sent.
TEST_F(FileRelayTest, AnOfferTheServerNeverAnsweredSaysItWasNotSent)
{
    ASSERT_TRUE(StartPeer());
    DLG_UI::CChatDlg *chat = SignInWithRoom(QStringLiteral("alice"), PeerServer());
    ASSERT_NE(chat, nullptr);
    ASSERT_TRUE(Relay(QStringLiteral("stall %1 on").arg(QLatin1String(kAliceKey))));
    DropFile(chat, WriteSource(QStringLiteral("unanswered.txt"), RandomBytes(100)));
    ASSERT_TRUE(kctest::WaitFor(
        [&] { return CountReceived(QLatin1String(kAliceKey), QStringLiteral("MFILEREQ")) == 1; }, kStepLimitMs));
    ASSERT_TRUE(Relay(QStringLiteral("drop %1").arg(QLatin1String(kAliceKey))));
    const QString said = g_MainData.GetLangText(QStringLiteral("FILE_NOT_SENT")) + QStringLiteral(" unanswered.txt");
    EXPECT_TRUE(kctest::WaitFor(
        [&] {
            const COM_CONTROL::CChatViewModel &model = chat->ChatView()->Model();
            for (int i = 0; i < model.GetItemCount(); ++i) {
                if (model.GetItem(i)->mKind == COM_CONTROL::CHATKIND_SYSTEM && model.GetItem(i)->mText == said)
                    return true;
            }
            return false;
        },
        kStepLimitMs));
    ASSERT_NE(chat->GetRoomItem(), nullptr);
    EXPECT_EQ(chat->GetRoomItem()->m_strMsg, said);
}

// Minjun's client, started by the test above as a second program: signs in,
// opens the room and answers commands on its input ("send PATH": drop the file
// on the chat window, answer "box NUMBER FILEKEY" once the server wrote the
// box; "state NUMBER": answer "state ENDED POSITION" of that box; "quit").
// Does nothing when run on its own.
// As the desktop delivers a drop of one file.
void DropFile(QWidget *window, const QString &path)
{
    kce2e::DropFiles(window, {path});
}

TEST_F(FileRelayTest, DISABLED_SendingClient)
{
    const QString server = qEnvironmentVariable(kSenderServerVariable);
    if (server.isEmpty())
        GTEST_SKIP() << "started by the receiving test only";
    DLG_UI::CChatDlg *chat = SignInWithRoom(QStringLiteral("minjun"), server);
    ASSERT_NE(chat, nullptr);
    kce2e::Reply(QStringLiteral("ready"));
    kce2e::CCommandInput input;
    QSet<QString> answered;
    for (QString line; !(line = input.Next(kCommandLimitMs)).isEmpty() && line != u"quit";) {
        if (line.startsWith(QStringLiteral("state "))) {
            // The box's state: "state ENDED POSITION".
            const CHATITEM *box = chat->ChatView()->Model().FindFile(line.mid(6));
            const CFileTrancProgress *transfer = box && box->mFileInfo ? box->mFileInfo->mTransfer : nullptr;
            kce2e::Reply(transfer ? QStringLiteral("state %1 %2").arg(transfer->m_bEnded).arg(transfer->GetPos())
                                  : QStringLiteral("state none"));
            continue;
        }
        if (!line.startsWith(QStringLiteral("send ")))
            continue;
        const QString path = line.mid(5);
        DropFile(chat, path);
        CHATITEM *box = nullptr;
        kctest::WaitFor(
            [&] {
                const COM_CONTROL::CChatViewModel &model = chat->ChatView()->Model();
                for (int i = model.GetItemCount() - 1; i >= 0 && !box; --i) {
                    CHATITEM *item = model.GetItem(i);
                    if (item->mKind == COM_CONTROL::CHATKIND_SEND_FILE && item->mFileInfo
                        && item->mFileInfo->mPath == path && !answered.contains(ChatNumberText(item->mNumber)))
                        box = item;
                }
                return box != nullptr;
            },
            kStepLimitMs);
        ASSERT_NE(box, nullptr) << path.toStdString();
        answered.insert(ChatNumberText(box->mNumber));
        kce2e::Reply(QStringLiteral("box %1 %2").arg(ChatNumberText(box->mNumber), box->mFileInfo->mFileKey));
    }
}

// Answers the chat window's Save dialog with one path and counts the questions.
class CSaveAsAnswer : public DLG_UI::IChatDialogs
{
public:
    explicit CSaveAsAnswer(const QString &path) : m_strPath(path) { DLG_UI::SetChatDialogs(this); }
    ~CSaveAsAnswer() override { DLG_UI::SetChatDialogs(nullptr); }
    int AskYesNo(const QString &, const QString &, QWidget *) override { return 0; }
    void Warn(const QString &, const QString &, QWidget *) override {}
    void Notify(const QString &, const QString &, QWidget *) override {}
    QStringList ChooseFiles(const QString &, QWidget *) override { return {}; }
    int RunFontDialog(DLG_UI::CDlgFont &) override { return 0; }
    QString SaveFileAs(const QString &, const QString &, QWidget *) override
    {
        ++m_nAsked;
        return m_strPath;
    }
    QString ChooseOpenFile(const QString &, const QString &, QWidget *) override { return {}; }
    int m_nAsked = 0;
    QString m_strPath; // the answer; empty: cancelled
};

TEST_F(FileRelayTest, ALyingServerGetsTheOfferedFileAndNoOther)
{
    ASSERT_TRUE(StartPeer());
    DLG_UI::CChatDlg *chat = SignInWithRoom(QStringLiteral("alice"), PeerServer());
    ASSERT_NE(chat, nullptr);
    const QByteArray secretBytes = "the secret nobody offered";
    const QString secret = WriteSource(QStringLiteral("secret.txt"), secretBytes);
    ASSERT_TRUE(Relay(QStringLiteral("relaywatch ") + QString::fromLatin1(secretBytes.toBase64())));
    // Were a Save dialog asked, it would name the secret.
    CSaveAsAnswer dialogs(secret);

    const QString offered = WriteSource(QStringLiteral("offered.txt"), RandomBytes(100));
    DropFile(chat, offered);
    CHATITEM *own = nullptr;
    ASSERT_TRUE(kctest::WaitFor(
        [&] {
            const COM_CONTROL::CChatViewModel &model = chat->ChatView()->Model();
            for (int i = 0; i < model.GetItemCount() && !own; ++i) {
                CHATITEM *item = model.GetItem(i);
                if (item->mKind == COM_CONTROL::CHATKIND_SEND_FILE && item->mFileInfo->mPath == offered)
                    own = item;
            }
            return own != nullptr;
        },
        kStepLimitMs));
    const QString number = ChatNumberText(own->mNumber);
    const QString key = own->mFileInfo->mFileKey;
    // How many times the offered file's sending side has come to the relay.
    const auto sentTimes = [&](int times) {
        return kctest::WaitFor(
            [&] {
                return m_peer.Control(QStringLiteral("relaystats ") + key)
                    .last()
                    .contains(QStringLiteral(" senders %1 ").arg(times));
            },
            kStepLimitMs);
    };
    ASSERT_TRUE(sentTimes(1));
    const auto want = [&](const QString &wanted, const QString &fileKey) {
        return Inject(QStringLiteral("<MFILEWANT RESULT=\"1\" FILEKEY=\"%1\" NUMBER=\"%2\" ROOMKEY=\"%3\"/>")
                          .arg(fileKey, wanted, QLatin1String(kFileRelayRoomKey)));
    };
    const auto answer = [&](const QString &answered, const QString &fileKey) {
        return Inject(QStringLiteral("<MFILERES NAME=\"secret.txt\" SIZE=\"%1\" FILEKEY=\"%2\" SENDER=\"%3\" "
                                     "RECVER=\"%4|\" ROOMKEY=\"%5\" PATH=\"%6\" TIME=\"1773000000000\" "
                                     "NUMBER=\"%7\"/>")
                          .arg(QString::number(secretBytes.size()), fileKey, QLatin1String(kAliceKey),
                               QLatin1String(kMinjunKey), QLatin1String(kFileRelayRoomKey), secret, answered));
    };

    // A second answer under the offered number with another path, then a
    // want for it: the offered box stays and its own file goes again.
    const QString otherKey = QStringLiteral("SECRET1111111111");
    ASSERT_TRUE(Relay(QStringLiteral("relayfile %1 %2").arg(otherKey).arg(secretBytes.size())));
    ASSERT_TRUE(answer(number, otherKey));
    ASSERT_TRUE(want(number, otherKey));
    EXPECT_TRUE(sentTimes(2));
    EXPECT_EQ(chat->ChatView()->Model().FindFile(number), own);
    EXPECT_EQ(own->mFileInfo->mPath, offered);
    EXPECT_EQ(own->mFileInfo->mFileKey, key);

    // An answer under a number never offered writes no box and sends nothing.
    ASSERT_TRUE(answer(QStringLiteral("9003"), otherKey));
    ASSERT_TRUE(want(QStringLiteral("9003"), otherKey));
    ASSERT_TRUE(want(number, key));
    EXPECT_TRUE(sentTimes(3));
    EXPECT_EQ(chat->ChatView()->Model().FindFile(QStringLiteral("9003")), nullptr);

    // The offered file is gone: a double click on its box asks for no path to
    // save to, and so never takes one to read from.
    ASSERT_TRUE(QFile::remove(offered));
    ASSERT_TRUE(DoubleClickBox(chat, own));
    // A want for it now finds the source missing, and says so in the box.
    ASSERT_TRUE(want(number, key));
    const QString missing = g_MainData.GetLangText(QStringLiteral("FILE_NOSOURCE"));
    EXPECT_TRUE(kctest::WaitFor([&] { return own->mFileInfo->mTransfer->GetMessage() == missing; }, kStepLimitMs));
    EXPECT_EQ(dialogs.m_nAsked, 0);
    EXPECT_EQ(own->mFileInfo->mPath, offered);

    // An offer whose name is that of a file in the receive folder already:
    // its box opens nothing that no transfer of it wrote, and asks where to
    // fetch the file to instead.
    const QString folder = g_MainData.GetReceiveFolder(QLatin1String(kMinjunKey));
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile present(QDir(folder).filePath(QStringLiteral("present.desktop")));
    ASSERT_TRUE(present.open(QIODevice::WriteOnly));
    present.close();
    ASSERT_TRUE(
        Inject(QStringLiteral("<MFILEREQ NAME=\"present.desktop\" SIZE=\"10\" FILEKEY=\"PRESENT000000000\" "
                              "SENDER=\"%1\" RECVER=\"%2|\" ROOMKEY=\"%3\" IP=\"127.0.0.1\" PORT=\"1\" "
                              "TIME=\"1773000000000\" NUMBER=\"9004\" CLOUDDISK=\"0\"/>")
                   .arg(QLatin1String(kMinjunKey), QLatin1String(kAliceKey), QLatin1String(kFileRelayRoomKey))));
    CHATITEM *offer = BoxOf(chat, QStringLiteral("9004"));
    ASSERT_NE(offer, nullptr);
    ASSERT_EQ(offer->mFileInfo->mPath, present.fileName());
    dialogs.m_strPath.clear();
    const qsizetype opened = m_shellOpens.opened.size();
    ASSERT_TRUE(DoubleClickBox(chat, offer));
    EXPECT_TRUE(kctest::WaitFor([&] { return dialogs.m_nAsked == 1; }, kStepLimitMs));
    EXPECT_EQ(m_shellOpens.opened.size(), opened);

    EXPECT_EQ(m_peer.Control(QStringLiteral("relaywatched")).last(), QStringLiteral("OK 0"));
    EXPECT_TRUE(m_peer.Control(QStringLiteral("relaystats ") + otherKey)
                    .last()
                    .contains(QStringLiteral("blocks 0 drops 0 forwarded 0 ended 0 sender 0")));
}

} // namespace
