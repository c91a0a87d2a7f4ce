// The file log on real files under the test's home: entry bytes, the switch,
// file rights, the size rule, file names and masking.
#include "core/FileLog.h"
#include "core/AnsiCodec.h"
#include "core/SecretMask.h"
#include "core/ServerInfo.h"

#include "platform/KnownFolders.h"
#include "tests/common/TestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

const QString kServer = QStringLiteral("example.com");

// Gives each test its own temporary home, a log with a fixed clock, and saving switched on. The
// switch lives in the global g_ServerInfo, so its old value is kept and put back.
class FileLogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        // The folder is only named here, not created. SwitchOffWritesNoFolderAndNoFile relies on
        // that.
        m_strFolder = m_home.path() + QStringLiteral("/KestrunMessengerLog");
        m_log = std::make_unique<CFileLog>(m_strFolder);
        // With the clock standing still, the stamp and its three blanks are always the 13 bytes
        // "[07:05:09]   ", on which the size sums in the tests are built.
        m_log->SetClock([] { return QTime(7, 5, 9); });
        m_nSavedSwitch = g_ServerInfo.m_bSaveLog;
        g_ServerInfo.m_bSaveLog = 1;
    }
    // GoogleTest runs this even after a fatal assertion in the test body, so a failed test does
    // not leave the switch changed.
    void TearDown() override { g_ServerInfo.m_bSaveLog = m_nSavedSwitch; }

    QByteArray Contents(const QString &server = kServer) const
    {
        // Entries are written behind the caller's back, so they have to be flushed before the file
        // is read. The "<missing>" answer tells an absent file from an empty one.
        CFileLog::Flush();
        QFile file(m_log->FilePath(server));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    void Prefill(qint64 size, const QString &server = kServer)
    {
        // Entries still waiting are written out first; otherwise they could land in the prepared
        // file and spoil its size. Opening with WriteOnly empties the file, and resize then fills
        // it with zero bytes.
        CFileLog::Flush();
        QDir().mkpath(m_strFolder);
        QFile file(m_log->FilePath(server));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(size));
    }

    // Declared before m_log and therefore destroyed after it, so the log is gone by the time the
    // folder is removed.
    QTemporaryDir m_home;
    QString m_strFolder;
    std::unique_ptr<CFileLog> m_log;
    int m_nSavedSwitch = 0;
};

TEST_F(FileLogTest, EntriesAreStampedAndAppendedInTheCodePage)
{
    struct Case
    {
        const char *codePage;
        QByteArray second;
    };
    // The second entry holds an accented letter and a Hangul syllable. UTF-8 has both, as two and
    // three bytes, while CP949 has only the syllable, as the two bytes b1 e8.
    const Case cases[] = {
        {"UTF-8", "zweite \xc3\xa9 \xea\xb9\x80"},
        {"CP949", "zweite ? \xb1\xe8"}, // what the code page lacks becomes "?"
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.codePage);
        ASSERT_TRUE(CAnsiCodec::SetCodePage(c.codePage));
        // Each round starts without a file, so the comparison sees only the entries of its own
        // code page.
        QFile::remove(m_log->FilePath(kServer));
        m_log->WriteLog(kServer, QStringLiteral("first"));
        m_log->WriteLog(kServer, QStringLiteral("zweite \u00e9 \uae40"));
        EXPECT_EQ(Contents(), "[07:05:09]   first\n[07:05:09]   " + c.second + "\n");
        // The form with a head and tail converts its text the same way.
        QFile::remove(m_log->FilePath(kServer));
        m_log->WriteLog(kServer, QLatin1StringView("<"), QStringLiteral("zweite \u00e9 \uae40"),
                        QLatin1StringView(">"));
        EXPECT_EQ(Contents(), "[07:05:09]   <" + c.second + ">\n");
    }
    EXPECT_EQ(m_log->FilePath(kServer), m_strFolder + QStringLiteral("/example.com_log.txt"));
    // The code page holds for the whole process, so the last case's choice must not stay behind
    // for other tests.
    CAnsiCodec::SetCodePage(QByteArray());
}

// A received document goes in between its head and tail as if they were joined.
TEST_F(FileLogTest, HeadTextAndTailMakeOneEntry)
{
    const QString document = QStringLiteral("<XML><LOGIN ID=\"kim\" PASS=\"s3cr3t\"/></XML>");
    m_log->WriteLog(kServer, QLatin1StringView("[REV]\n"), document, QLatin1StringView("\n"));
    // Two line breaks end the entry: one is the tail, the other is added by the log after every
    // entry.
    EXPECT_EQ(Contents(), "[07:05:09]   [REV]\n<XML><LOGIN ID=\"kim\" PASS=\"****\"/></XML>\n\n");
}

// Wherever a secret tag or a character outside ASCII falls in an entry's
// text, the entry holds the masked text whole.
TEST_F(FileLogTest, EntriesHoldTheMaskedTextWhereverTheFirstMarkOrForeignCharacterFalls)
{
    // A mix of things the writer must handle specially: tags with a secret in either case, a tag
    // without one, characters of two, three and four UTF-8 bytes, a lone surrogate, and a bare "<"
    // that starts no tag.
    const QStringList stops = {QStringLiteral("<LOGIN PASS=\"s3cr3t\"/>"),
                               QStringLiteral("<password value='v'>"),
                               QStringLiteral("<LIST>"),
                               QStringLiteral("\u00e9"),
                               QStringLiteral("\uae40"),
                               QStringLiteral("\U0001F600"),
                               QString(QChar(0xd800)),
                               QStringLiteral("<")};
    const QLatin1StringView head("[REV]\n");
    const QLatin1StringView tail("\n");
    QByteArray expected;
    for (const QString &stop : stops) {
        // The offsets lie on and beside multiples of 16, such as 15, 16, 17 and 31, 32, 33, where
        // code that goes through text in blocks would slip. With eight stops and four lengths
        // behind, this makes 384 entries.
        for (int at : {0, 1, 15, 16, 17, 31, 32, 33, 47, 64, 65, 100}) {
            for (int behind : {0, 1, 17, 40}) {
                const QString text = QString(at, u'a') + stop + QString(behind, u'b');
                m_log->WriteLog(kServer, head, text, tail);
                // The encoder keeps state between calls. A high surrogate ending one text, as when
                // behind is 0, would otherwise be carried into the next entry's bytes, so each
                // entry gets a new encoder.
                QStringEncoder encoder(QStringEncoder::Utf8);
                expected += "[07:05:09]   [REV]\n" + encoder.encode(CSecretMask::Mask(text)) + "\n\n";
            }
        }
    }
    const QByteArray written = Contents();
    // The expected bytes come from CSecretMask itself, so equality alone would not notice a secret
    // that the mask lets through. This check does not depend on it.
    EXPECT_FALSE(written.contains("s3cr3t"));
    EXPECT_EQ(written, expected);
}

// A received document logged from the bytes it was read from gives the file
// the very bytes its decoded text gives, read as the connection reads it
// (small frames and large ones take different decoders); bytes that are not
// valid UTF-8, or that open with a byte order mark, are written as the text's.
TEST_F(FileLogTest, DocumentLoggedFromItsBytesWritesWhatItsTextWrites)
{
    struct Case
    {
        const char *what;
        QByteArray bytes;
    };
    // Forty plain bytes put the secret well behind the start, or leave text after it.
    const QByteArray plainRun(40, 'a');
    // Some cases in numbers: 15 letters put the "<" at index 15, so the tag crosses the 16 byte
    // mark. The overlong form c0 bc spells "<" in two bytes, ed a0 80 is the surrogate U+D800, and
    // f4 90 80 80 would be U+110000, one past the last character. The secret cut at the end has no
    // closing quote and still must not reach the file.
    const Case cases[] = {
        {"plain ASCII", "<XML><CHAT><MSG ROOMKEY=\"r1\" TEXT=\"hello\"/></CHAT></XML>"},
        {"secret at the start", "<LOGIN PASS=\"s3cr3t\" ID=\"kim\"/>" + plainRun},
        {"secret at the end", plainRun + "<LOGIN ID=\"kim\" MYSIPPASS=\"s3cr3t\"/>"},
        {"secret cut at the end", plainRun + "<LOGIN ID=\"kim\" PASS=\"s3cr"},
        {"secret behind a step's edge", QByteArray(15, 'a') + "<password value='s3cr3t'>"},
        {"multibyte text", "<MSG TEXT=\"\xea\xb9\x80 \xc3\xa9 \xf0\x9f\x98\x80\"/>" + plainRun},
        {"multibyte text and a secret", "\xea\xb9\x80<LOGIN PASS=\"\xeb\xb9\x84\xeb\xb0\x80\"/>\xc3\xa9"},
        {"multibyte element name", "<\xc5\x82OGIN PASS=\"x\"/><LOGIN PASS=\"s3cr3t\"/>"},
        {"noncharacters", "<MSG TEXT=\"\xef\xbf\xbe\xef\xbf\xbf\"/>"},
        {"byte order mark in front", "\xef\xbb\xbf<LOGIN PASS=\"s3cr3t\"/>"},
        {"byte order mark inside", "<MSG TEXT=\"\xef\xbb\xbf\"/>"},
        {"invalid byte", "<MSG TEXT=\"\xff\"/><LOGIN PASS=\"s3cr3t\"/>"},
        {"character cut short", plainRun + "<LOGIN PASS=\"s3cr3t\"/>\xea\xb9"},
        {"overlong form", "<MSG TEXT=\"\xc0\xbc\"/>"},
        {"encoded surrogate", "<MSG TEXT=\"\xed\xa0\x80\"/><LOGIN PASS=\"s3cr3t\"/>"},
        {"past the last character", "<MSG TEXT=\"\xf4\x90\x80\x80\"/>"},
        {"empty", ""},
    };
    const QLatin1StringView head("[REV]\n");
    const QLatin1StringView tail("\n");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool large : {false, true}) {
            SCOPED_TRACE(large ? "large frame decoder" : "small frame decoder");
            QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            // The text is made with each of the two decoders in turn, so the entry written from
            // bytes has to agree with both.
            const QString text = large ? QString(decoder.decode(c.bytes)) : QString::fromUtf8(c.bytes);
            QFile::remove(m_log->FilePath(kServer));
            m_log->WriteLog(kServer, head, text, tail);
            const QByteArray fromText = Contents();
            // Without this removal the second entry would be appended to the first and the two
            // readings could not be compared.
            QFile::remove(m_log->FilePath(kServer));
            // The same call with the raw bytes added. The text still goes along, since bytes that
            // cannot be used directly are written from it.
            m_log->WriteLog(kServer, head, text, tail, c.bytes);
            const QByteArray fromBytes = Contents();
            EXPECT_EQ(fromBytes, fromText);
            EXPECT_FALSE(fromBytes.contains("s3cr3t")) << fromBytes.toStdString();
            EXPECT_TRUE(fromBytes.startsWith("[07:05:09]   [REV]\n"));
        }
    }
}

TEST_F(FileLogTest, SwitchOffWritesNoFolderAndNoFile)
{
    // The log was already built in SetUp, so this also shows that building one creates no folder.
    g_ServerInfo.m_bSaveLog = 0;
    m_log->WriteLog(kServer, QStringLiteral("nothing"));
    EXPECT_FALSE(QFileInfo::exists(m_strFolder));
}

TEST_F(FileLogTest, MissingParentFoldersAreCreated)
{
    // A first run has no "Messenger" folder under the documents folder yet.
    const QString deep = m_home.path() + QStringLiteral("/Messenger/KestrunMessengerLog");
    // This log is separate from the fixture's and runs on the real clock, so only the file's
    // existence is checked and not its contents.
    CFileLog log(deep);
    log.WriteLog(kServer, QStringLiteral("first run"));
    CFileLog::Flush();
    EXPECT_TRUE(QFileInfo::exists(log.FilePath(kServer)));
}

TEST_F(FileLogTest, FileIsOwnerOnly)
{
    m_log->WriteLog(kServer, QStringLiteral("new file"));
    CFileLog::Flush();
    struct stat info
    {};
    ASSERT_EQ(::stat(QFile::encodeName(m_log->FilePath(kServer)).constData(), &info), 0);
    // The mask drops the file type bits that st_mode also carries; what remains must be read and
    // write for the owner and nothing else.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const QString older = QStringLiteral("older.org");
    Prefill(0, older);
    // A file that is already there and readable by everyone must be narrowed when the log takes it
    // up, not only files the log creates itself.
    ASSERT_TRUE(QFile::setPermissions(m_log->FilePath(older),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    m_log->WriteLog(older, QStringLiteral("narrowed"));
    CFileLog::Flush();
    ASSERT_EQ(::stat(QFile::encodeName(m_log->FilePath(older)).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(FileLogTest, FileThatPassesTheLimitIsDeletedAndStartsAgain)
{
    const QByteArray entry = "[07:05:09]   x\n"; // 15 bytes
    struct Case
    {
        qint64 before;
        bool deleted;
    };
    const Case cases[] = {
        {CFileLog::kMaxFileBytes - 15, false}, // exactly at the limit: kept
        {CFileLog::kMaxFileBytes - 14, true},  // one byte over: deleted
        {CFileLog::kMaxFileBytes + 100, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.before);
        Prefill(c.before);
        m_log->WriteLog(kServer, QStringLiteral("x"));
        CFileLog::Flush();
        const QFileInfo after(m_log->FilePath(kServer));
        // Deletion comes after the write, so the entry that passes the limit is lost with the
        // file, and no file exists until the next entry.
        EXPECT_EQ(after.exists(), !c.deleted);
        if (!c.deleted) {
            EXPECT_EQ(after.size(), CFileLog::kMaxFileBytes);
        }
    }
    // The last case left no file, so this entry has to be the only one in a new file.
    m_log->WriteLog(kServer, QStringLiteral("x"));
    EXPECT_EQ(Contents(), entry);

    // Entries written together: the one that passes the limit goes with the
    // file and the ones before it; the ones behind start the new file.
    Prefill(CFileLog::kMaxFileBytes - 40);
    // There is room for 40 bytes and each entry takes 15. Two make 30 and fit, the third makes 45
    // and takes the file with it, so only "4" and "5" remain.
    for (const char *text : {"1", "2", "3", "4", "5"})
        m_log->WriteLog(kServer, QString::fromLatin1(text));
    EXPECT_EQ(Contents(), "[07:05:09]   4\n[07:05:09]   5\n");
}

TEST_F(FileLogTest, FileSizeIsItsEntriesWhileOpenAndWhenOpenedAgain)
{
    const QByteArray entry = "[07:05:09]   x\n";
    const QByteArray serverEntry = " [07:05:09]   y\n";
    // A new QFileInfo for each call, because an existing one may answer with a size it has cached.
    const auto sizeOnDisk = [this] { return QFileInfo(m_log->FilePath(kServer)).size(); };
    // Starting at 100 as well as 0 shows that bytes already in the file are kept and the entries
    // go behind them.
    for (const qint64 before : {qint64(0), qint64(100)}) {
        SCOPED_TRACE(before);
        Prefill(before);
        // Written at once, the file still open behind it.
        m_log->WriteServerInfoLog(kServer, QStringLiteral("y"), -1);
        // There is no Flush before this check, because an entry of this kind is written during the
        // call. From 100 bytes, the 16 of this entry make 116, and the next one makes 131.
        EXPECT_EQ(sizeOnDisk(), before + serverEntry.size());
        m_log->WriteLog(kServer, QStringLiteral("x"));
        CFileLog::Flush();
        EXPECT_EQ(sizeOnDisk(), before + serverEntry.size() + entry.size());
        // Opened again, the next entry follows right behind the last.
        m_log->WriteLog(kServer, QStringLiteral("x"));
        // Prefill grew the file with zero bytes, so they stand in front of the entries.
        EXPECT_EQ(Contents(), QByteArray(before, '\0') + serverEntry + entry + entry);
        EXPECT_EQ(sizeOnDisk(), before + serverEntry.size() + 2 * entry.size());
    }
}

// Entries of one round for two files, in runs and alternating: each file gets
// its own in order, and the one that passes a file's limit takes that file
// and the entries before it, while the other file keeps all of its own.
TEST_F(FileLogTest, EntriesOfOneRoundForTwoFilesGoEachToItsFileWithinItsLimit)
{
    const QString other = QStringLiteral("other.example");
    Prefill(CFileLog::kMaxFileBytes - 40);
    Prefill(0, other);
    // Nothing flushes between these calls, so the entries can be handled in one round. "3" stands
    // between "a" and "b", so the deletion of the first file falls in the middle of the second
    // one's entries.
    const std::pair<const QString *, const char *> entries[] = {
        {&kServer, "1"}, {&kServer, "2"}, {&other, "a"}, {&kServer, "3"}, {&other, "b"},
        {&other, "c"},   {&kServer, "4"}, {&other, "d"}, {&kServer, "5"},
    };
    for (const auto &[server, text] : entries)
        m_log->WriteLog(*server, QString::fromLatin1(text));
    // The first file has room for 40 bytes: "1", "2" and "3" make 45 and go with the file, while
    // "4" and "5" start a new one. The second begins empty and keeps all four.
    EXPECT_EQ(Contents(), "[07:05:09]   4\n[07:05:09]   5\n");
    EXPECT_EQ(Contents(other), "[07:05:09]   a\n[07:05:09]   b\n[07:05:09]   c\n[07:05:09]   d\n");
}

TEST_F(FileLogTest, FileNameFollowsTheServerAndStaysInTheFolder)
{
    struct Case
    {
        const char *server;
        const char *file;
    };
    // Each slash, backslash and ".." becomes one underscore, so "../../etc/passwd" starts with
    // four of them. A colon stays, and an empty server name still gives a usable file name.
    const Case cases[] = {
        {"example.com", "example.com_log.txt"},
        {"127.0.0.1:8080", "127.0.0.1:8080_log.txt"},
        {"../../etc/passwd", "____etc_passwd_log.txt"},
        {"a\\b", "a_b_log.txt"},
        {"..", "__log.txt"},
        {"", "_log.txt"},
    };
    for (const Case &c : cases) {
        const QString server = QString::fromUtf8(c.server);
        SCOPED_TRACE(c.server);
        m_log->WriteLog(server, QStringLiteral("entry"));
        CFileLog::Flush();
        const QFileInfo written(m_log->FilePath(server));
        EXPECT_EQ(written.fileName(), QString::fromUtf8(c.file));
        // Compares the folder after the path is resolved, so a name that climbed out of the log
        // folder would fail here even if the file name looked right.
        EXPECT_EQ(written.absolutePath(), QFileInfo(m_strFolder).absoluteFilePath());
        EXPECT_TRUE(written.exists());
    }
    // Exactly one entry shows that the servers do not share a file.
    EXPECT_EQ(Contents(QStringLiteral("127.0.0.1:8080")), QByteArray("[07:05:09]   entry\n"));
}

TEST_F(FileLogTest, LoginRequestLeavesNoPasswordInTheFile)
{
    const QString login = QStringLiteral("[SEND]<XML><VER>20150915</VER>\r\n<USER><LOGIN ID=\"kim\" PASS=\"s3cr3t\" "
                                         "DOMAIN=\"example.com\" AUTOLOGINKEY=\"k3y\" MODE=\"\" PUNCH=\"0\" "
                                         "DEVICE=\"WINDOWS\"/>\r\n</USER></XML>");
    // The same request goes through both ways of writing, because each must mask on its own. The
    // limit of the second call is far above the size of the file, so the first entry is still
    // there and the count below can be 2.
    m_log->WriteLog(kServer, login);
    m_log->WriteServerInfoLog(kServer, login, 0x500000);
    const QByteArray written = Contents();
    EXPECT_FALSE(written.contains("s3cr3t")) << written.constData();
    EXPECT_FALSE(written.contains("k3y"));
    EXPECT_EQ(written.count("PASS=\"****\""), 2);
    EXPECT_TRUE(written.contains("ID=\"kim\""));
}

TEST_F(FileLogTest, ServerDescriptionEntriesDeleteFirstWhenOverTheirLimit)
{
    struct Case
    {
        qint64 before;
        int limit;
        QByteArray after;
    };
    const QByteArray entry = " [07:05:09]   read failed\n";
    // The size is compared before writing, and only a size above the limit deletes: 100 against
    // 100 keeps the file, 101 does not. Unlike with WriteLog, the new entry survives because it is
    // written after the deletion.
    const Case cases[] = {
        {100, 100, QByteArray(100, '\0') + entry},
        {101, 100, entry},
        {101, -1, QByteArray(101, '\0') + entry}, // a negative limit never deletes
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.limit);
        Prefill(c.before);
        m_log->WriteServerInfoLog(kServer, QStringLiteral("read failed"), c.limit);
        EXPECT_EQ(Contents(), c.after);
    }
}

TEST_F(FileLogTest, EntriesOfSeveralThreadsStayWhole)
{
    constexpr int kThreads = 4;
    constexpr int kEntries = 200;
    const QString text = QString(100, QLatin1Char('t'));
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&] {
            for (int n = 0; n < kEntries; ++n)
                m_log->WriteLog(kServer, text);
        });
    for (std::thread &thread : threads)
        thread.join();
    const QList<QByteArray> lines = Contents().split('\n');
    // Every entry ends in a line break, so splitting gives one empty piece at the end: 800 entries
    // make 801 pieces.
    ASSERT_EQ(lines.size(), kThreads * kEntries + 1);
    // The entries are all alike, so any mixing of two threads' bytes shows up as a line that
    // differs.
    for (int i = 0; i < kThreads * kEntries; ++i)
        ASSERT_EQ(lines[i], "[07:05:09]   " + text.toLatin1()) << i;
}

// Threads writing at once, some entries large enough to fill a thread's
// buffer: every entry of every thread reaches the file by itself (the threads
// have ended by then), whole, and each thread's entries in the order it made them.
TEST_F(FileLogTest, ManyThreadsWritingAtOnceLoseAndReorderNothing)
{
    constexpr int kThreads = 8;
    constexpr int kEntries = 1500;
    constexpr int kLargeEvery = 50;
    constexpr int kLargeChars = 10000;
    const auto text = [](int thread, int entry) {
        // Every 50th entry is padded with 10000 characters, the others with 0 to 6. The changing
        // lengths and the numbers in the text make a torn, lost or swapped entry recognizable.
        const int pad = entry % kLargeEvery == 0 ? kLargeChars : entry % 7;
        return QStringLiteral("T%1 N%2 ").arg(thread).arg(entry) + QString(pad, QLatin1Char('p'));
    };
    qint64 expectedBytes = 0;
    for (int t = 0; t < kThreads; ++t) {
        // Each entry takes the 13 bytes of stamp and blanks, its text, and one line break. The
        // text is plain ASCII, so its characters and bytes are the same in number.
        for (int n = 0; n < kEntries; ++n)
            expectedBytes += 13 + text(t, n).size() + 1;
    }
    // Past the limit the log would delete the file, and the missing entries would look like lost
    // ones.
    ASSERT_LT(expectedBytes, CFileLog::kMaxFileBytes);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int n = 0; n < kEntries; ++n)
                m_log->WriteLog(kServer, text(t, n));
        });
    for (std::thread &thread : threads)
        thread.join();
    const QString path = m_log->FilePath(kServer);
    // Waits for the full size without calling Flush, which Contents() would do. This proves that
    // entries of threads that have ended are written without help.
    EXPECT_TRUE(kctest::WaitFor([&] { return QFileInfo(path).size() == expectedBytes; }))
        << QFileInfo(path).size() << " of " << expectedBytes;

    QList<QByteArray> lines = Contents().split('\n');
    ASSERT_EQ(lines.size(), kThreads * kEntries + 1);
    // The piece behind the last line break has to be empty; it is taken off so that the loop sees
    // entries only.
    EXPECT_TRUE(lines.takeLast().isEmpty());
    // Holds, for each thread, the number of the entry that must come next. Threads may mix freely
    // in the file, but the lines of one thread have to count up without a gap.
    std::vector<int> next(kThreads, 0);
    for (const QByteArray &line : lines) {
        ASSERT_TRUE(line.startsWith("[07:05:09]   T")) << line.left(40).constData();
        // The prefix takes positions 0 to 12 and the "T" position 13, so the thread number starts
        // at 14 and runs to the next blank.
        const int thread = line.mid(14, line.indexOf(' ', 14) - 14).toInt();
        // The number was read from the file, so it is checked before it serves as an index.
        ASSERT_TRUE(thread >= 0 && thread < kThreads) << line.left(40).constData();
        ASSERT_EQ(line, "[07:05:09]   " + text(thread, next[size_t(thread)]).toLatin1()) << line.left(40).constData();
        ++next[size_t(thread)];
    }
    // The loop above would not miss entries cut off at a thread's end; the final counts do.
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(next[size_t(t)], kEntries) << t;
}

// Entries of threads that take turns, each entry made after the other
// thread's last one, stand in the file in the same turns, also while the
// writer takes the threads' buffers (large entries fill them many times).
TEST_F(FileLogTest, EntriesOfThreadsTakingTurnsStandInTheirTurns)
{
    constexpr int kTurns = 400;
    constexpr int kPadChars = 4000;
    constexpr auto kPatience = std::chrono::milliseconds(kctest::kHangMs); // a turn that never comes
    const QString pad(kPadChars, QLatin1Char('p'));
    std::atomic<int> turn{0}; // even: the first thread's, odd: the second's
    std::atomic<bool> gaveUp{false};
    const auto play = [&](int side, char name) {
        // One deadline covers all turns of a thread, not each turn by itself.
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        for (int i = 0; i < kTurns; ++i) {
            // Thread side waits for 2 * i + side and then passes on the next number. For i = 3 the
            // second thread waits for 7 and sets 8, which is the first thread's turn for i = 4.
            while (turn.load() != 2 * i + side) {
                // The flag is shared, so when one thread gives up the other stops as well instead
                // of waiting for a turn that will not come, and both can be joined.
                if (gaveUp.load() || std::chrono::steady_clock::now() > deadline) {
                    gaveUp = true;
                    return;
                }
                std::this_thread::yield();
            }
            m_log->WriteLog(kServer, QStringLiteral("%1%2 ").arg(QLatin1Char(name)).arg(i) + pad);
            // The turn is passed on only after WriteLog has returned, so the other thread's entry
            // is certainly made later. This is what fixes the order expected in the file.
            turn = 2 * i + side + 1;
        }
    };
    std::thread first(play, 0, 'a');
    std::thread second(play, 1, 'b');
    first.join();
    second.join();
    // Checked after both joins, because leaving the test with a thread still joinable would end
    // the whole program.
    ASSERT_FALSE(gaveUp.load());
    QByteArray expected;
    const QByteArray padBytes = pad.toLatin1();
    for (int i = 0; i < kTurns; ++i) {
        expected += "[07:05:09]   a" + QByteArray::number(i) + ' ' + padBytes + '\n';
        expected += "[07:05:09]   b" + QByteArray::number(i) + ' ' + padBytes + '\n';
    }
    ASSERT_LT(expected.size(), CFileLog::kMaxFileBytes);
    const QByteArray written = Contents();
    EXPECT_EQ(written.size(), expected.size());
    // Comparing inside EXPECT_TRUE keeps a failure from printing megabytes of padding. The message
    // counts the line breaks before the first differing byte, which gives the line, counted from
    // 0.
    EXPECT_TRUE(written == expected)
        << "the turns differ from line "
        << written
               .left(qsizetype(std::mismatch(written.begin(), written.end(), expected.begin(), expected.end()).first
                               - written.begin()))
               .count('\n');
}

TEST(FileLogFolder, DefaultFolderIsUnderTheDocumentsFolder)
{
    EXPECT_EQ(CFileLog::DefaultFolder(),
              platform::GetDocumentsFolder() + QStringLiteral("/Messenger/KestrunMessengerLog"));
}

} // namespace

// The file stays open between entries and entries reach it by themselves
// within a moment; one removed or replaced meanwhile gets the next entries at
// its path, as a new file.
TEST(FileLogKeptOpen, FileRemovedOrReplacedBetweenEntriesIsWrittenAnew)
{
    // Declared before the log, so that the log is destroyed first and the folder removed after it.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    CFileLog log(home.path() + QStringLiteral("/logs"));
    log.SetClock([] { return QTime(1, 2, 3); });
    const int saved = g_ServerInfo.m_bSaveLog;
    // This test does not use the fixture, so it sets the switch and puts it back itself.
    g_ServerInfo.m_bSaveLog = 1;
    const QString path = log.FilePath(kServer);
    // Reads without flushing, unlike the fixture's Contents(), so the waits below succeed only if
    // entries reach the file by themselves.
    auto contents = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    };
    log.WriteLog(kServer, QStringLiteral("one"));
    EXPECT_TRUE(kctest::WaitFor([&] { return contents() == "[01:02:03]   one\n"; })) << contents().constData();
    // On Linux a removed file lives on for whoever has it open. A log that went on writing to its
    // open file would lose "two" without any error, so it has to notice that the path is gone.
    ASSERT_TRUE(QFile::remove(path));
    log.WriteLog(kServer, QStringLiteral("two"));
    EXPECT_TRUE(kctest::WaitFor([&] { return contents() == "[01:02:03]   two\n"; })) << contents().constData();
    // Here the open file still exists under another name while a different file takes its path.
    // The next entry must follow the path and not the renamed file.
    ASSERT_TRUE(QFile::rename(path, path + QStringLiteral(".old")));
    {
        // The inner block closes this file, and so writes its bytes out, before the next entry is
        // logged. The "x" must survive, as the log appends to what it finds.
        QFile other(path);
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.write("x\n");
    }
    log.WriteLog(kServer, QStringLiteral("three"));
    EXPECT_TRUE(kctest::WaitFor([&] { return contents() == "x\n[01:02:03]   three\n"; })) << contents().constData();
    // Now the folder is gone too, so the log has to create it again before it can create the file.
    ASSERT_TRUE(QDir(home.path() + QStringLiteral("/logs")).removeRecursively());
    log.WriteLog(kServer, QStringLiteral("four"));
    EXPECT_TRUE(kctest::WaitFor([&] { return contents() == "[01:02:03]   four\n"; })) << contents().constData();
    g_ServerInfo.m_bSaveLog = saved;
}
