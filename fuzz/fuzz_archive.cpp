// Feeds a database file a user may be handed to the local archive reader: the
// input is the file. A search over every day and keyword lists its messages,
// and the first and last listed are read whole and the first laid out as the
// archive browser's message view shows it. Then the file grown: its
// messages repeated past the rows a search lists and their texts past what
// the view shows, searched and shown the same way. The rows must stay within
// their bounds, and a page within its CPU-time limit.
//
// Speed: the file is written to a memory file system where there is one (a
// disk write per input otherwise), and the names SQLite makes beside it (a
// journal, a write-ahead log) are removed after each input.
#include "HistoryViewFuzz.h"
#include "chat/ArchiveReader.h"
#include "controls/OutsideText.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <sqlite3.h>

namespace {

constexpr char kMemoryFolder[] = "/dev/shm";
constexpr const char *kSideSuffixes[] = {"-journal", "-wal", "-shm"};
// Every day the archive could hold: its times are 14 digits from the year on.
constexpr int kFirstYear = 1;
constexpr int kLastYear = 9999;
constexpr int kLastMonth = 12;
constexpr int kLastDay = 31;
// The growing, each from the file as it came; a statement the file's own
// tables do not take is skipped. Texts: the newest short text of each table
// repeated to a grown text's length. Rows: the texts of t_mess_saveb cut
// short, then its rows doubled until they are more than a search lists;
// T_MESS_SAVEU emptied (the search's merge compares each of its rows with
// every row of the other table where a file names the columns otherwise: a
// read on the window's worker that a newer search stops, a time-out here).
constexpr char kRepeatText[] = "UPDATE %1 SET TXT = replace(hex(zeroblob(%2 / length(TXT) + 1)), '00', TXT) WHERE "
                               "rowid = (SELECT max(rowid) FROM %1 WHERE length(TXT) BETWEEN 1 AND %3)";
constexpr int kShortText = 64;
constexpr char kCutTexts[] = "UPDATE t_mess_saveb SET TXT = substr(TXT, 1, %1)";
constexpr char kDoubleRows[] = "INSERT INTO t_mess_saveb SELECT * FROM t_mess_saveb";
constexpr char kCountRows[] = "SELECT count(*) FROM t_mess_saveb";
constexpr char kEmptyOther[] = "DELETE FROM T_MESS_SAVEU";
constexpr int kMaxDoublings = 14;
// The growing's own work is bounded: a file's triggers stay off, and a
// statement that runs longer than this many steps of SQLite's machine stops.
constexpr int kGrowStepsPerCheck = 1000;
constexpr int kMaxGrowChecks = 100000;
const char *const kTables[] = {"T_MESS_SAVEU", "t_mess_saveb"};

QString g_path;
std::size_t g_sink = 0;

// Searches the file and shows its first and last messages, as the window does.
void SearchAndShow()
{
    DLG_UI::ARCHIVEREAD read;
    read.busyTimeoutMs = 0; // nobody else writes this file
    QList<DLG_UI::ARCHIVEROW> rows;
    QString error;
    bool more = false;
    DLG_UI::CArchiveReader::Search(g_path, QDate(kFirstYear, 1, 1), QDate(kLastYear, kLastMonth, kLastDay), QString(),
                                   rows, error, &read, &more);
    if (rows.size() > DLG_UI::kMaxHistoryRows)
        std::abort();
    for (const DLG_UI::ARCHIVEROW &row : rows) {
        if (row.participants.size() > COM_CONTROL::kMaxOutsideFieldUnits
            || row.summary.size() > COM_CONTROL::kMaxOutsideFieldUnits)
            std::abort();
        g_sink += std::size_t(row.participants.size() + row.summary.size() + row.date.size());
    }
    if (rows.isEmpty())
        return;
    QString text;
    DLG_UI::CArchiveReader::ReadMessage(g_path, rows.first().date, text, error, &read);
    g_sink += kcfuzz::LayOutHistoryPage(text);
    DLG_UI::CArchiveReader::ReadMessage(g_path, rows.last().date, text, error, &read);
    g_sink += std::size_t(text.size());
}

bool WriteInput(const std::uint8_t *data, std::size_t size)
{
    for (const char *suffix : kSideSuffixes)
        QFile::remove(g_path + QLatin1String(suffix));
    QFile file(g_path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
           && file.write(reinterpret_cast<const char *>(data), qint64(size)) == qint64(size);
}

bool Exec(sqlite3 *db, const QString &sql)
{
    return sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

qint64 CountRows(sqlite3 *db)
{
    sqlite3_stmt *count = nullptr;
    qint64 rows = -1;
    if (sqlite3_prepare_v2(db, kCountRows, -1, &count, nullptr) == SQLITE_OK && sqlite3_step(count) == SQLITE_ROW)
        rows = sqlite3_column_int64(count, 0);
    sqlite3_finalize(count);
    return rows;
}

bool GrowTexts(sqlite3 *db)
{
    bool grown = false;
    for (const char *table : kTables) {
        const bool repeated = Exec(db, QString::fromLatin1(kRepeatText)
                                           .arg(QLatin1String(table))
                                           .arg(kcfuzz::kGrownHistoryTextUnits)
                                           .arg(kShortText));
        grown = (repeated && sqlite3_changes(db) > 0) || grown;
    }
    return grown;
}

bool GrowRows(sqlite3 *db)
{
    Exec(db, QString::fromLatin1(kEmptyOther));
    if (!Exec(db, QString::fromLatin1(kCutTexts).arg(kShortText)))
        return false;
    bool grown = false;
    for (int i = 0; i < kMaxDoublings; ++i) {
        const qint64 count = CountRows(db);
        if (count <= 0 || count > DLG_UI::kMaxHistoryRows || !Exec(db, QString::fromLatin1(kDoubleRows)))
            break;
        grown = true;
    }
    return grown;
}

// The file's texts or rows grown; false when nothing grew.
bool Grow(bool rows)
{
    sqlite3 *db = nullptr;
    bool grown = false;
    int checks = 0;
    if (sqlite3_open(g_path.toUtf8().constData(), &db) == SQLITE_OK) {
        sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
        sqlite3_progress_handler(
            db, kGrowStepsPerCheck,
            [](void *counter) { return ++*static_cast<int *>(counter) > kMaxGrowChecks ? 1 : 0; }, &checks);
        grown = rows ? GrowRows(db) : GrowTexts(db);
    }
    sqlite3_close(db);
    return grown;
}

} // namespace

// The font look-ups of the first text laid out in a face keep blocks of the
// system's font library that it never frees: not this program's leaks.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    kcfuzz::StartHistoryView(argc, argv);
    const QString folder =
        QDir(QLatin1String(kMemoryFolder)).exists() ? QLatin1String(kMemoryFolder) : QDir::tempPath();
    g_path = QDir(folder).filePath(QStringLiteral("kc-fuzz-archive-%1.db").arg(QCoreApplication::applicationPid()));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    for (const bool rows : {false, true}) {
        if (!WriteInput(data, size))
            return 0;
        if (!rows)
            SearchAndShow();
        if (Grow(rows))
            SearchAndShow();
    }
    for (const char *suffix : kSideSuffixes)
        QFile::remove(g_path + QLatin1String(suffix));
    return 0;
}
