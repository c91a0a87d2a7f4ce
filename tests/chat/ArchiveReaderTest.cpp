// The archive wrapper and the local archive reading over real SQLite files
// made here, in the two tables' layout the archive's writer uses.
#include "chat/ArchiveReader.h"
#include "chat/CppSQLite3.h"
#include "chat/HistoryServer.h"
#include "controls/OutsideText.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

namespace {

using DLG_UI::ARCHIVEROW;
using DLG_UI::CArchiveReader;

// Writes a database with the statements; false on any failure.
bool MakeDatabase(const QString &path, const QStringList &statements)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK)
        return false;
    bool ok = true;
    // Once a statement fails, the short circuit keeps the later ones from running, and the handle
    // is still closed below.
    for (const QString &sql : statements)
        ok = ok && sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    // Closed before the return, so the reader under test meets a finished file with no writer
    // connection on it.
    sqlite3_close(db);
    return ok;
}

// Both tables have the same five columns in the same order, so the inserts below can list their
// values by position.
const QStringList kSchema = {
    "CREATE TABLE T_MESS_SAVEU (TIME TEXT, ROOMKEY TEXT, USERNAME TEXT, NAMEFLAG INTEGER, TXT TEXT)",
    "CREATE TABLE t_mess_saveb (TIME TEXT, ROOMKEY TEXT, USERNAME TEXT, NAMEFLAG INTEGER, TXT TEXT)",
};

// Made for the edges of the search: the first row lies exactly on the start of the period and the
// second on its last second, 20240302120000 is in both tables with different texts, and the last
// row holds a percent sign, an underscore, a quote and markup.
const QStringList kRows = {
    "INSERT INTO T_MESS_SAVEU VALUES ('20240301000000','r','Ann|Bob|',2,'Ann::\nmidnight\n')",
    "INSERT INTO T_MESS_SAVEU VALUES ('20240303235959','r','Ann|',1,'late line\n')",
    "INSERT INTO T_MESS_SAVEU VALUES ('20240302120000','r','Ann|Bob|',2,'old U text\n')",
    "INSERT INTO t_mess_saveb VALUES ('20240302120000','r','Ann|Bob|',2,'Bob::\nb text\n')",
    "INSERT INTO t_mess_saveb VALUES ('20240302130000','r','Ann|',2,'single line no break')",
    "INSERT INTO T_MESS_SAVEU VALUES ('20240302140000','r','Cy_x|',1,'100% <b>done</b> it''s\nline two')",
};

// Gives each test its own temporary folder with one archive holding kSchema and kRows, so no test
// sees files left by another.
class ArchiveReaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_strPath = m_dir.filePath(QStringLiteral("alice@example.dat"));
        // The statements run in list order, so the tables exist before the rows go in.
        ASSERT_TRUE(MakeDatabase(m_strPath, kSchema + kRows));
    }

    // Searches the fixture's archive from 1 to 3 March 2024, the days its rows are spread over.
    // The result flag is handed out only when the caller passes a place for it; the error text is
    // dropped.
    QList<ARCHIVEROW> Search(const QString &keyword, BOOL *ok = nullptr)
    {
        QList<ARCHIVEROW> rows;
        QString error;
        const BOOL result =
            CArchiveReader::Search(m_strPath, QDate(2024, 3, 1), QDate(2024, 3, 3), keyword, rows, error);
        if (ok)
            *ok = result;
        return rows;
    }

    // Keeps the order of the rows, so comparing the list checks the sorting as well as the
    // selection.
    static QStringList Dates(const QList<ARCHIVEROW> &rows)
    {
        QStringList dates;
        for (const ARCHIVEROW &row : rows)
            dates << row.date;
        return dates;
    }

    QTemporaryDir m_dir;
    QString m_strPath;
};

} // namespace

// --- the wrapper

TEST(CppSQLite3Test, OpeningAMissingFileFailsWithSqlitesCodeAndCreatesNothing)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("none.dat"));
    CppSQLite3DB db;
    // Read before open, so this is the value a new object starts with.
    EXPECT_EQ(db.busyTimeout(), 60000);
    try {
        db.open(missing.toUtf8().constData());
        // Reached only when open did not throw; FAIL then ends the test.
        FAIL() << "opened a missing file";
    } catch (const CppSQLite3Exception &e) {
        EXPECT_EQ(e.errorCode(), SQLITE_CANTOPEN);
        // The text is the code's name, its number in brackets and SQLite's message. The wrapper's
        // own errors have the same shape under the name CPPSQLITE_ERROR.
        EXPECT_STREQ(e.errorMessage(), "SQLITE_CANTOPEN[14]: unable to open database file");
    }
    // Guards the open mode: sqlite3_open would by default create a file that is missing.
    EXPECT_FALSE(QFile::exists(missing));
}

TEST(CppSQLite3Test, QueriesFieldsAndTheirFailures)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.db"));
    ASSERT_TRUE(MakeDatabase(path, {"CREATE TABLE t (a TEXT, b TEXT)", "INSERT INTO t VALUES ('x', NULL)"}));
    CppSQLite3DB db;
    db.open(path.toUtf8().constData());
    // A query without matches is at its end from the start, before any nextRow.
    EXPECT_TRUE(db.execQuery("select * from t where a = 'none'").eof());

    CppSQLite3Query query = db.execQuery("select * from t");
    ASSERT_FALSE(query.eof());
    EXPECT_STREQ(query.fieldValue(0), "x");
    // An SQL NULL comes back as a null pointer, so a caller has to test for it before using the
    // value as a string.
    EXPECT_EQ(query.fieldValue(1), nullptr);
    // The table has two columns, indexes 0 and 1, so these are the nearest invalid ones on either
    // side.
    for (int bad : {-1, 2}) {
        try {
            query.fieldValue(bad);
            FAIL() << bad;
        } catch (const CppSQLite3Exception &e) {
            EXPECT_EQ(e.errorCode(), CPPSQLITE_ERROR);
            EXPECT_STREQ(e.errorMessage(), "CPPSQLITE_ERROR[1000]: Invalid field index requested");
        }
    }
    query.nextRow();
    EXPECT_TRUE(query.eof());

    // The archive is opened read-only: a change is an error, never a count.
    CppSQLite3Statement insert = db.compileStatement("INSERT INTO t VALUES (?1, ?2)");
    // SQLite numbers parameters from 1, unlike the field indexes above, which start at 0.
    insert.bind(1, "y");
    insert.bindNull(2);
    // Preparing and binding succeed on the read-only database; the failure comes only when the
    // statement runs.
    EXPECT_THROW(insert.execDML(), CppSQLite3Exception);
    // SQLite does define 26, as SQLITE_NOTADB, but the wrapper has no name for it and falls back
    // to this text.
    EXPECT_STREQ(CppSQLite3Exception::errorCodeAsString(26), "UNKNOWN_ERROR");
    EXPECT_STREQ(CppSQLite3Exception::errorCodeAsString(101), "SQLITE_DONE");
}

TEST(CppSQLite3Test, BinaryCodec)
{
    EXPECT_EQ(CppSQLite3Binary::encode(QByteArray()), QByteArray("x"));
    // In integers 254 * 257 / 254 is 257, and 3 more makes 260.
    EXPECT_EQ(CppSQLite3Binary::allocSize(254), 254 * 257 / 254 + 3);
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    // Each byte value occurs twice in these 512 bytes, zero and the single quote included. The
    // encoding has to replace both, as neither can stand in a quoted SQL literal.
    const QByteArray encoded = CppSQLite3Binary::encode(all + all);
    EXPECT_FALSE(encoded.contains('\0'));
    EXPECT_FALSE(encoded.contains('\''));
    // allocSize has to be an upper bound of the real length, since it is asked before the encoding
    // is made.
    EXPECT_LE(encoded.size(), CppSQLite3Binary::allocSize(512));
    CppSQLite3Binary binary;
    binary.setEncoded(encoded);
    EXPECT_EQ(binary.getBinary(), all + all);

    binary.setEncoded(QByteArray("\x05\x01\x04", 3)); // escape 1 followed by 4
    try {
        // setEncoded stands outside the try because it accepts the bad text; the escape is checked
        // only when the bytes are decoded.
        binary.getBinary();
        FAIL();
    } catch (const CppSQLite3Exception &e) {
        EXPECT_STREQ(e.errorMessage(), "CPPSQLITE_ERROR[1000]: Cannot decode binary");
    }
}

// --- searching

TEST_F(ArchiveReaderTest, PeriodBoundsMergeAndNewestFirst)
{
    BOOL ok = FALSE;
    const QList<ARCHIVEROW> rows = Search(QString(), &ok);
    EXPECT_TRUE(ok);
    // 00:00:00 of the first day is out, 23:59:59 of the last in; a time in
    // both tables comes once, with the t_mess_saveb content.
    ASSERT_EQ(Dates(rows), QStringList({"2024-03-03 23:59:59", "2024-03-02 14:00:00", "2024-03-02 13:00:00",
                                        "2024-03-02 12:00:00"}));
    // With NAMEFLAG 1 a lone name has no comma after it, while the row with flag 2 below keeps one
    // after each name.
    EXPECT_EQ(rows[0].participants, QStringLiteral("Ann"));
    EXPECT_EQ(rows[0].summary, QStringLiteral("late line"));
    // The 13:00 text has no line break, so it holds no finished line that could serve as a
    // summary.
    EXPECT_EQ(rows[2].summary, QString());
    EXPECT_EQ(rows[3].participants, QStringLiteral("Ann,Bob,"));
    EXPECT_EQ(rows[3].summary, QStringLiteral("b text"));
    for (const ARCHIVEROW &row : rows)
        EXPECT_EQ(row.marker, QStringLiteral("U"));
}

TEST_F(ArchiveReaderTest, KeywordsMatchThemselvesOnly)
{
    struct CCase
    {
        const char *keyword;
        QStringList dates;
    };
    // Percent and underscore are wildcards of LIKE and would match every row if passed on as they
    // are. Here each finds only the 14:00 row, whose text holds "100%" and whose participant is
    // Cy_x.
    const CCase cases[] = {
        {"0302", {"2024-03-02 14:00:00", "2024-03-02 13:00:00", "2024-03-02 12:00:00"}}, // the TIME text
        {"bob", {"2024-03-02 12:00:00"}},                                                // names, no case
        {"%", {"2024-03-02 14:00:00"}},                                                  // a percent sign
        {"_", {"2024-03-02 14:00:00"}},                                                  // an underscore
        {"it's", {"2024-03-02 14:00:00"}},                                               // a quote
        {"' OR 1=1 --", {}},
        {"\\", {}},
    };
    for (const CCase &c : cases) {
        BOOL ok = FALSE;
        EXPECT_EQ(Dates(Search(QString::fromUtf8(c.keyword), &ok)), c.dates) << c.keyword;
        // Checked apart from the dates, because a failed search would also give the empty list
        // that the last two cases expect.
        EXPECT_TRUE(ok) << c.keyword;
    }
}

TEST_F(ArchiveReaderTest, AFileThatIsNoArchiveIsAnError)
{
    QList<ARCHIVEROW> rows;
    QString error;
    const QString missing = m_dir.filePath(QStringLiteral("none.dat"));
    EXPECT_FALSE(CArchiveReader::Search(missing, QDate(2024, 3, 1), QDate(2024, 3, 3), QString(), rows, error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFile::exists(missing));

    const QString other = m_dir.filePath(QStringLiteral("other.dat"));
    // A valid database without the message tables: opening it succeeds, and the failure comes from
    // the query.
    ASSERT_TRUE(MakeDatabase(other, {"CREATE TABLE x (a)"}));
    EXPECT_FALSE(CArchiveReader::Search(other, QDate(2024, 3, 1), QDate(2024, 3, 3), QString(), rows, error));
    EXPECT_TRUE(error.contains(QStringLiteral("no such table")));
}

TEST_F(ArchiveReaderTest, AClickReadsTheArchivedTextAsWritten)
{
    QString text;
    QString error;
    // A time in both tables shows the T_MESS_SAVEU text; one only in t_mess_saveb its own.
    ASSERT_TRUE(CArchiveReader::ReadMessage(m_strPath, QStringLiteral("2024-03-02 12:00:00"), text, error));
    EXPECT_EQ(text, QStringLiteral("old U text\n"));
    ASSERT_TRUE(CArchiveReader::ReadMessage(m_strPath, QStringLiteral("2024-03-02 13:00:00"), text, error));
    EXPECT_EQ(text, QStringLiteral("single line no break"));
    // The doubled quote of the SQL literal is stored as one, and the markup comes back as plain
    // characters.
    ASSERT_TRUE(CArchiveReader::ReadMessage(m_strPath, QStringLiteral("2024-03-02 14:00:00"), text, error));
    EXPECT_EQ(text, QStringLiteral("100% <b>done</b> it's\nline two"));
    // A time that no row has is not an error: the call succeeds and empties the text left from the
    // read before.
    ASSERT_TRUE(CArchiveReader::ReadMessage(m_strPath, QStringLiteral("2030-01-01 00:00:00"), text, error));
    EXPECT_EQ(text, QString());
}

// A search lists at most kMaxHistoryRows rows and says there were more; the
// participants and the summary are cut to a field's length.
TEST_F(ArchiveReaderTest, RowsAndTheirFieldsAreBounded)
{
    // Three times the limit, so a field that was not cut cannot pass for one that was.
    const QString longText(3 * COM_CONTROL::kMaxOutsideFieldUnits, u'w');
    // The first count fills the list exactly and the second is one over, so "more" must be false
    // and then true.
    for (const qsizetype count : {DLG_UI::kMaxHistoryRows, DLG_UI::kMaxHistoryRows + 1}) {
        // Each count needs its own file, as CREATE TABLE would fail on tables that are already
        // there.
        const QString path = m_dir.filePath(QStringLiteral("rows-%1.dat").arg(count));
        // The newest row's fields are long, the others short.
        const QString fill = QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
                                            "%1) INSERT INTO T_MESS_SAVEU SELECT 20240302000000 + i, 'r', CASE WHEN "
                                            "i = %1 THEN '%2' ELSE 'Ann|' END, 1, 'Ann::' || char(10) || CASE WHEN "
                                            "i = %1 THEN '%2' ELSE 'hello' END || char(10) FROM n")
                                 .arg(count)
                                 .arg(longText);
        // The recursive query counts i from 1 to count and adds it to 20240302000000, so each TIME
        // is distinct and i = count is the newest. The values need only sort: i = 61 gives
        // 20240302000061, which is no clock time but keeps its place.
        ASSERT_TRUE(MakeDatabase(path, kSchema + QStringList{fill}));
        QList<ARCHIVEROW> rows;
        QString error;
        bool more = false;
        ASSERT_TRUE(
            CArchiveReader::Search(path, QDate(2024, 3, 1), QDate(2024, 3, 3), QString(), rows, error, nullptr, &more))
            << error.toStdString();
        EXPECT_EQ(rows.size(), DLG_UI::kMaxHistoryRows);
        EXPECT_EQ(more, count > DLG_UI::kMaxHistoryRows);
        // The long fields belong to the newest row, so finding them first also shows that the row
        // left out is an older one.
        EXPECT_EQ(rows.first().participants, longText.left(COM_CONTROL::kMaxOutsideFieldUnits));
        EXPECT_EQ(rows.first().summary, longText.left(COM_CONTROL::kMaxOutsideFieldUnits));
        EXPECT_EQ(rows.last().summary, QStringLiteral("hello"));
    }
}

TEST_F(ArchiveReaderTest, TimesAreFoundWhateverTheColumnsDeclaredType)
{
    // An INTEGER column turns the digit string into a number, while an untyped or TEXT one keeps
    // it as text; the lookup has to match the time in either form.
    const QStringList declarations = {"TIME", "TIME INTEGER", "TIME TEXT"};
    for (const QString &column : declarations) {
        // The declaration doubles as the file name, which gives each one a new database.
        const QString path = m_dir.filePath(column + QStringLiteral(".dat"));
        ASSERT_TRUE(MakeDatabase(path, {QStringLiteral("CREATE TABLE T_MESS_SAVEU (%1, R, U, F, TXT)").arg(column),
                                        QStringLiteral("CREATE TABLE t_mess_saveb (%1, R, U, F, TXT)").arg(column),
                                        "INSERT INTO T_MESS_SAVEU VALUES ('20240302120000','r','Ann|',1,'found')"}));
        QString text;
        QString error;
        ASSERT_TRUE(CArchiveReader::ReadMessage(path, QStringLiteral("2024-03-02 12:00:00"), text, error))
            << error.toStdString();
        EXPECT_EQ(text, QStringLiteral("found")) << column.toStdString();
    }
}

TEST(ArchiveRowTest, SummaryParticipantsAndDate)
{
    struct CSummary
    {
        const char *text;
        const char *summary;
    };
    // A first line that holds "::" is taken as the sender's and the line after it is used; a line
    // counts only when a break closes it, and a carriage return before the break is dropped. So
    // "x::y" followed by "second" gives "second", though the colons are not at the line's end.
    const CSummary summaries[] = {
        {"Ann::\nhello\n", "hello"},
        {"one line\n", "one line"},
        {"no break", ""},
        {"Ann::\nno final break", ""},
        {"a\r\nb\r\n", "a"},
        {"Ann::\n", ""},
        {"x::y\r\nsecond\r\n", "second"},
        {"", ""},
    };
    for (const CSummary &c : summaries)
        EXPECT_EQ(CArchiveReader::Summary(QString::fromUtf8(c.text)), QString::fromUtf8(c.summary)) << c.text;
    // The flag decides about the commas: 1 leaves none after the name, while 2 and 0 put one after
    // each.
    EXPECT_EQ(CArchiveReader::Participants(QStringLiteral("Ann|Bob|"), 2), QStringLiteral("Ann,Bob,"));
    EXPECT_EQ(CArchiveReader::Participants(QStringLiteral("Ann|"), 1), QStringLiteral("Ann"));
    EXPECT_EQ(CArchiveReader::Participants(QStringLiteral("Ann|"), 0), QStringLiteral("Ann,"));
    EXPECT_EQ(CArchiveReader::DateText(QStringLiteral("20240303235959")), QStringLiteral("2024-03-03 23:59:59"));
    // The parts are cut at fixed positions, so a time that is too short leaves its separators
    // around empty parts.
    EXPECT_EQ(CArchiveReader::DateText(QStringLiteral("202403")), QStringLiteral("2024-03- ::"));
    EXPECT_EQ(CArchiveReader::TimeFromDateText(QStringLiteral("2024-03-03 23:59:59")),
              QStringLiteral("20240303235959"));
}
