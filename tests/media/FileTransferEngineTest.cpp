// Both sides of a file transfer through the local peer's relay on loopback:
// whole files of every block shape, in both framings and over TLS, either
// side first, dropped connections resumed, the relay's codes, positions past
// 4 GiB, missing sources and received names that must not overwrite.
#include "media/FileTransferEngine.h"
#include "media/ReceivedFile.h"
#include "protocol/FileTransInfo.h"

#include "common/FakeConnection.h"
#include "common/TestUtil.h"
#include "core/MainData.h"
#include "core/MessengerConnection.h"
#include "peer/PeerProcess.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSslCertificate>
#include <QTcpServer>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <memory>

using namespace COM_CONTROL;

namespace {

// A transfer of up to 10 MiB at the engine's pace (one block per 50 ms pass at worst).
constexpr int kTransferLimitMs = 60000;
// A step of a transfer, a failure or an end to be told (a hang bound).
constexpr int kShortLimitMs = kctest::kHangMs;
// The repeat timer's first MFILEWANT comes 3 s after a lost connection (a hang bound).
constexpr int kWantLimitMs = kctest::kHangMs;
// Long enough for more than ten idle passes of a worker.
constexpr int kIdleWaitMs = 1000;
constexpr quint64 kFourGiB = 4294967296ull;

// A failure's text as the engine shows it: the language text where the
// application data (and perhaps a language) is loaded, else the key.
QString ShownText(const char *key)
{
    const QString text = QLatin1String(key);
    return CMainData::Exists() ? g_MainData.GetLangText(text) : text;
}

// Counts the messages the engines post to the transcript and the chat window.
class CMessageCounter : public QObject, public platform::MessageTarget
{
public:
    CMessageCounter() : MessageTarget(this) {}
    LRESULT OnMessage(UINT msg, WPARAM, LPARAM) override
    {
        ++m_counts[msg];
        return 1;
    }
    int Count(UINT msg) const { return m_counts.value(msg); }
    QHash<UINT, int> m_counts;
};

QByteArray RandomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

bool WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

class FileTransferTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetMessengerConnection(&m_sent);
        ASSERT_TRUE(m_dir.isValid());
    }
    void TearDown() override
    {
        m_sender.reset();
        m_receiver.reset();
        SetMessengerConnection(nullptr);
    }

    void StartPeer(const QStringList &arguments = {})
    {
        ASSERT_TRUE(m_peer.Start(arguments));
        m_nRelayPort = m_peer.Port("relay");
        ASSERT_NE(m_nRelayPort, 0);
    }

    // A sender of source and a receiver into target, paired by a fresh key.
    void MakeSides(const QString &source, const QString &target, quint64 size, int framing = 1, int ssl = 0)
    {
        m_key = QStringLiteral("K%1").arg(QRandomGenerator::global()->bounded(1000000000), 15, 10, QLatin1Char('0'));
        ASSERT_TRUE(m_peer.Control(QStringLiteral("relayfile %1 %2").arg(m_key).arg(size)).last().startsWith("OK"));
        TRANSFERBOX box;
        box.fileKey = m_key;
        box.size = QString::number(size);
        box.roomKey = QStringLiteral("R1");
        box.number = QStringLiteral("7");
        box.time = 1700000000000;
        const QString host = QStringLiteral("127.0.0.1");
        m_sender = std::make_unique<CFileTransferEngine>(host, m_nRelayPort, framing, ssl, &m_view, &m_window);
        box.path = source;
        box.fileName = QFileInfo(source).fileName();
        m_sender->SetBox(box);
        m_receiver = std::make_unique<CFileTransferEngine>(host, m_nRelayPort, framing, ssl, &m_view, &m_window);
        box.path = target;
        box.fileName = QFileInfo(target).fileName();
        m_receiver->SetBox(box);
    }

    // Runs both sides, the receiver first or the sender first: the second
    // starts once the relay has taken the first (either may be gone again at
    // once, a sender dropped or an empty file's receiver done: the
    // connections taken are counted).
    void Run(bool receiverFirst)
    {
        const QString key = (receiverFirst ? m_receiver : m_sender)->GetBox().fileKey;
        const QString side = receiverFirst ? QStringLiteral("receivers") : QStringLiteral("senders");
        const int taken = RelayCount(key, side);
        if (receiverFirst)
            m_receiver->StartReceive();
        else
            m_sender->StartSend();
        EXPECT_TRUE(kctest::WaitFor([&] { return RelayCount(key, side) > taken; }, kShortLimitMs))
            << m_peer.Control(QStringLiteral("relaystats %1").arg(key)).last().toStdString();
        if (receiverFirst)
            m_sender->StartSend();
        else
            m_receiver->StartReceive();
    }

    // A figure of the relay's record of the file ("receiver": 1 while it
    // holds a receiver; "senders", "receivers": the connections it took).
    int RelayCount(const QString &key, const QString &name)
    {
        const QStringList words = m_peer.Control(QStringLiteral("relaystats %1").arg(key)).last().split(u' ');
        const qsizetype at = words.indexOf(name);
        return at >= 0 ? words.value(at + 1).toInt() : -1;
    }

    // The relay dropped both sides once and each has taken its connection as lost.
    bool BothDropped()
    {
        const QString stats = QStringLiteral("relaystats %1").arg(m_key);
        return kctest::WaitFor(
            [&] {
                const QString line = m_peer.Control(stats).last();
                return line.contains(QStringLiteral("drops 1")) && line.contains(QStringLiteral("sender 0 receiver 0"))
                       && !m_sender->IsWorkerRunning() && !m_receiver->IsWorkerRunning();
            },
            kShortLimitMs);
    }

    bool BothComplete(int limitMs = kTransferLimitMs)
    {
        return kctest::WaitFor([&] { return m_sender->IsCompleted() && m_receiver->IsCompleted(); }, limitMs);
    }

    QString Path(const QString &name) const { return m_dir.filePath(name); }

    // The peer's certificate as a trusted fingerprint.
    COM_SOCKET::CERTFINGERPRINT PeerFingerprint()
    {
        const QList<QSslCertificate> certs =
            QSslCertificate::fromPath(QDir(m_peer.DataDir()).filePath(QStringLiteral("peer-cert.pem")));
        COM_SOCKET::CERTFINGERPRINT fingerprint{};
        if (certs.size() == 1) {
            const QByteArray print = certs[0].digest(QCryptographicHash::Sha1);
            std::copy(print.begin(), print.end(), fingerprint.begin());
        }
        return fingerprint;
    }

    // The sending side connects where the messenger connection does; the
    // peer hands it to the relay by its first packets.
    void SendThroughTheMessengerPort(bool tls)
    {
        const QByteArray bytes = RandomBytes(2 * 61440 + 9);
        ASSERT_TRUE(WriteFile(Path(QStringLiteral("a.bin")), bytes));
        MakeSides(Path(QStringLiteral("a.bin")), Path(QStringLiteral("b.bin")), quint64(bytes.size()), 1, tls ? 1 : 0);
        const TRANSFERBOX box = m_sender->GetBox();
        m_sender = std::make_unique<CFileTransferEngine>(QStringLiteral("127.0.0.1"), m_peer.Port("messenger"), 1,
                                                         tls ? 1 : 0, &m_view, &m_window);
        m_sender->SetBox(box);
        m_sender->m_TrustedCerts = {PeerFingerprint()};
        m_receiver->m_TrustedCerts = {PeerFingerprint()};
        Run(false);
        ASSERT_TRUE(BothComplete());
        EXPECT_EQ(ReadFile(Path(QStringLiteral("b.bin"))), bytes);
    }

    kcpeer::CPeerProcess m_peer;
    quint16 m_nRelayPort = 0;
    QTemporaryDir m_dir;
    kctest::CFakeConnection m_sent; // the documents the engines send
    CMessageCounter m_view;
    CMessageCounter m_window;
    QString m_key;
    std::unique_ptr<CFileTransferEngine> m_sender;
    std::unique_ptr<CFileTransferEngine> m_receiver;
};

TEST_F(FileTransferTest, EverySizeArrivesWholeWhicheverSideComesFirst)
{
    StartPeer();
    const qsizetype sizes[] = {0, 1, 3, 5, 6, 100, 61440, 61441, 61443, 2 * 61440, 10 * 1024 * 1024};
    bool receiverFirst = true;
    for (const qsizetype size : sizes) {
        SCOPED_TRACE(size);
        const QByteArray bytes = RandomBytes(size);
        const QString source = Path(QStringLiteral("source-%1.bin").arg(size));
        const QString target = Path(QStringLiteral("target-%1.bin").arg(size));
        ASSERT_TRUE(WriteFile(source, bytes));
        const int finishes = m_sent.Count("MFILEFINISH");
        MakeSides(source, target, quint64(size));
        Run(receiverFirst);
        receiverFirst = !receiverFirst;
        ASSERT_TRUE(BothComplete());
        // Each side reports its finish from the user-interface thread, after its worker completed.
        EXPECT_TRUE(kctest::WaitFor([&] { return m_sent.Count("MFILEFINISH") == finishes + 2; }, kWantLimitMs));
        EXPECT_EQ(ReadFile(target), bytes);
        EXPECT_EQ(m_receiver->GetPos(), CFileTrancProgress::PROGRESS_COMPLETE);
        EXPECT_EQ(m_receiver->GetCaption(), QStringLiteral("100.00%"));
        EXPECT_EQ(m_receiver->m_bEnded, 0);
        EXPECT_EQ(QFile::permissions(target) & QFileDevice::ExeUser, 0);
        EXPECT_FALSE(QFileInfo::exists(CFileTransferEngine::PartialPath(target)));
        EXPECT_TRUE(m_sent.m_sent.last().contains(m_key));
    }
    EXPECT_GT(m_window.Count(UWM_TRANSFER_STARTED), 0);
    EXPECT_GT(m_window.Count(UWM_TRANSFER_DONE), 0);
    EXPECT_EQ(m_window.Count(UWM_TRANSFER_FAILED), 0);
    EXPECT_GT(m_view.Count(UWM_TRANSFER_PROGRESS), 0);
}

TEST_F(FileTransferTest, SixCharacterFramingCarriesTheFile)
{
    StartPeer({QStringLiteral("--framing"), QStringLiteral("0")});
    const QByteArray bytes = RandomBytes(3 * 61440 + 17);
    ASSERT_TRUE(WriteFile(Path(QStringLiteral("a.bin")), bytes));
    MakeSides(Path(QStringLiteral("a.bin")), Path(QStringLiteral("b.bin")), quint64(bytes.size()), 0);
    Run(false);
    ASSERT_TRUE(BothComplete());
    EXPECT_EQ(ReadFile(Path(QStringLiteral("b.bin"))), bytes);
}

TEST_F(FileTransferTest, TlsRelayIsTrustedOnlyByItsFingerprint)
{
    StartPeer({QStringLiteral("--tls")});
    const QByteArray bytes = RandomBytes(70000);
    ASSERT_TRUE(WriteFile(Path(QStringLiteral("a.bin")), bytes));

    // Unknown certificate: refused, nothing arrives, the failure is reported.
    MakeSides(Path(QStringLiteral("a.bin")), Path(QStringLiteral("refused.bin")), quint64(bytes.size()), 1, 1);
    m_receiver->StartReceive();
    EXPECT_TRUE(kctest::WaitFor([&] { return m_sent.Count("MFILEWANT") > 0; }, kWantLimitMs));
    EXPECT_FALSE(m_receiver->IsCompleted());
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("refused.bin"))));

    const COM_SOCKET::CERTFINGERPRINT fingerprint = PeerFingerprint();
    MakeSides(Path(QStringLiteral("a.bin")), Path(QStringLiteral("b.bin")), quint64(bytes.size()), 1, 1);
    m_sender->m_TrustedCerts = {fingerprint};
    m_receiver->m_TrustedCerts = {fingerprint};
    Run(true);
    ASSERT_TRUE(BothComplete());
    EXPECT_EQ(ReadFile(Path(QStringLiteral("b.bin"))), bytes);
}

TEST_F(FileTransferTest, SenderOnTheMessengerPortReachesTheRelay)
{
    StartPeer();
    SendThroughTheMessengerPort(false);
}

TEST_F(FileTransferTest, SenderOnTheTlsMessengerPortReachesTheRelay)
{
    StartPeer({QStringLiteral("--tls")});
    SendThroughTheMessengerPort(true);
}

TEST_F(FileTransferTest, DroppedConnectionsAskAgainAndResumeWithoutLoss)
{
    StartPeer();
    const QByteArray bytes = RandomBytes(10 * 61440 + 3);
    ASSERT_TRUE(WriteFile(Path(QStringLiteral("a.bin")), bytes));
    MakeSides(Path(QStringLiteral("a.bin")), Path(QStringLiteral("b.bin")), quint64(bytes.size()));
    ASSERT_TRUE(m_peer.Control(QStringLiteral("drop relay:%1 4").arg(m_key)).last().startsWith("OK"));
    Run(true);
    // Both sides lost their connection: each asks the server for the file again.
    ASSERT_TRUE(kctest::WaitFor([&] { return m_sent.Count("MFILEWANT") >= 2; }, kWantLimitMs));
    EXPECT_TRUE(m_sent.m_sent.last().contains(QLatin1String("NUMBER=\"7\"")));
    EXPECT_FALSE(m_receiver->IsCompleted());
    const quint64 received = m_receiver->GetOffset();
    EXPECT_GT(received, 0u);
    // The bytes so far wait under the partial name, never under the final one.
    EXPECT_EQ(quint64(QFileInfo(CFileTransferEngine::PartialPath(Path(QStringLiteral("b.bin")))).size()), received);
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("b.bin"))));

    // What the server's answer does: both sides start again on the same objects.
    m_receiver->StartReceive();
    m_sender->StartSend();
    ASSERT_TRUE(BothComplete());
    EXPECT_EQ(ReadFile(Path(QStringLiteral("b.bin"))), bytes);
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("b(1).bin"))));
}

TEST_F(FileTransferTest, DropsAtAnyBlockResumeIntoAnIdenticalFileWithoutResending)
{
    StartPeer();
    const QByteArray bytes = RandomBytes(1024 * 1024 + 3);
    const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    ASSERT_TRUE(WriteFile(Path(QStringLiteral("a.bin")), bytes));
    for (const int block : {1, 2, 9, 17}) {
        SCOPED_TRACE(block);
        const QString target = Path(QStringLiteral("b%1.bin").arg(block));
        MakeSides(Path(QStringLiteral("a.bin")), target, quint64(bytes.size()));
        ASSERT_TRUE(m_peer.Control(QStringLiteral("drop relay:%1 %2").arg(m_key).arg(block)).last().startsWith("OK"));
        Run(block % 2 == 0);
        ASSERT_TRUE(BothDropped());
        // A partial file never carries the final name.
        EXPECT_FALSE(QFileInfo::exists(target));
        m_sender->StartSend();
        m_receiver->StartReceive();
        ASSERT_TRUE(BothComplete());
        EXPECT_EQ(QCryptographicHash::hash(ReadFile(target), QCryptographicHash::Sha256), digest);
        // The sender went on from its own offset: nothing reached the relay twice.
        const QStringList stats = m_peer.Control(QStringLiteral("relaystats %1").arg(m_key));
        EXPECT_TRUE(stats.last().contains(QStringLiteral("drops 1"))) << stats.last().toStdString();
        EXPECT_TRUE(stats.last().endsWith(QStringLiteral("resent 0"))) << stats.last().toStdString();
    }
}

TEST_F(FileTransferTest, RelayRestartCodeStartsReceivingAgainEvenAfterIdlePasses)
{
    StartPeer();
    const QByteArray bytes = RandomBytes(5 * 61440);
    ASSERT_TRUE(WriteFile(Path(QStringLiteral("a.bin")), bytes));
    MakeSides(Path(QStringLiteral("a.bin")), Path(QStringLiteral("b.bin")), quint64(bytes.size()));
    ASSERT_TRUE(m_peer.Control(QStringLiteral("stall relay:%1 on").arg(m_key)).last().startsWith("OK"));
    Run(true);
    QTest::qWait(kIdleWaitMs);
    ASSERT_TRUE(m_peer.Control(QStringLiteral("fault relay:%1 mde -1").arg(m_key)).last().startsWith("OK"));
    QTest::qWait(300);
    EXPECT_EQ(m_receiver->m_bEnded, 0);
    ASSERT_TRUE(m_peer.Control(QStringLiteral("stall relay:%1 off").arg(m_key)).last().startsWith("OK"));
    ASSERT_TRUE(BothComplete());
    EXPECT_EQ(ReadFile(Path(QStringLiteral("b.bin"))), bytes);
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("b(1).bin"))));
}

TEST_F(FileTransferTest, RestartsSeparatedByPacketsNeverRunOutOverALongTransfer)
{
    StartPeer();
    const QByteArray bytes = RandomBytes(40 * 61440);
    ASSERT_TRUE(WriteFile(Path(QStringLiteral("a.bin")), bytes));
    MakeSides(Path(QStringLiteral("a.bin")), Path(QStringLiteral("b.bin")), quint64(bytes.size()));
    const QString relay = QStringLiteral("relay:%1").arg(m_key);
    ASSERT_TRUE(m_peer.Control(QStringLiteral("stall %1 after 2").arg(relay)).last().startsWith("OK"));
    Run(true);
    // More restarts than the limit allows in a row, each after data came in again.
    constexpr int kRounds = 14;
    quint64 received = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(kctest::WaitFor([&] { return m_receiver->GetOffset() > received; }, kShortLimitMs));
        received = m_receiver->GetOffset();
        QTest::qWait(100);
        ASSERT_TRUE(m_peer.Control(QStringLiteral("fault %1 mde -1").arg(relay)).last().startsWith("OK"));
        QTest::qWait(300);
        ASSERT_EQ(m_receiver->m_bEnded, 0);
        const QStringList stats = m_peer.Control(QStringLiteral("relaystats %1").arg(m_key));
        const int blocks = stats.last().section(QLatin1Char(' '), 2, 2).toInt();
        if (round + 1 < kRounds) {
            ASSERT_TRUE(
                m_peer.Control(QStringLiteral("stall %1 after %2").arg(relay).arg(blocks + 2)).last().startsWith("OK"));
        }
        ASSERT_TRUE(m_peer.Control(QStringLiteral("stall %1 off").arg(relay)).last().startsWith("OK"));
    }
    ASSERT_TRUE(BothComplete());
    EXPECT_EQ(ReadFile(Path(QStringLiteral("b.bin"))), bytes);
}

TEST_F(FileTransferTest, ExpiredCodeAndUndeliverableFilesFailInsteadOfCompleting)
{
    StartPeer();
    const QByteArray bytes = RandomBytes(3 * 61440);
    ASSERT_TRUE(WriteFile(Path(QStringLiteral("a.bin")), bytes));
    MakeSides(Path(QStringLiteral("a.bin")), Path(QStringLiteral("b.bin")), quint64(bytes.size()));
    ASSERT_TRUE(m_peer.Control(QStringLiteral("stall relay:%1 on").arg(m_key)).last().startsWith("OK"));
    Run(true); // the receiver is on the relay: the code reaches it
    ASSERT_TRUE(m_peer.Control(QStringLiteral("fault relay:%1 mde -2").arg(m_key)).last().startsWith("OK"));
    ASSERT_TRUE(kctest::WaitFor([&] { return m_receiver->m_bEnded == 1; }, kShortLimitMs));
    EXPECT_EQ(m_receiver->m_nState, CFileTrancProgress::STATE_ENDED);
    EXPECT_EQ(m_receiver->GetMessage(), ShownText("FILE_EXPIRED"));
    EXPECT_FALSE(m_receiver->IsCompleted());
    EXPECT_TRUE(kctest::WaitFor([&] { return m_window.Count(UWM_TRANSFER_FAILED) > 0; }));

    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("b.bin"))));
}

TEST_F(FileTransferTest, ATailSentAloneAsTheEndPacketCompletesTheFile)
{
    StartPeer();
    // A tail of 1 to 5 bytes sent alone as the end packet completes the file.
    const QByteArray shortTail = RandomBytes(61440 + 3);
    ASSERT_TRUE(WriteFile(Path(QStringLiteral("tail.bin")), shortTail));
    MakeSides(Path(QStringLiteral("tail.bin")), Path(QStringLiteral("tail-in.bin")), quint64(shortTail.size()));
    ASSERT_TRUE(m_peer.Control(QStringLiteral("fault relay:%1 tail on").arg(m_key)).last().startsWith("OK"));
    Run(false);
    ASSERT_TRUE(BothComplete(kShortLimitMs));
    EXPECT_EQ(ReadFile(Path(QStringLiteral("tail-in.bin"))), shortTail);
}

TEST_F(FileTransferTest, MissingSourceFailsTheOfferWithoutCreatingAFile)
{
    StartPeer();
    const QString missing = Path(QStringLiteral("gone.bin"));
    MakeSides(missing, Path(QStringLiteral("b.bin")), 1000);
    m_sender->StartSend();
    ASSERT_TRUE(kctest::WaitFor([&] { return m_sender->m_bEnded == 1; }, kShortLimitMs));
    EXPECT_EQ(m_sender->GetMessage(), ShownText("FILE_NOSOURCE"));
    EXPECT_FALSE(QFileInfo::exists(missing));
    EXPECT_FALSE(m_sender->IsCompleted());
    EXPECT_EQ(m_sent.Count("MFILEFINISH"), 0);
    EXPECT_TRUE(kctest::WaitFor([&] { return m_window.Count(UWM_TRANSFER_FAILED) == 1; }));
}

TEST_F(FileTransferTest, UnreachableRelayIsReportedAndAskedForAgain)
{
    StartPeer();
    ASSERT_TRUE(WriteFile(Path(QStringLiteral("a.bin")), "0123456789"));
    MakeSides(Path(QStringLiteral("a.bin")), Path(QStringLiteral("b.bin")), 10);
    // A port nobody listens on.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    CFileTransferEngine receiver(QStringLiteral("127.0.0.1"), port, 1, 0, &m_view, &m_window);
    receiver.SetBox(m_receiver->GetBox());
    receiver.StartReceive();
    // Shown from the first failure on, while the server is asked again.
    ASSERT_TRUE(kctest::WaitFor([&] { return m_window.Count(UWM_TRANSFER_FAILED) == 1; }, kShortLimitMs));
    EXPECT_EQ(receiver.GetMessage(), ShownText("FILE_RELAY_UNREACHABLE"));
    EXPECT_EQ(receiver.m_bEnded, 0);
    EXPECT_TRUE(kctest::WaitFor([&] { return m_sent.Count("MFILEWANT") == 1; }, kWantLimitMs));
    EXPECT_FALSE(receiver.IsCompleted());
    // The server's answers start it again; the tenth failure in a row ends it.
    for (int failures = 2; failures <= 10; ++failures) {
        receiver.StartReceive();
        ASSERT_TRUE(kctest::WaitFor([&] { return m_window.Count(UWM_TRANSFER_FAILED) == failures; }, kShortLimitMs));
    }
    EXPECT_EQ(receiver.m_bEnded, 1);
    EXPECT_EQ(receiver.m_nState, CFileTrancProgress::STATE_ENDED);
    EXPECT_EQ(receiver.GetMessage(), ShownText("FILE_RELAY_UNREACHABLE"));
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("b.bin"))));
}

TEST_F(FileTransferTest, ReceivedFileNeverOverwritesAnExistingOne)
{
    StartPeer();
    const QByteArray bytes = RandomBytes(1000);
    ASSERT_TRUE(WriteFile(Path(QStringLiteral("a.pdf")), bytes));
    ASSERT_TRUE(WriteFile(Path(QStringLiteral("report.pdf")), "mine"));
    const struct
    {
        const char *expected;
    } rows[] = {{"report(1).pdf"}, {"report(2).pdf"}};
    for (const auto &row : rows) {
        MakeSides(Path(QStringLiteral("a.pdf")), Path(QStringLiteral("report.pdf")), quint64(bytes.size()));
        Run(true);
        ASSERT_TRUE(BothComplete());
        EXPECT_EQ(ReadFile(Path(QLatin1String(row.expected))), bytes);
        EXPECT_EQ(m_receiver->GetBox().fileName, QLatin1String(row.expected));
        EXPECT_EQ(m_receiver->GetBox().path, Path(QLatin1String(row.expected)));
    }
    EXPECT_EQ(ReadFile(Path(QStringLiteral("report.pdf"))), QByteArray("mine"));
}

// A name from a sender cut as short as it gets is still one the file system
// takes with the last number a receiver tries and the partial file's suffix,
// whatever its script; one number more would be too long for the longest.
TEST(ReceivedNames, TheLastNumberedPartialFileOfACutNameCanBeMade)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString names[] = {
        QString(1000, u'a') + QStringLiteral(".pdf"),
        QString(1000, u'b'),
        QString(1000, QChar(0xD55C)) + QStringLiteral(".txt"),
        QStringLiteral("\U0001F600").repeated(300) + QStringLiteral(".png"),
    };
    for (const QString &name : names) {
        SCOPED_TRACE(name.left(8).toStdString());
        const QString path = QDir(dir.path()).filePath(ReduceToBaseName(name));
        const QString last = ReceivedFile::PartialPath(ReceivedFile::CandidatePath(path, kMaxReceivedNameNumber));
        const int fd = ReceivedFile::CreateNew(last);
        EXPECT_GE(fd, 0) << std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
    }
    const QString longest = QDir(dir.path()).filePath(ReduceToBaseName(names[1]));
    const int fd = ReceivedFile::CreateNew(
        ReceivedFile::PartialPath(ReceivedFile::CandidatePath(longest, kMaxReceivedNameNumber + 1)));
    EXPECT_LT(fd, 0);
    EXPECT_EQ(errno, ENAMETOOLONG);
    if (fd >= 0)
        ::close(fd);
}

TEST_F(FileTransferTest, PartialFilesNeverTakeOrTakeOverTheFinalName)
{
    StartPeer();
    const QByteArray bytes = RandomBytes(6 * 61440 + 3);
    ASSERT_TRUE(WriteFile(Path(QStringLiteral("a.bin")), bytes));
    const QString target = Path(QStringLiteral("doc.bin"));
    const QString partial = CFileTransferEngine::PartialPath(target);

    // Cancelled halfway: nothing under the final name, and the bytes so far are gone.
    MakeSides(Path(QStringLiteral("a.bin")), target, quint64(bytes.size()));
    ASSERT_TRUE(m_peer.Control(QStringLiteral("drop relay:%1 3").arg(m_key)).last().startsWith("OK"));
    Run(true);
    ASSERT_TRUE(BothDropped());
    EXPECT_GT(QFileInfo(partial).size(), 0);
    EXPECT_FALSE(QFileInfo::exists(target));
    m_receiver->SetState(CFileTrancProgress::STATE_ENDED, QStringLiteral("cancelled"));
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_FALSE(QFileInfo::exists(partial));

    // A file that takes the name while the transfer runs is kept; the
    // received one arrives beside it.
    MakeSides(Path(QStringLiteral("a.bin")), target, quint64(bytes.size()));
    ASSERT_TRUE(m_peer.Control(QStringLiteral("drop relay:%1 3").arg(m_key)).last().startsWith("OK"));
    Run(true);
    ASSERT_TRUE(BothDropped());
    ASSERT_TRUE(WriteFile(target, "mine"));
    m_sender->StartSend();
    m_receiver->StartReceive();
    ASSERT_TRUE(BothComplete());
    EXPECT_EQ(ReadFile(target), QByteArray("mine"));
    EXPECT_EQ(ReadFile(Path(QStringLiteral("doc(1).bin"))), bytes);
    EXPECT_EQ(m_receiver->GetBox().path, Path(QStringLiteral("doc(1).bin")));
    EXPECT_EQ(m_receiver->GetBox().fileName, QStringLiteral("doc(1).bin"));
    EXPECT_FALSE(QFileInfo::exists(partial));
}

TEST_F(FileTransferTest, ANewTransferOfAFinishedBoxStartsClean)
{
    StartPeer();
    const QByteArray bytes = RandomBytes(3 * 61440 + 5);
    ASSERT_TRUE(WriteFile(Path(QStringLiteral("a.bin")), bytes));
    MakeSides(Path(QStringLiteral("a.bin")), Path(QStringLiteral("first.bin")), quint64(bytes.size()));
    Run(true);
    ASSERT_TRUE(BothComplete());
    ASSERT_TRUE(QFile::remove(Path(QStringLiteral("first.bin"))));

    // Fetched again into a chosen path: the sender starts from byte 0, the
    // receiver writes where the box now says.
    const TRANSFERBOX old = m_receiver->GetBox();
    const QString key =
        QStringLiteral("N%1").arg(QRandomGenerator::global()->bounded(1000000000), 15, 10, QLatin1Char('0'));
    ASSERT_TRUE(m_peer.Control(QStringLiteral("relayfile %1 %2").arg(key).arg(bytes.size())).last().startsWith("OK"));
    TRANSFERBOX box = old;
    box.fileKey = key;
    box.path = Path(QStringLiteral("chosen.bin"));
    m_receiver->Renew();
    m_receiver->SetBox(box);
    box.path = Path(QStringLiteral("a.bin"));
    m_sender->SetBox(box);
    EXPECT_FALSE(m_receiver->IsCompleted());
    Run(true);
    ASSERT_TRUE(BothComplete());
    EXPECT_EQ(ReadFile(Path(QStringLiteral("chosen.bin"))), bytes);
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("first.bin"))));
}

TEST_F(FileTransferTest, PositionsPastFourGigabytesStayExact)
{
    StartPeer();
    // Sparse files: a source of 4 GiB and a tail, and a receiver that has the first 4 GiB.
    const QByteArray tail = RandomBytes(70000);
    const quint64 size = kFourGiB + quint64(tail.size());
    const QString source = Path(QStringLiteral("big.bin"));
    const QString target = Path(QStringLiteral("big-in.bin"));
    {
        const int fd = ::open(QFile::encodeName(source).constData(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, tail.constData(), size_t(tail.size()), off_t(kFourGiB)), tail.size());
        ::close(fd);
        const int in =
            ::open(QFile::encodeName(CFileTransferEngine::PartialPath(target)).constData(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(in, 0);
        ASSERT_EQ(::ftruncate(in, off_t(kFourGiB)), 0);
        ::close(in);
    }
    MakeSides(source, target, size);
    m_sender->SetResumePoint(kFourGiB, QString());
    m_receiver->SetResumePoint(kFourGiB, target);
    Run(true);
    ASSERT_TRUE(BothComplete());
    EXPECT_EQ(quint64(QFileInfo(target).size()), size);
    QFile in(target);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    ASSERT_TRUE(in.seek(qint64(kFourGiB)));
    EXPECT_EQ(in.readAll(), tail);
}

TEST_F(FileTransferTest, StopJoinsTheWorkerAndSendsNothingMore)
{
    StartPeer();
    const QByteArray bytes = RandomBytes(4 * 61440);
    ASSERT_TRUE(WriteFile(Path(QStringLiteral("a.bin")), bytes));
    MakeSides(Path(QStringLiteral("a.bin")), Path(QStringLiteral("b.bin")), quint64(bytes.size()));
    ASSERT_TRUE(m_peer.Control(QStringLiteral("stall relay:%1 on").arg(m_key)).last().startsWith("OK"));
    Run(true);
    ASSERT_TRUE(kctest::WaitFor([&] { return m_receiver->IsWorkerRunning(); }, kShortLimitMs));
    m_receiver->Stop();
    EXPECT_FALSE(m_receiver->IsWorkerRunning());
    m_receiver.reset();
    m_sender.reset();
    QTest::qWait(200);
    EXPECT_EQ(m_sent.Count("MFILEFINISH"), 0);
}

} // namespace
