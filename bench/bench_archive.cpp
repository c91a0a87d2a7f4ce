// The local chat archive with many rows: a period search with and without a
// keyword over archives of 100,000 and 1,000,000 rows (the query and reading
// its rows), and filling the archive browser's list with the rows found.
#include "BenchApp.h"
#include "chat/ArchiveReader.h"
#include "controls/SkinListCtrl.h"

#include <QDir>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <map>
#include <memory>

namespace {

constexpr int kRowsPerDay = 500; // messages a day in the made archive
constexpr int kSearchDays = 7;   // the week the browser opens with
const QDate kFirstDay(2020, 1, 1);

// Created on the first call and removed with its contents when the program's statics are
// destroyed, so the archives last for the whole run.
QTemporaryDir &Folder()
{
    static QTemporaryDir folder;
    return folder;
}

// One archive per size, made once: rows spread over days, every tenth in the
// shadowing table, every fiftieth holding the keyword.
QString Archive(int rows)
{
    // Google Benchmark may call a benchmark function several times while it settles the iteration
    // count, and both benchmarks use the same sizes; the map keeps each size from being built
    // again.
    static std::map<int, QString> made;
    auto found = made.find(rows);
    if (found != made.end())
        return found->second;
    const QString path = QDir(Folder().path()).filePath(QStringLiteral("archive-%1.dat").arg(rows));
    sqlite3 *db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    // The tables must exist before the inserts can be prepared. The open BEGIN puts all the rows
    // in one transaction; without it SQLite would commit each insert on its own, far too slow for
    // a million rows.
    sqlite3_exec(db,
                 "CREATE TABLE T_MESS_SAVEU (TIME TEXT, ROOMKEY TEXT, USERNAME TEXT, NAMEFLAG INTEGER, TXT TEXT);"
                 "CREATE TABLE t_mess_saveb (TIME TEXT, ROOMKEY TEXT, USERNAME TEXT, NAMEFLAG INTEGER, TXT TEXT);"
                 "BEGIN",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt *insertU = nullptr;
    sqlite3_stmt *insertB = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO T_MESS_SAVEU VALUES (?1,'r',?2,2,?3)", -1, &insertU, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO t_mess_saveb VALUES (?1,'r',?2,2,?3)", -1, &insertB, nullptr);
    for (int i = 0; i < rows; ++i) {
        // Rows run in time order, a minute apart from 08:00: row 1,234 falls on day 2 at offset
        // 234, so 11:54. The last row of a day is at 16:19, so no day spills into the next.
        const QDateTime time(kFirstDay.addDays(i / kRowsPerDay), QTime(8, 0).addSecs((i % kRowsPerDay) * 60));
        const QByteArray stamp = time.toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1();
        const QByteArray names = QStringLiteral("User %1|User %2|").arg(i % 37).arg(i % 41).toUtf8();
        const QByteArray text = QStringLiteral("User %1::\nMessage %2 %3\n")
                                    .arg(i % 37)
                                    .arg(i)
                                    .arg(i % 50 == 0 ? QStringLiteral("quarterly") : QString())
                                    .toUtf8();
        // Multiples of 50 are multiples of 10 too, so every row with the keyword lands in
        // t_mess_saveb, ten of them a day.
        sqlite3_stmt *insert = i % 10 == 0 ? insertB : insertU;
        sqlite3_bind_text(insert, 1, stamp.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, names.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, text.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_step(insert);
        // A statement must be reset before it can be bound and stepped again.
        sqlite3_reset(insert);
    }
    // sqlite3_close refuses to close a connection that still has unfinalized statements.
    sqlite3_finalize(insertU);
    sqlite3_finalize(insertB);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return made[rows] = path;
}

void BM_SearchArchive(benchmark::State &state)
{
    const QString path = Archive(int(state.range(0)));
    const QString keyword = state.range(1) ? QStringLiteral("quarterly") : QString();
    // The last day that has rows: 100,000 rows fill 200 days, so it is kFirstDay plus 199.
    const QDate last = kFirstDay.addDays(int(state.range(0)) / kRowsPerDay - 1);
    qsizetype found = 0;
    for (auto _ : state) {
        QList<DLG_UI::ARCHIVEROW> rows;
        QString error;
        DLG_UI::CArchiveReader::Search(path, last.addDays(-kSearchDays), last, keyword, rows, error);
        found = rows.size();
    }
    state.counters["rows"] = double(found);
}
BENCHMARK(BM_SearchArchive)
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Args({1000000, 0})
    ->Args({1000000, 1})
    ->Unit(benchmark::kMillisecond);

void BM_FillList(benchmark::State &state)
{
    const QString path = Archive(int(state.range(0)));
    const QDate last = kFirstDay.addDays(int(state.range(0)) / kRowsPerDay - 1);
    QList<DLG_UI::ARCHIVEROW> rows;
    QString error;
    // Searched once, outside the timed loop, so that only the list work is measured.
    DLG_UI::CArchiveReader::Search(path, last.addDays(-kSearchDays), last, QString(), rows, error);
    COM_CONTROL::CSkinListCtrl list;
    list.setColumnCount(4);
    for (auto _ : state) {
        // Deletes the items of the previous pass, which the list owns; that cost is part of the
        // time measured.
        list.clear();
        for (const DLG_UI::ARCHIVEROW &row : rows)
            new QTreeWidgetItem(&list, {row.participants, row.summary, row.date, row.marker});
    }
    state.counters["rows"] = double(rows.size());
}
BENCHMARK(BM_FillList)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return RunOffscreenBenchmarks(argc, argv);
}
