// The archive browser offscreen: title, dates and periods on a fixed clock,
// keys, the open button, a chosen archive file (also while its writer holds a
// lock, and one whose reading never ends), the server's history from
// kestrun-peer over HTTPS, and stored messages and answers of any size in
// both.
#include "ChatDlgFixture.h"
#include "tests/TestDirs.h"

#include "chat/DlgChatHistory.h"
#include "controls/MessagePage.h"
#include "controls/OutsideText.h"
#include "controls/QHtmlView.h"
#include "controls/VEdit.h"
#include "core/AcceptedCerts.h"
#include "core/ServerInfo.h"
#include "peer/PeerProcess.h"
#include "peer/WireClient.h"
#include "platform/KnownFolders.h"
#include "platform/Registry.h"
#include "tests/common/ChildRun.h"
#include "tests/common/HostileTexts.h"
#include "tests/common/ProcessMemory.h"
#include "tests/common/StallDetector.h"

#include <QCryptographicHash>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

#include <sqlite3.h>

namespace kcchat {

namespace {

using DLG_UI::CDlgChatHistory;

constexpr int kWaitMs = kctest::kHangMs;
// How long a read is watched to show that it is still waiting.
constexpr int kStillWaitingMs = 300;

bool MakeArchive(const QString &path)
{
    const char *statements[] = {
        "CREATE TABLE T_MESS_SAVEU (TIME TEXT, ROOMKEY TEXT, USERNAME TEXT, NAMEFLAG INTEGER, TXT TEXT)",
        "CREATE TABLE t_mess_saveb (TIME TEXT, ROOMKEY TEXT, USERNAME TEXT, NAMEFLAG INTEGER, TXT TEXT)",
        "INSERT INTO T_MESS_SAVEU VALUES ('20240303235959','r','Ann|',1,'late <b>line</b>\n')",
        "INSERT INTO t_mess_saveb VALUES ('20240302120000','r','Ann|Bob|',2,'Bob::\nb text\n')",
        "INSERT INTO T_MESS_SAVEU VALUES ('20240220120000','r','Ann|',1,'february\n')",
    };
    sqlite3 *db = nullptr;
    bool ok = sqlite3_open(path.toUtf8().constData(), &db) == SQLITE_OK;
    for (const char *sql : statements)
        ok = ok && sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

QStringList Column(const CDlgChatHistory &dlg, int column)
{
    QStringList texts;
    for (int i = 0; i < dlg.m_listHistory.topLevelItemCount(); ++i)
        texts << dlg.m_listHistory.topLevelItem(i)->text(column);
    return texts;
}

QString ViewText(const CDlgChatHistory &dlg)
{
    return dlg.m_pHtmlView->toPlainText();
}

bool Settled(const CDlgChatHistory &dlg, int timeoutMs = kWaitMs)
{
    return QTest::qWaitFor([&dlg] { return dlg.PendingRequests() == 0; }, timeoutMs);
}

// The test's statements play another program that writes the archive: their
// waits on the file are not the window's stalls.
bool Exec(sqlite3 *db, const char *sql)
{
    const kctest::CTestHoldsTheLoop held;
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

} // namespace

class DlgChatHistoryTest : public CChatDlgFixture
{
protected:
    void SetUp() override
    {
        CChatDlgFixture::SetUp();
        g_MainData.LoadLanguage(QLocale(QLocale::English));
        g_MainData.m_strDomain = QStringLiteral("127.0.0.1:1"); // nothing answers there
    }

    void TearDown() override
    {
        m_pDlg.reset();
        platform::CRegKey key;
        if (key.Open(platform::RegRoot::CurrentUser, QStringLiteral("Software\\Kestrun\\messenger")))
            key.DeleteValue(QStringLiteral("chatfile"));
        platform::CRegKey ports;
        if (ports.Open(platform::RegRoot::CurrentUser, QStringLiteral("Software\\Kestrun")))
            ports.DeleteValue(QStringLiteral("sslWebPort"));
        g_ServerInfo.m_strSetDomain.clear();
        CChatDlgFixture::TearDown();
    }

    CDlgChatHistory &Open(const QString &names = QString(), const QString &keys = QString(),
                          const QDateTime &now = QDateTime(QDate(2024, 3, 15), QTime(10, 0)))
    {
        m_pDlg = std::make_unique<CDlgChatHistory>();
        m_pDlg->m_strNames = names;
        m_pDlg->m_strUserKeys = keys;
        m_pDlg->m_fnNow = [now] { return now; };
        m_pDlg->show();
        return *m_pDlg;
    }

    void ChooseArchive(CDlgChatHistory &dlg)
    {
        m_dialogs.m_strOpenFile = m_dir.filePath(QStringLiteral("chosen.dat"));
        ASSERT_TRUE(MakeArchive(m_dialogs.m_strOpenFile));
        dlg.OnOpenArchive();
    }

    QTemporaryDir m_dir;
    std::unique_ptr<CDlgChatHistory> m_pDlg;
};

TEST_F(DlgChatHistoryTest, OpensWithTitleWeekAndAServerSearch)
{
    CDlgChatHistory &menu = Open();
    EXPECT_EQ(menu.windowTitle(), QStringLiteral("Chat history"));
    EXPECT_EQ(menu.m_pDateFrom->date(), QDate(2024, 3, 8));
    EXPECT_EQ(menu.m_pDateTo->date(), QDate(2024, 3, 15));
    EXPECT_EQ(menu.m_btnPeriod.m_nSelected, 0);
    EXPECT_EQ(menu.m_btnPeriod.GetCount(), 4);
    EXPECT_FALSE(menu.m_pOpenButton->isVisible());
    // The first search fails (nothing listens): the view says so.
    ASSERT_TRUE(QTest::qWaitFor([&menu] { return menu.PendingRequests() == 0; }, kWaitMs));
    EXPECT_EQ(ViewText(menu).trimmed(), QStringLiteral("The history could not be fetched from the server."));

    CDlgChatHistory &contacts = Open(QStringLiteral("Ann,Bob,"), QStringLiteral("abc1,abc2,"));
    EXPECT_EQ(contacts.windowTitle(), QStringLiteral("Ann,Bob Chat history"));
}

// The chosen contacts' names come from the server: the title holds what the
// window's width can show of them, and an ellipsis ends names it cut.
TEST_F(DlgChatHistoryTest, TheTitleHoldsWhatItsWidthShowsOfLongNames)
{
    const QString tail = QChar(COM_CONTROL::kEllipsis) + QStringLiteral(" Chat history");
    for (const kctest::CHostileText &hostile : kctest::HostileTexts()) {
        CDlgChatHistory &dlg = Open(hostile.text + u',');
        const QString title = dlg.windowTitle();
        EXPECT_LE(title.size(), COM_CONTROL::ShowableUnits(dlg.width()) + tail.size()) << hostile.what;
        EXPECT_TRUE(title.endsWith(tail)) << hostile.what;
        EXPECT_TRUE(title.startsWith(hostile.text.left(COM_CONTROL::kMaxOutsideMarks + 1))) << hostile.what;
    }
}

// The message view's page: the text as written (its markup shown, its blanks
// and line ends kept, no blank made a no-break space), within the view's
// bounds at their edges, with the note under a cut text; a run too long to
// wrap at words wraps anywhere.
TEST(DlgChatHistoryPageTest, TheTextAsWrittenWithinTheViewsBounds)
{
    const QString note = QStringLiteral("The rest <is> not shown.");
    constexpr qsizetype kUnits = CDlgChatHistory::kMaxShownUnits;
    constexpr int kLines = CDlgChatHistory::kMaxShownLines;
    constexpr qsizetype kRun = CDlgChatHistory::kMaxWordWrapRunUnits;
    const QString words = kctest::RepeatedTo(QStringLiteral("ab  cd "), kUnits + 1).left(kUnits + 1);
    const QString smiley = QStringLiteral("\U0001F600");
    const struct
    {
        const char *what;
        QString text;
        QString shown;
        bool anywhere;
    } cases[] = {
        {"markup, blanks and line ends", QStringLiteral("  a <b>b</b> &amp;  \n\n c \t"),
         QStringLiteral("  a <b>b</b> &amp;  \n\n c \t"), false},
        {"at the length bound", words.left(kUnits), words.left(kUnits), false},
        {"past the length bound", words, words.left(kUnits), false},
        {"a pair across the length bound", words.left(kUnits - 1) + smiley, words.left(kUnits - 1), false},
        {"at the line bound", QString(kLines, u'\n') + u'x', QString(kLines, u'\n') + u'x', false},
        {"past the line bound", QString(kLines + 1, u'\n') + u'x', QString(kLines, u'\n'), false},
        {"a run wrapped at words", QString(kRun, u'x'), QString(kRun, u'x'), false},
        {"a run too long for that", QString(kRun + 1, u'x'), QString(kRun + 1, u'x'), true},
    };
    for (const auto &c : cases) {
        bool anywhere = !c.anywhere;
        QTextDocument doc;
        doc.setHtml(CDlgChatHistory::MessagePage(c.text, note, &anywhere));
        const bool cut = c.shown != c.text;
        EXPECT_EQ(doc.toPlainText(), cut ? c.shown + u'\n' + note : c.shown) << c.what;
        EXPECT_FALSE(doc.toRawText().contains(QChar::Nbsp)) << c.what;
        EXPECT_EQ(anywhere, c.anywhere) << c.what;
    }
}

// A message whose lines fit the view looks as the view always drew it, when
// every blank was a no-break space and every line end a line break.
TEST(DlgChatHistoryPageTest, ANormalMessageLooksAsItAlwaysDid)
{
    const QString text = QStringLiteral("Bob::\n- The  numbers are in, see 3 & 4 <b>here</b>. [09:05:07]\n"
                                        "- Caf\u00E9  at noon? [09:05:09]\n");
    QString before = text.toHtmlEscaped();
    before.replace(u' ', QStringLiteral("&nbsp;")).replace(u'\n', QStringLiteral("<br>"));
    const QString pages[] = {QStringLiteral("<P><font style='FONT-SIZE: 12px;' >") + before
                                 + QStringLiteral(" </font></P>"),
                             CDlgChatHistory::MessagePage(text, QString())};
    QImage shots[2];
    for (int i = 0; i < 2; ++i) {
        COM_CONTROL::CQHtmlView view;
        view.resize(520, 240);
        view.Navigate(COM_CONTROL::GetMessagePageUrl());
        view.doc.GetBody().SetInnerHtml(pages[i]);
        shots[i] = view.grab().toImage();
    }
    EXPECT_EQ(shots[0], shots[1]);
}

TEST_F(DlgChatHistoryTest, PeriodArithmetic)
{
    struct CCase
    {
        QDate today;
        int index;
        QDate from;
    };
    const CCase cases[] = {
        {QDate(2024, 3, 15), 0, QDate(2024, 3, 8)},   {QDate(2024, 3, 15), 1, QDate(2024, 2, 13)},
        {QDate(2023, 3, 15), 1, QDate(2023, 2, 12)},  {QDate(2024, 2, 20), 1, QDate(2024, 1, 22)},
        {QDate(2024, 3, 15), 2, QDate(2023, 12, 15)}, // 31 + 29 + 31 days
        {QDate(2023, 2, 20), 3, QDate(2022, 8, 23)},  // Feb, Jan, Dec, Nov, Oct, Sep: 28+31+31+30+31+30
        {QDate(2100, 3, 15), 1, QDate(2100, 2, 12)},  // not a leap year
        {QDate(2000, 3, 15), 1, QDate(2000, 2, 13)},  // a leap year
    };
    for (const CCase &c : cases) {
        QDateTime from;
        ASSERT_TRUE(CDlgChatHistory::PeriodFrom(c.index, QDateTime(c.today, QTime(12, 0)), from));
        EXPECT_EQ(from.date(), c.from) << c.today.toString().toStdString() << " " << c.index;
    }
    QDateTime untouched(QDate(1999, 1, 1), QTime(0, 0));
    EXPECT_FALSE(CDlgChatHistory::PeriodFrom(4, QDateTime::currentDateTime(), untouched));
    EXPECT_EQ(untouched.date(), QDate(1999, 1, 1));

    CDlgChatHistory &dlg = Open();
    dlg.m_pDateFrom->setDate(QDate(2020, 1, 1));
    dlg.OnSelectChange(4); // right of the last cell: nothing changes
    EXPECT_EQ(dlg.m_pDateFrom->date(), QDate(2020, 1, 1));
    dlg.OnSelectChange(1);
    EXPECT_EQ(dlg.m_pDateFrom->date(), QDate(2024, 2, 13));
    EXPECT_EQ(dlg.m_pDateTo->date(), QDate(2024, 3, 15));
}

TEST_F(DlgChatHistoryTest, AChosenArchiveIsSearchedAndShownEscaped)
{
    platform::CRegKey key;
    ASSERT_TRUE(key.Create(platform::RegRoot::CurrentUser, QStringLiteral("Software\\Kestrun\\messenger")));
    ASSERT_TRUE(key.SetString(QStringLiteral("chatfile"), QStringLiteral("C:\\old.dat")));
    CDlgChatHistory &dlg = Open();
    EXPECT_TRUE(dlg.m_pOpenButton->isVisible());
    dlg.m_pDateFrom->setDate(QDate(2024, 3, 1));
    dlg.m_pDateTo->setDate(QDate(2024, 3, 3));
    ChooseArchive(dlg);
    ASSERT_TRUE(Settled(dlg));
    EXPECT_EQ(m_dialogs.m_openFilters, QStringList({QStringLiteral("*.dat")}));
    EXPECT_EQ(Column(dlg, CDlgChatHistory::COL_DATE), QStringList({"2024-03-03 23:59:59", "2024-03-02 12:00:00"}));
    EXPECT_EQ(Column(dlg, CDlgChatHistory::COL_MARKER), QStringList({"U", "U"}));
    EXPECT_EQ(Column(dlg, CDlgChatHistory::COL_TITLE), QStringList({"late <b>line</b>", "b text"}));

    dlg.OnListClick(dlg.m_listHistory.topLevelItem(0));
    ASSERT_TRUE(Settled(dlg));
    EXPECT_EQ(ViewText(dlg).trimmed(), QStringLiteral("late <b>line</b>"));

    // From now on the period cells search the archive.
    dlg.OnSelectChange(1);
    ASSERT_TRUE(Settled(dlg));
    EXPECT_EQ(Column(dlg, CDlgChatHistory::COL_DATE),
              QStringList({"2024-03-03 23:59:59", "2024-03-02 12:00:00", "2024-02-20 12:00:00"}));
    // Enter in the keyword box searches; Escape leaves the window open.
    dlg.m_pSearchEdit->setFocus();
    dlg.m_pSearchEdit->setText(QStringLiteral("feb"));
    QTest::keyClick(dlg.m_pSearchEdit, Qt::Key_Return);
    ASSERT_TRUE(Settled(dlg));
    EXPECT_EQ(Column(dlg, CDlgChatHistory::COL_DATE), QStringList({"2024-02-20 12:00:00"}));
    QTest::keyClick(dlg.m_pSearchEdit, Qt::Key_Escape);
    EXPECT_TRUE(dlg.isVisible());
    // A date change alone does not search.
    dlg.m_pDateFrom->setDate(QDate(2024, 3, 3));
    EXPECT_EQ(Column(dlg, CDlgChatHistory::COL_DATE), QStringList({"2024-02-20 12:00:00"}));
}

TEST_F(DlgChatHistoryTest, AnArchiveSearchThatFindsNothingSaysSo)
{
    CDlgChatHistory &dlg = Open();
    dlg.m_pDateFrom->setDate(QDate(2024, 3, 1));
    dlg.m_pDateTo->setDate(QDate(2024, 3, 3));
    ChooseArchive(dlg);
    ASSERT_TRUE(Settled(dlg));
    ASSERT_FALSE(Column(dlg, CDlgChatHistory::COL_DATE).isEmpty());
    EXPECT_TRUE(ViewText(dlg).trimmed().isEmpty());
    dlg.m_pSearchEdit->setText(QStringLiteral("no such words"));
    dlg.Search();
    ASSERT_TRUE(Settled(dlg));
    EXPECT_TRUE(Column(dlg, CDlgChatHistory::COL_DATE).isEmpty());
    EXPECT_EQ(ViewText(dlg).trimmed(), g_MainData.GetLangText(QStringLiteral("HISTORY_NO_RESULT")));
    EXPECT_FALSE(ViewText(dlg).trimmed().isEmpty());
}

TEST_F(DlgChatHistoryTest, Screenshot)
{
    CDlgChatHistory &dlg = Open(QStringLiteral("Ann,"), QStringLiteral("abc1,"));
    dlg.m_pDateFrom->setDate(QDate(2024, 2, 1));
    dlg.m_pDateTo->setDate(QDate(2024, 3, 3));
    ChooseArchive(dlg);
    ASSERT_TRUE(Settled(dlg));
    dlg.OnListClick(dlg.m_listHistory.topLevelItem(1));
    ASSERT_TRUE(Settled(dlg));
    const QString folder = kctest::BinaryPath("/screenshots");
    QDir().mkpath(folder);
    const QImage shot = dlg.grab().toImage();
    EXPECT_TRUE(shot.save(folder + QStringLiteral("/archive-browser.png")));
    EXPECT_TRUE(dlg.m_btnPeriod.grab()
                    .toImage()
                    .scaled(dlg.m_btnPeriod.size() * 3)
                    .save(folder + QStringLiteral("/period.png")));
    // Background and frame lines in the window's colours.
    const QPoint client = dlg.ClientArea()->pos();
    EXPECT_EQ(shot.pixel(client + QPoint(3, 3)), 0xFFE9F4FCu);
    const QRect list = dlg.m_listHistory.geometry();
    EXPECT_EQ(shot.pixel(client + QPoint(list.left() - 1, list.center().y())), 0xFFB7D2E6u);
}

TEST_F(DlgChatHistoryTest, ALockedArchiveNeverFreezesTheWindow)
{
    CDlgChatHistory &dlg = Open();
    ASSERT_TRUE(Settled(dlg)); // the first server search failed: nothing listens
    dlg.m_pDateFrom->setDate(QDate(2024, 3, 1));
    dlg.m_pDateTo->setDate(QDate(2024, 3, 3));
    const QString path = m_dir.filePath(QStringLiteral("locked.dat"));
    ASSERT_TRUE(MakeArchive(path));
    sqlite3 *writer = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &writer), SQLITE_OK);
    ASSERT_TRUE(Exec(writer, "BEGIN EXCLUSIVE; INSERT INTO T_MESS_SAVEU VALUES "
                             "('20240301120000','r','Ann|',1,'written meanwhile\n')"));

    kctest::StallDetector stalls;
    m_dialogs.m_strOpenFile = path;
    dlg.OnOpenArchive();
    // The search waits for the writer; the window says so and stays usable.
    EXPECT_EQ(ViewText(dlg).trimmed(), QStringLiteral("Searching..."));
    EXPECT_FALSE(Settled(dlg, kStillWaitingMs));
    dlg.Search(); // a newer search takes the older one's place
    EXPECT_FALSE(Settled(dlg, kStillWaitingMs));
    ASSERT_TRUE(Exec(writer, "COMMIT"));
    ASSERT_TRUE(Settled(dlg));
    EXPECT_EQ(Column(dlg, CDlgChatHistory::COL_DATE),
              QStringList({"2024-03-03 23:59:59", "2024-03-02 12:00:00", "2024-03-01 12:00:00"}));
    EXPECT_TRUE(ViewText(dlg).trimmed().isEmpty());

    // A lock held past the busy time-out: the window says the archive is busy.
    dlg.m_nArchiveBusyTimeoutMs = kStillWaitingMs;
    ASSERT_TRUE(Exec(writer, "BEGIN EXCLUSIVE; DELETE FROM t_mess_saveb"));
    dlg.Search();
    ASSERT_TRUE(Settled(dlg));
    EXPECT_EQ(ViewText(dlg).trimmed(),
              QStringLiteral("The archive is in use by another program. Try again in a moment."));
    dlg.OnListClick(dlg.m_listHistory.topLevelItem(0)); // nothing listed: nothing happens
    ASSERT_TRUE(Exec(writer, "ROLLBACK"));
    sqlite3_close(writer);
    EXPECT_LT(stalls.LongestMs(), kctest::kHangTurnMs) << stalls.LongestTurn().toStdString();
}

TEST_F(DlgChatHistoryTest, ANewerSearchOrClosingStopsAReadThatNeverEnds)
{
    // The message table is a view that never runs out of rows.
    const QString path = m_dir.filePath(QStringLiteral("endless.dat"));
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    ASSERT_TRUE(Exec(db, "CREATE TABLE T_MESS_SAVEU (TIME TEXT, ROOMKEY TEXT, USERNAME TEXT, NAMEFLAG INTEGER, "
                         "TXT TEXT); CREATE VIEW t_mess_saveb AS "
                         "WITH RECURSIVE c(TIME, ROOMKEY, USERNAME, NAMEFLAG, TXT) AS "
                         "(SELECT '1', 'r', 'Ann|', 1, 'x' UNION ALL SELECT * FROM c) SELECT * FROM c"));
    sqlite3_close(db);

    CDlgChatHistory &dlg = Open();
    ASSERT_TRUE(Settled(dlg));
    kctest::StallDetector stalls;
    m_dialogs.m_strOpenFile = path;
    dlg.OnOpenArchive();
    EXPECT_FALSE(Settled(dlg, kStillWaitingMs));
    dlg.Search();
    // The first read was stopped: only the newer one is still running.
    ASSERT_TRUE(QTest::qWaitFor([&dlg] { return dlg.PendingRequests() == 1; }, kWaitMs));
    dlg.close();
    ASSERT_TRUE(Settled(dlg));
    EXPECT_EQ(dlg.m_listHistory.topLevelItemCount(), 0);
    EXPECT_LT(stalls.LongestMs(), kctest::kHangTurnMs) << stalls.LongestTurn().toStdString();
}

// --- the server's history

class DlgChatHistoryPeerTest : public DlgChatHistoryTest
{
protected:
    void SetUp() override
    {
        DlgChatHistoryTest::SetUp();
        ASSERT_TRUE(m_peer.Start());
        m_pClient = std::make_unique<kcpeer::CWireClient>(1, false);
        ASSERT_TRUE(m_pClient->Connect(m_peer.Port("messenger")));
        m_pClient->Send(kcpeer::Login(QStringLiteral("alice"), QStringLiteral("demo")));
        const QString login = m_pClient->WaitFor(QStringLiteral("<LOGIN "));
        const auto match = QRegularExpression(QStringLiteral("AUTOLOGINKEY=\"([^\"]+)\"")).match(login);
        ASSERT_TRUE(match.hasMatch());
        g_MainData.m_strWebLoginKey = match.captured(1);
        g_MainData.m_MyInfo.m_strKey = QStringLiteral("u101");
        AddUser(QStringLiteral("u102"), QStringLiteral("Minjun Kim"));
        g_MainData.m_strDomain = QStringLiteral("127.0.0.1:%1").arg(m_peer.Port("https"));
        const QList<QSslCertificate> certs =
            QSslCertificate::fromPath(QDir(m_peer.DataDir()).filePath(QStringLiteral("peer-cert.pem")));
        ASSERT_EQ(certs.size(), 1);
        ASSERT_TRUE(CAcceptedCerts::Accept(g_MainData.m_strDomain,
                                           QString::fromLatin1(certs[0].digest(QCryptographicHash::Sha1).toHex())));
    }

    void TearDown() override
    {
        DlgChatHistoryTest::TearDown();
        m_pClient.reset();
        m_peer.Stop();
    }

    kcpeer::CPeerProcess m_peer;
    std::unique_ptr<kcpeer::CWireClient> m_pClient;
};

TEST_F(DlgChatHistoryPeerTest, ListsTheServersRowsAndShowsADetail)
{
    CDlgChatHistory &dlg =
        Open(QStringLiteral("Minjun Kim,"), QStringLiteral("u102,"), QDateTime(QDate(2024, 6, 5), QTime(12, 0)));
    ASSERT_TRUE(QTest::qWaitFor([&dlg] { return dlg.m_listHistory.topLevelItemCount() == 4; }, kWaitMs));
    EXPECT_EQ(Column(dlg, CDlgChatHistory::COL_MARKER), QStringList({"S", "S", "S", "S"}));
    EXPECT_EQ(Column(dlg, CDlgChatHistory::COL_CHATS).first(), QStringLiteral("Minjun Kim"));
    EXPECT_EQ(Column(dlg, CDlgChatHistory::COL_TITLE).last(), QStringLiteral("좋습니다 <3"));

    // Several rows selected: the first one's detail, whichever was clicked.
    dlg.m_listHistory.topLevelItem(2)->setSelected(true);
    dlg.m_listHistory.topLevelItem(3)->setSelected(true);
    dlg.OnListClick(dlg.m_listHistory.topLevelItem(3));
    ASSERT_TRUE(QTest::qWaitFor([&dlg] { return ViewText(dlg).contains(QStringLiteral("::")); }, kWaitMs));
    EXPECT_TRUE(ViewText(dlg).startsWith(QStringLiteral("Alice Park::\n- Thanks & see you at 2 pm. [")));
    EXPECT_TRUE(ViewText(dlg).contains(QStringLiteral("- 좋습니다 <3 [")));

    // Clicking before the answer and closing the window at once is safe.
    dlg.OnListClick(dlg.m_listHistory.topLevelItem(2));
    m_pDlg.reset();
}

// The server's answer without rows is told in the message view, in the
// words the archive's search uses: an empty list alone reads as a search
// still running.
TEST_F(DlgChatHistoryPeerTest, AServerSearchThatFindsNothingSaysSo)
{
    CDlgChatHistory &dlg =
        Open(QStringLiteral("Minjun Kim,"), QStringLiteral("u102,"), QDateTime(QDate(2024, 6, 5), QTime(12, 0)));
    // A failed search says why in the message view.
    ASSERT_TRUE(QTest::qWaitFor([&dlg] { return dlg.m_listHistory.topLevelItemCount() == 4; }, kWaitMs))
        << ViewText(dlg).toStdString();
    ASSERT_TRUE(Settled(dlg));
    EXPECT_TRUE(ViewText(dlg).trimmed().isEmpty());
    const QString noResult = g_MainData.GetLangText(QStringLiteral("HISTORY_NO_RESULT"));
    const struct
    {
        const char *keyword;
        QDate from;
        QDate to;
    } searches[] = {
        {"no such words", QDate(2024, 5, 29), QDate(2024, 6, 5)},
        {"", QDate(2020, 1, 1), QDate(2020, 1, 7)}, // a period without chats
    };
    for (const auto &search : searches) {
        dlg.m_pSearchEdit->setText(QLatin1String(search.keyword));
        dlg.m_pDateFrom->setDate(search.from);
        dlg.m_pDateTo->setDate(search.to);
        dlg.Search();
        ASSERT_TRUE(Settled(dlg)) << search.keyword;
        EXPECT_EQ(dlg.m_listHistory.topLevelItemCount(), 0) << search.keyword;
        EXPECT_EQ(ViewText(dlg).trimmed(), noResult) << search.keyword;
    }
    // A search that finds rows again leaves the view empty for the message.
    dlg.m_pSearchEdit->clear();
    dlg.m_pDateFrom->setDate(QDate(2024, 5, 29));
    dlg.m_pDateTo->setDate(QDate(2024, 6, 5));
    dlg.Search();
    ASSERT_TRUE(Settled(dlg));
    EXPECT_EQ(dlg.m_listHistory.topLevelItemCount(), 4);
    EXPECT_TRUE(ViewText(dlg).trimmed().isEmpty());
}

} // namespace kcchat

namespace kcchat {

TEST_F(DlgChatHistoryPeerTest, ALateServerDetailNeverReplacesAMessageShownAfterIt)
{
    CDlgChatHistory &dlg =
        Open(QStringLiteral("Minjun Kim,"), QStringLiteral("u102,"), QDateTime(QDate(2024, 6, 5), QTime(12, 0)));
    ASSERT_TRUE(QTest::qWaitFor([&dlg] { return dlg.m_listHistory.topLevelItemCount() == 4; }, kWaitMs));
    ASSERT_EQ(m_peer.Control(QStringLiteral("blackhole history on")).last(), "OK 0");
    dlg.m_listHistory.topLevelItem(0)->setSelected(true);
    dlg.OnListClick(dlg.m_listHistory.topLevelItem(0)); // held by the server
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return m_peer.Control(QStringLiteral("blackhole history on")).last() == "OK 1"; }, kWaitMs));

    dlg.m_pDateFrom->setDate(QDate(2024, 3, 1));
    dlg.m_pDateTo->setDate(QDate(2024, 3, 3));
    ChooseArchive(dlg);
    ASSERT_TRUE(QTest::qWaitFor([&dlg] { return Column(dlg, CDlgChatHistory::COL_MARKER).contains("U"); }, kWaitMs));
    dlg.OnListClick(dlg.m_listHistory.topLevelItem(0));
    ASSERT_TRUE(
        QTest::qWaitFor([&dlg] { return ViewText(dlg).contains(QStringLiteral("late <b>line</b>")); }, kWaitMs));

    // The server's answer comes last and is dropped.
    ASSERT_EQ(m_peer.Control(QStringLiteral("blackhole history off")).last(), "OK 1");
    ASSERT_TRUE(Settled(dlg));
    EXPECT_EQ(ViewText(dlg).trimmed(), QStringLiteral("late <b>line</b>"));
}

// A search answer lands only while its search is the window's newest
// request: one that comes after the window was closed, or after a search of
// the archive took its place, lists nothing.
TEST_F(DlgChatHistoryPeerTest, AServerAnswerNoSearchWaitsForListsNothing)
{
    const struct
    {
        const char *what;
        std::function<void(CDlgChatHistory &)> overtake;
        QStringList markers;
    } cases[] = {
        {"closed", [](CDlgChatHistory &dlg) { dlg.close(); }, {}},
        {"an archive searched",
         [this](CDlgChatHistory &dlg) {
             dlg.m_pDateFrom->setDate(QDate(2024, 3, 1));
             dlg.m_pDateTo->setDate(QDate(2024, 3, 3));
             ChooseArchive(dlg);
         },
         {"U", "U"}},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(m_peer.Control(QStringLiteral("blackhole history on")).last(), "OK 0") << c.what;
        CDlgChatHistory &dlg =
            Open(QStringLiteral("Minjun Kim,"), QStringLiteral("u102,"), QDateTime(QDate(2024, 6, 5), QTime(12, 0)));
        ASSERT_TRUE(QTest::qWaitFor(
            [this] { return m_peer.Control(QStringLiteral("blackhole history on")).last() == "OK 1"; }, kWaitMs))
            << c.what;
        c.overtake(dlg);
        ASSERT_EQ(m_peer.Control(QStringLiteral("blackhole history off")).last(), "OK 1") << c.what;
        ASSERT_TRUE(Settled(dlg)) << c.what;
        EXPECT_EQ(Column(dlg, CDlgChatHistory::COL_MARKER), c.markers) << c.what;
    }
}

TEST_F(DlgChatHistoryPeerTest, HistoryIsAskedOnTheDomainWithTheInstallationsHttpsPort)
{
    // The server as the user typed it names the plain web port; the
    // installation keeps the HTTPS one, and the description's setdomain is not used.
    g_MainData.m_strDomain = QStringLiteral("127.0.0.1:%1").arg(m_peer.Port("http"));
    g_ServerInfo.m_strSetDomain = QStringLiteral("127.0.0.1:1");
    platform::CRegKey key;
    ASSERT_TRUE(key.Create(platform::RegRoot::CurrentUser, QStringLiteral("Software\\Kestrun")));
    ASSERT_TRUE(key.SetString(QStringLiteral("sslWebPort"), QString::number(m_peer.Port("https"))));
    EXPECT_EQ(CDlgChatHistory::HistoryHost(), QStringLiteral("127.0.0.1:%1").arg(m_peer.Port("https")));

    CDlgChatHistory &dlg =
        Open(QStringLiteral("Minjun Kim,"), QStringLiteral("u102,"), QDateTime(QDate(2024, 6, 5), QTime(12, 0)));
    EXPECT_TRUE(QTest::qWaitFor([&dlg] { return dlg.m_listHistory.topLevelItemCount() == 4; }, kWaitMs))
        << ViewText(dlg).toStdString();
    key.DeleteValue(QStringLiteral("sslWebPort"));
    g_ServerInfo.m_strSetDomain.clear();
    // Without a kept port the domain stands as it is.
    EXPECT_EQ(CDlgChatHistory::HistoryHost(), g_MainData.m_strDomain);
}

TEST_F(DlgChatHistoryPeerTest, AnAnswerPastTheCapShowsTheRowsThatFitAndSaysThereIsMore)
{
    ASSERT_EQ(m_peer.Control(QStringLiteral("historymode big")).last(), "OK");
    CDlgChatHistory &dlg =
        Open(QStringLiteral("Minjun Kim,"), QStringLiteral("u102,"), QDateTime(QDate(2024, 6, 5), QTime(12, 0)));
    ASSERT_TRUE(Settled(dlg, 3 * kWaitMs));
    const QStringList titles = Column(dlg, CDlgChatHistory::COL_TITLE);
    const QStringList markers = Column(dlg, CDlgChatHistory::COL_MARKER);
    ASSERT_GT(titles.size(), 5) << ViewText(dlg).toStdString();
    EXPECT_EQ(titles.at(3), QStringLiteral("좋습니다 <3"));
    EXPECT_EQ(titles.last(), QStringLiteral("This period holds more messages than can be shown. Choose a shorter "
                                            "period or add a keyword."));
    EXPECT_EQ(markers.last(), QString());
    EXPECT_EQ(markers.count(QStringLiteral("S")), markers.size() - 1);
    // The line is no message: a click on it fetches nothing.
    dlg.m_listHistory.clearSelection();
    dlg.m_listHistory.topLevelItem(titles.size() - 1)->setSelected(true);
    dlg.OnListClick(dlg.m_listHistory.topLevelItem(titles.size() - 1));
    EXPECT_EQ(dlg.PendingRequests(), 0);
}

// --- a certificate accepted for the messenger, on the web pages' own port

class DlgChatHistoryCertTest : public DlgChatHistoryTest
{
protected:
    void TearDown() override
    {
        DlgChatHistoryTest::TearDown();
        m_pClient.reset();
        m_peer.Stop();
        for (const char *name : {CAcceptedCerts::kRegistryKey, CAcceptedCerts::kHostRegistryKey}) {
            platform::CRegKey key;
            if (key.Open(platform::RegRoot::CurrentUser, QLatin1String(name)))
                key.DeleteValue(QStringLiteral("127.0.0.1:%1").arg(m_peer.Port("http")));
            if (key.Open(platform::RegRoot::CurrentUser, QLatin1String(name)))
                key.DeleteValue(QStringLiteral("127.0.0.1"));
        }
    }

    // Signs in on the messenger's TLS port and accepts the certificate shown
    // there, the way the certificate question does for the server as typed.
    void SignInAndAcceptTheMessengersCertificate(bool ownWebCertificate)
    {
        QStringList arguments{QStringLiteral("--tls")};
        if (ownWebCertificate) // made by the peer at start: another key, another certificate
            arguments << QStringLiteral("--https-cert") << m_dir.filePath(QStringLiteral("web-cert.pem"))
                      << QStringLiteral("--https-key") << m_dir.filePath(QStringLiteral("web-key.pem"));
        ASSERT_TRUE(m_peer.Start(arguments));
        m_pClient = std::make_unique<kcpeer::CWireClient>(1, true);
        ASSERT_TRUE(m_pClient->Connect(m_peer.Port("messenger"),
                                       QDir(m_peer.DataDir()).filePath(QStringLiteral("peer-cert.pem"))));
        const QSslCertificate shown = m_pClient->Socket().peerCertificate();
        ASSERT_FALSE(shown.isNull());
        m_pClient->Send(kcpeer::Login(QStringLiteral("alice"), QStringLiteral("demo")));
        const QString login = m_pClient->WaitFor(QStringLiteral("<LOGIN "));
        const auto match = QRegularExpression(QStringLiteral("AUTOLOGINKEY=\"([^\"]+)\"")).match(login);
        ASSERT_TRUE(match.hasMatch());
        g_MainData.m_strWebLoginKey = match.captured(1);
        g_MainData.m_MyInfo.m_strKey = QStringLiteral("u101");
        AddUser(QStringLiteral("u102"), QStringLiteral("Minjun Kim"));
        // The server as the user typed it, and the installation's HTTPS web port.
        g_MainData.m_strDomain = QStringLiteral("127.0.0.1:%1").arg(m_peer.Port("http"));
        platform::CRegKey key;
        ASSERT_TRUE(key.Create(platform::RegRoot::CurrentUser, QStringLiteral("Software\\Kestrun")));
        ASSERT_TRUE(key.SetString(QStringLiteral("sslWebPort"), QString::number(m_peer.Port("https"))));
        ASSERT_TRUE(CAcceptedCerts::Accept(g_MainData.m_strDomain,
                                           QString::fromLatin1(shown.digest(QCryptographicHash::Sha1).toHex()),
                                           QString::fromLatin1(shown.digest(QCryptographicHash::Sha256).toHex())));
    }

    static QString FailText() { return g_MainData.GetLangText(QStringLiteral("HISTORY_SEARCH_FAIL")); }

    kcpeer::CPeerProcess m_peer;
    std::unique_ptr<kcpeer::CWireClient> m_pClient;
};

TEST_F(DlgChatHistoryCertTest, TheMessengersCertificateIsTrustedForTheSameCertificateOnTheWebPort)
{
    SignInAndAcceptTheMessengersCertificate(false);
    CDlgChatHistory &dlg =
        Open(QStringLiteral("Minjun Kim,"), QStringLiteral("u102,"), QDateTime(QDate(2024, 6, 5), QTime(12, 0)));
    ASSERT_TRUE(Settled(dlg));
    EXPECT_EQ(dlg.m_listHistory.topLevelItemCount(), 4) << ViewText(dlg).toStdString();
    EXPECT_FALSE(ViewText(dlg).contains(FailText())) << ViewText(dlg).toStdString();
}

TEST_F(DlgChatHistoryCertTest, AnotherCertificateOnTheWebPortIsRefusedAndSaidSoAfterTheSearch)
{
    SignInAndAcceptTheMessengersCertificate(true);
    CDlgChatHistory &dlg =
        Open(QStringLiteral("Minjun Kim,"), QStringLiteral("u102,"), QDateTime(QDate(2024, 6, 5), QTime(12, 0)));
    // Nothing is said to have failed before the search has been answered.
    EXPECT_FALSE(ViewText(dlg).contains(FailText()));
    ASSERT_TRUE(Settled(dlg));
    EXPECT_EQ(dlg.m_listHistory.topLevelItemCount(), 0);
    EXPECT_TRUE(ViewText(dlg).contains(FailText())) << ViewText(dlg).toStdString();
}

} // namespace kcchat

// --- stored messages and answers of any size

namespace kcchat {

namespace {

// A window that ran into one of these for good is ended: each case runs in a
// child process, which fails past this.
constexpr int kStoredChildLimitMs = 120000;
// Growth of the resident size while the window lists and shows one case: it
// keeps the rows it lists and what its view shows, not the megabytes (the
// address sanitizer pads every block and keeps freed ones).
#if defined(__SANITIZE_ADDRESS__)
constexpr qint64 kMaxStoredGrowthKb = 600 * 1024;
#else
constexpr qint64 kMaxStoredGrowthKb = 200 * 1024;
#endif

// Messages a colleague wrote, as the archive keeps them and the server's
// history sends them: each held the window from seconds to minutes where it
// laid out a whole message with every blank a no-break space, or listed
// every row one at a time. Then the texts every view of outside text is
// tried with.
struct CStoredCase
{
    QString what;
    QString text;
    int rows = 1;    // messages stored, each of that text
    bool cut = true; // the view shows the text's start only
};

constexpr int kOwnStoredCases = 3;

int StoredCaseCount()
{
    return kOwnStoredCases + int(kctest::HostileTexts().size());
}

QString StoredCaseWhat(int index)
{
    static const char *const own[kOwnStoredCases] = {"1 MB of short words", "600,000 new lines",
                                                     "40,000 ordinary rows"};
    return QString::fromLatin1(index < kOwnStoredCases ? own[index]
                                                       : kctest::HostileTexts().at(index - kOwnStoredCases).what);
}

CStoredCase StoredCase(int index)
{
    constexpr qsizetype kMegabyte = 1024 * 1024;
    constexpr int kNewLines = 600000;
    constexpr int kOrdinaryRows = 40000;
    const QString what = StoredCaseWhat(index);
    switch (index) {
    case 0:
        return {what, kctest::RepeatedTo(QStringLiteral("ab cd ef "), kMegabyte)};
    case 1:
        return {what, u'x' + QString(kNewLines, u'\n') + u'y'};
    case 2:
        return {what, QStringLiteral("See you at the  meeting tomorrow, 10 <b>sharp</b>."), kOrdinaryRows, false};
    default:
        return {what, kctest::HostileTexts().at(index - kOwnStoredCases).text};
    }
}

std::string StoredCaseName(const ::testing::TestParamInfo<int> &info)
{
    std::string name;
    for (const QChar c : StoredCaseWhat(info.param))
        name += c.isLetterOrNumber() && c.unicode() < 0x80 ? char(c.unicode()) : '_';
    return name;
}

// An archive with `rows` messages of the text, a second apart from the
// start of 2 March 2024.
bool WriteArchive(const QString &path, const QString &text, int rows)
{
    sqlite3 *db = nullptr;
    bool ok = sqlite3_open(path.toUtf8().constData(), &db) == SQLITE_OK;
    for (const char *sql : {"CREATE TABLE T_MESS_SAVEU (TIME TEXT, ROOMKEY TEXT, USERNAME TEXT, NAMEFLAG INTEGER, "
                            "TXT TEXT)",
                            "CREATE TABLE t_mess_saveb (TIME TEXT, ROOMKEY TEXT, USERNAME TEXT, NAMEFLAG INTEGER, "
                            "TXT TEXT)",
                            "BEGIN"})
        ok = ok && sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_stmt *insert = nullptr;
    ok = ok
         && sqlite3_prepare_v2(db, "INSERT INTO T_MESS_SAVEU VALUES (?1, 'r', 'Ann|Bob|', 2, ?2)", -1, &insert, nullptr)
                == SQLITE_OK;
    const QByteArray body = (QStringLiteral("Ann::\n") + text + u'\n').toUtf8();
    const QDateTime first(QDate(2024, 3, 2), QTime(0, 0));
    for (int i = 0; ok && i < rows; ++i) {
        const QByteArray time = first.addSecs(i).toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1();
        ok = sqlite3_bind_text(insert, 1, time.constData(), int(time.size()), SQLITE_TRANSIENT) == SQLITE_OK
             && sqlite3_bind_text(insert, 2, body.constData(), int(body.size()), SQLITE_STATIC) == SQLITE_OK
             && sqlite3_step(insert) == SQLITE_DONE && sqlite3_reset(insert) == SQLITE_OK;
    }
    sqlite3_finalize(insert);
    ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

bool WriteFile(const QString &path, const QString &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) >= 0;
}

// A text as the server's pages put it into an element: escaped for XML.
QString XmlText(const QString &text)
{
    return text.toHtmlEscaped().replace(u'\'', QStringLiteral("&apos;"));
}

// The list holds the rows up to the bound, with the line saying there were more.
void ExpectListed(const CDlgChatHistory &dlg, int rows)
{
    const bool more = rows > DLG_UI::kMaxHistoryRows;
    const int listed = int(std::min<qsizetype>(rows, DLG_UI::kMaxHistoryRows)) + (more ? 1 : 0);
    ASSERT_EQ(dlg.m_listHistory.topLevelItemCount(), listed);
    EXPECT_EQ(dlg.m_listHistory.topLevelItem(listed - 1)->text(CDlgChatHistory::COL_TITLE)
                  == g_MainData.GetLangText(QStringLiteral("HISTORY_MORE_ROWS")),
              more);
}

// The message view, laid out and painted at its top and its end, shows the
// text's start as written, within its bounds, with the note under a cut text.
void ExpectShown(CDlgChatHistory &dlg, const QString &start, bool cut)
{
    COM_CONTROL::CQHtmlView *view = dlg.m_pHtmlView;
    dlg.grab();
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    dlg.grab();
    const QString shown = view->toPlainText();
    const QString note = g_MainData.GetLangText(QStringLiteral("BIGMESSAGE_CUT"));
    EXPECT_TRUE(shown.startsWith(start)) << shown.left(80).toStdString();
    EXPECT_EQ(shown.endsWith(note), cut) << shown.right(80).toStdString();
    EXPECT_LE(shown.size(), CDlgChatHistory::kMaxShownUnits + note.size() + 1);
    EXPECT_LE(shown.count(u'\n'), CDlgChatHistory::kMaxShownLines + 1);
    EXPECT_FALSE(view->document()->toRawText().contains(QChar::Nbsp));
}

} // namespace

class DlgChatHistoryStoredTest : public DlgChatHistoryTest, public ::testing::WithParamInterface<int>
{};

// A chosen archive holding such messages: the window lists them and shows
// the newest, without holding the window or taking much memory.
TEST_P(DlgChatHistoryStoredTest, AnArchiveOfAnySizeListsAndShowsWithoutHoldingTheWindow)
{
    if (!kctest::IsChildRun()) {
        kctest::RunCurrentTestInChild(kStoredChildLimitMs);
        return;
    }
    const CStoredCase c = StoredCase(GetParam());
    const QString path = m_dir.filePath(QStringLiteral("stored.dat"));
    ASSERT_TRUE(WriteArchive(path, c.text, c.rows));
    CDlgChatHistory &dlg = Open();
    ASSERT_TRUE(Settled(dlg)); // the first server search failed: nothing listens
    dlg.m_pDateFrom->setDate(QDate(2024, 3, 1));
    dlg.m_pDateTo->setDate(QDate(2024, 3, 3));
    kctest::ResetPeakResident();
    const qint64 startKb = kctest::StatusKb("VmRSS:");
    kctest::StallDetector stalls;

    m_dialogs.m_strOpenFile = path;
    dlg.OnOpenArchive();
    ASSERT_TRUE(Settled(dlg, kStoredChildLimitMs));
    dlg.grab();
    ExpectListed(dlg, c.rows);
    dlg.OnListClick(dlg.m_listHistory.topLevelItem(0));
    ASSERT_TRUE(Settled(dlg, kStoredChildLimitMs));
    ExpectShown(dlg, QStringLiteral("Ann::\n") + c.text.left(COM_CONTROL::kMaxOutsideMarks + 1), c.cut);
    EXPECT_LT(stalls.LongestMs(), kctest::kHangTurnMs) << stalls.LongestTurn().toStdString();
    EXPECT_LT(kctest::PeakResidentKb() - startKb, kMaxStoredGrowthKb);
}

INSTANTIATE_TEST_SUITE_P(Messages, DlgChatHistoryStoredTest, ::testing::Range(0, StoredCaseCount()), StoredCaseName);

class DlgChatHistoryPeerStoredTest : public DlgChatHistoryPeerTest, public ::testing::WithParamInterface<int>
{
protected:
    // The parent only runs the child: it needs no peer.
    void SetUp() override
    {
        if (kctest::IsChildRun())
            DlgChatHistoryPeerTest::SetUp();
        else
            DlgChatHistoryTest::SetUp();
    }
};

// The server's history sending such messages, as search rows and as the
// detail: the window lists them and shows the detail the same way.
TEST_P(DlgChatHistoryPeerStoredTest, AnswersOfAnySizeListAndShowWithoutHoldingTheWindow)
{
    if (!kctest::IsChildRun()) {
        kctest::RunCurrentTestInChild(kStoredChildLimitMs);
        return;
    }
    const CStoredCase c = StoredCase(GetParam());
    const qint64 time = QDateTime(QDate(2024, 6, 5), QTime(9, 30)).toSecsSinceEpoch();
    {
        // Search rows are escaped once more, as the real page sends them.
        const QString searchText = XmlText(XmlText(c.text));
        QString search = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rows>\n");
        search.reserve(search.size() + c.rows * (searchText.size() + 160));
        for (int i = 0; i < c.rows; ++i)
            search += QStringLiteral("<row timestamp=\"%1\" roomkey=\"r1\" userkey=\"u102\" uuid=\"r1:%2\" "
                                     "name=\"Minjun Kim\" roomone=\"u101|u102\">")
                          .arg(time + i)
                          .arg(i + 1)
                      + searchText + QStringLiteral("</row>\n");
        search += QStringLiteral("</rows>\n");
        const QString detail =
            QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rows>\n<row timestamp=\"%1\" "
                           "userkey=\"u102\" name=\"Minjun Kim\">%2</row>\n</rows>\n")
                .arg(time)
                .arg(XmlText(c.text));
        const QString searchPath = m_dir.filePath(QStringLiteral("search.xml"));
        const QString detailPath = m_dir.filePath(QStringLiteral("detail.xml"));
        ASSERT_TRUE(WriteFile(searchPath, search));
        ASSERT_TRUE(WriteFile(detailPath, detail));
        ASSERT_EQ(m_peer.Control(QStringLiteral("historyfile search ") + searchPath).last(), "OK");
        ASSERT_EQ(m_peer.Control(QStringLiteral("historyfile detail ") + detailPath).last(), "OK");
    }
    kctest::ResetPeakResident();
    const qint64 startKb = kctest::StatusKb("VmRSS:");
    kctest::StallDetector stalls;

    CDlgChatHistory &dlg =
        Open(QStringLiteral("Minjun Kim,"), QStringLiteral("u102,"), QDateTime(QDate(2024, 6, 5), QTime(12, 0)));
    ASSERT_TRUE(Settled(dlg, kStoredChildLimitMs));
    dlg.grab();
    ExpectListed(dlg, c.rows);
    EXPECT_EQ(dlg.m_listHistory.topLevelItem(0)->text(CDlgChatHistory::COL_CHATS), QStringLiteral("Minjun Kim"));
    dlg.m_listHistory.topLevelItem(0)->setSelected(true);
    dlg.OnListClick(dlg.m_listHistory.topLevelItem(0));
    ASSERT_TRUE(Settled(dlg, kStoredChildLimitMs));
    ExpectShown(dlg, QStringLiteral("Minjun Kim::\n- ") + c.text.left(COM_CONTROL::kMaxOutsideMarks + 1), c.cut);
    EXPECT_LT(stalls.LongestMs(), kctest::kHangTurnMs) << stalls.LongestTurn().toStdString();
    EXPECT_LT(kctest::PeakResidentKb() - startKb, kMaxStoredGrowthKb);
}

INSTANTIATE_TEST_SUITE_P(Answers, DlgChatHistoryPeerStoredTest, ::testing::Range(0, StoredCaseCount()), StoredCaseName);

} // namespace kcchat
