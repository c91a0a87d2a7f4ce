// Reading the local chat archive: an SQLite file another program writes, with
// the tables T_MESS_SAVEU and t_mess_saveb of one layout (TIME, a room column,
// participants, a separator flag, the message text). Every search and every
// look-up opens the file read-only, reads and closes it again; both may run on
// a worker thread and be stopped from another.
#pragma once

#include "chat/CppSQLite3.h"
#include "platform/WinTypes.h"

#include <QDate>
#include <QList>
#include <QString>

#include <atomic>

namespace DLG_UI {

// One listed archive message, as the archive browser's list shows it.
struct ARCHIVEROW
{
    QString participants; // column 0
    QString summary;      // column 1
    QString date;         // column 2: "YYYY-MM-DD hh:mm:ss"
    QString marker;       // column 3: "U"
};

// How long a lock held by the archive's writer is waited for.
inline constexpr int kArchiveBusyTimeoutMs = CppSQLite3DB::kDefaultBusyTimeoutMs;

// How a read ended.
enum class ArchiveResult {
    Ok,
    Busy,    // the writer held its lock for the whole busy time-out
    Stopped, // the stop flag was set
    Failed,  // any other failure; the error says which
};

// How a read on a worker thread is run and how it ended.
struct ARCHIVEREAD
{
    const std::atomic<bool> *stop = nullptr;   // set from another thread: the read ends at once
    int busyTimeoutMs = kArchiveBusyTimeoutMs; // how long the writer's lock is waited for
    ArchiveResult result = ArchiveResult::Ok;
};

class CArchiveReader
{
public:
    // The marker of a row read from the archive.
    static constexpr char kMarker[] = "U";

    // The search statement; the period bounds and the keyword are bound
    // parameters (?1, ?2, ?3).
    static QString SearchSql();
    // The keyword as a LIKE operand that matches only itself ("%", "_" and
    // the escape character are escaped).
    static QString LikeOperand(const QString &keyword);

    // Messages of the days from..to (both whole days) whose participants,
    // time or text contain the keyword, newest first: t_mess_saveb merged
    // with the rows of T_MESS_SAVEU whose TIME it does not hold; at most
    // kMaxHistoryRows of them (*more, when given, tells whether there were
    // more), their participants and summary cut to a field's length. FALSE,
    // with the rows read so far and a reason, when the file or a row fails.
    static BOOL Search(const QString &path, const QDate &from, const QDate &to, const QString &keyword,
                       QList<ARCHIVEROW> &rows, QString &error, ARCHIVEREAD *read = nullptr, bool *more = nullptr);
    // The full text of the message listed under that date text: the
    // T_MESS_SAVEU row of that TIME, else the t_mess_saveb one. FALSE when
    // the file cannot be read; an unknown time gives TRUE and an empty text.
    static BOOL ReadMessage(const QString &path, const QString &dateText, QString &text, QString &error,
                            ARCHIVEREAD *read = nullptr);

    // The pieces of a listed row.
    static QString Participants(const QString &names, int flag);
    static QString Summary(const QString &text);
    static QString DateText(const QString &time);
    // The 14 digits of TIME from a listed date text.
    static QString TimeFromDateText(const QString &dateText);
};

} // namespace DLG_UI
