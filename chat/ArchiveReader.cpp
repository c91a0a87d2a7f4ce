/*
 * Searches an SQLite chat archive and reads single messages back out of it. A search binds the day
 * range and the escaped keyword into one fixed statement and turns each row into display strings.
 * The date text made for a row is also the key for fetching its full message, so DateText and
 * TimeFromDateText must stay inverses. Both reads use a connection local to the call and turn an
 * SQLite exception into FALSE with an error text, plus a result code when the caller passed a read
 * record.
 */
#include "chat/ArchiveReader.h"

#include "chat/CppSQLite3.h"
#include "chat/HistoryServer.h"
#include "controls/OutsideText.h"
#include "core/DebugTrace.h"
#include "core/StringUtil.h"

#include <sqlite3.h>

namespace DLG_UI {

namespace {

// Column positions of both tables.
constexpr int kColTime = 0;
// Position 1 is not read here. The statements use select *, so these numbers depend on the column
// order of the tables.
constexpr int kColNames = 2;
constexpr int kColFlag = 3;
constexpr int kColText = 4;
// A flag of 1 drops the participants' separators; any other turns them into ",".
constexpr int kFlagNoSeparators = 1;
// Lengths of the parts of a 14-digit TIME.
constexpr int kYearDigits = 4;
constexpr int kPartDigits = 2;
// The period's bounds: the first day from its start, the last up to its end.
constexpr char kFromFormat[] = "yyyyMMdd'000000'";
// Hour 24 sorts after every time of its day: for 5 March 2024 the bound is 20240305240000, above
// 20240305235959 and below 20240306000000.
constexpr char kToFormat[] = "yyyyMMdd'240000'";

// An extended SQLite result code carries its primary code in the low byte.
constexpr int kPrimaryCodeMask = 0xFF;

// The wildcards around ?3 are added here, so the bound keyword must already carry its backslash
// escapes.
constexpr char kSearchSql[] =
    " select * from  (select * from t_mess_saveu a  where a.time not in (select time from t_mess_saveb) union all "
    "select * from t_mess_saveb) where (TIME >?1 and TIME<?2 ) and  ( USERNAME LIKE '%'||?3||'%' ESCAPE '\\' OR "
    "TIME LIKE '%'||?3||'%' ESCAPE '\\' OR TXT LIKE '%'||?3||'%' ESCAPE '\\' ) order by TIME DESC; ";
// A time is looked up as text and as a number, whatever the writer declared the column as.
constexpr char kMessageSql[] = "select * from %1 where TIME = ?1 or TIME = cast(?1 as integer)";
// Tried in this order by ReadMessage, the first match winning. The name is put into the SQL text
// because SQLite cannot bind a table name as a parameter.
const char *const kMessageTables[] = {"T_MESS_SAVEU", "t_mess_saveb"};

QString Field(const CppSQLite3Query &query, int column)
{
    return Utf8ToString(QByteArrayView(query.fieldValue(column)));
}

void SetResult(ARCHIVEREAD *read, const CppSQLite3Exception &e)
{
    if (!read)
        return;
    // An extended code such as 517 (a kind of busy) gives 517 & 0xFF = 5, which is SQLITE_BUSY.
    const int code = e.errorCode() & kPrimaryCodeMask;
    // The stop flag is tested before the code, so a read that fails after a stop request counts as
    // stopped whatever SQLite reported.
    if (read->stop && read->stop->load())
        read->result = ArchiveResult::Stopped;
    else
        read->result = code == SQLITE_BUSY || code == SQLITE_LOCKED ? ArchiveResult::Busy : ArchiveResult::Failed;
}

// The connection set up for the read: stoppable, with its busy time-out.
void Prepare(CppSQLite3DB &db, ARCHIVEREAD *read)
{
    if (!read)
        return;
    // Set before anything can throw, as later only SetResult changes it; a record used again does
    // not keep an earlier outcome.
    read->result = ArchiveResult::Ok;
    db.setStopFlag(read->stop);
    db.setBusyTimeout(read->busyTimeoutMs);
}

} // namespace

QString CArchiveReader::SearchSql()
{
    return QString::fromLatin1(kSearchSql);
}

QString CArchiveReader::LikeOperand(const QString &keyword)
{
    QString out = keyword;
    // The escape character goes first: done last, it would double the backslashes just put before
    // % and _. The keyword 5%_a becomes 5\%\_a.
    out.replace(u'\\', QStringLiteral("\\\\"));
    out.replace(u'%', QStringLiteral("\\%"));
    out.replace(u'_', QStringLiteral("\\_"));
    return out;
}

BOOL CArchiveReader::Search(const QString &path, const QDate &from, const QDate &to, const QString &keyword,
                            QList<ARCHIVEROW> &rows, QString &error, ARCHIVEREAD *read, bool *more)
{
    rows.clear();
    if (more)
        *more = false;
    CppSQLite3DB db;
    Prepare(db, read);
    try {
        db.open(StringToUtf8(path).constData());
        CppSQLite3Statement statement = db.compileStatement(kSearchSql);
        statement.bind(1, from.toString(QLatin1String(kFromFormat)).toLatin1().constData());
        statement.bind(2, to.toString(QLatin1String(kToFormat)).toLatin1().constData());
        statement.bind(3, StringToUtf8(LikeOperand(keyword)).constData());
        for (CppSQLite3Query query = statement.execQuery(); !query.eof(); query.nextRow()) {
            // The cap is tested with a further row in hand, so exactly kMaxHistoryRows matches
            // leave more false and one match beyond them sets it.
            if (rows.size() == kMaxHistoryRows) {
                if (more)
                    *more = true;
                break;
            }
            ARCHIVEROW row;
            // The list shows one line of each.
            row.participants =
                COM_CONTROL::OutsideFieldText(Participants(Field(query, kColNames), StrToInt(Field(query, kColFlag))));
            row.summary = COM_CONTROL::OutsideFieldText(Summary(Field(query, kColText)));
            row.date = DateText(Field(query, kColTime));
            row.marker = QLatin1String(kMarker);
            rows.append(row);
        }
    } catch (const CppSQLite3Exception &e) {
        error = QString::fromUtf8(e.errorMessage());
        SetResult(read, e);
        DebugTrace(QStringLiteral("Out...") + error);
        return FALSE;
    }
    DebugTrace(QStringLiteral("DbClose"));
    return TRUE;
}

BOOL CArchiveReader::ReadMessage(const QString &path, const QString &dateText, QString &text, QString &error,
                                 ARCHIVEREAD *read)
{
    text.clear();
    const QByteArray time = TimeFromDateText(dateText).toLatin1();
    CppSQLite3DB db;
    Prepare(db, read);
    try {
        db.open(StringToUtf8(path).constData());
        for (const char *table : kMessageTables) {
            const QByteArray sql = QString::fromLatin1(kMessageSql).arg(QLatin1String(table)).toLatin1();
            CppSQLite3Statement statement = db.compileStatement(sql.constData());
            statement.bind(1, time.constData());
            CppSQLite3Query query = statement.execQuery();
            if (!query.eof()) {
                text = Field(query, kColText);
                return TRUE;
            }
        }
    } catch (const CppSQLite3Exception &e) {
        error = QString::fromUtf8(e.errorMessage());
        SetResult(read, e);
        return FALSE;
    }
    return TRUE;
}

QString CArchiveReader::Participants(const QString &names, int flag)
{
    // The names a|b give ab with flag 1 and a,b with any other flag.
    QString out = names;
    return flag == kFlagNoSeparators ? out.remove(u'|') : out.replace(u'|', u',');
}

QString CArchiveReader::Summary(const QString &text)
{
    // Only lines ended by a newline count: a text without one gives an empty summary. For
    // "x::\r\nhi\r\n" the first newline is at i = 4, the line holds "::", the next newline is at j
    // = 8, and the four characters from 5 leave "hi" once the line end is removed.
    const qsizetype i = text.indexOf(u'\n');
    QString line = i < 0 ? QString() : text.left(i + 1);
    if (line.contains(QStringLiteral("::"))) {
        // The first line names the sender: the second line is the message.
        const qsizetype j = i + 2 <= text.size() ? text.indexOf(u'\n', i + 2) : -1;
        line = j < 0 ? QString() : text.mid(i + 1, j - i);
    }
    line.remove(QStringLiteral("\r\n"));
    line.remove(u'\n');
    return line;
}

QString CArchiveReader::DateText(const QString &time)
{
    int at = 0;
    const auto part = [&time, &at](int digits) {
        const QString piece = time.mid(at, digits);
        at += digits;
        return piece;
    };
    // Each call moves the shared position on, so the parts are taken in separate statements;
    // within one expression their order would not be fixed. A TIME that is too short gives empty
    // parts but keeps the separators: 20240305 becomes "2024-03-05 ::".
    const QString year = part(kYearDigits);
    const QString month = part(kPartDigits);
    const QString day = part(kPartDigits);
    const QString hour = part(kPartDigits);
    const QString minute = part(kPartDigits);
    const QString second = part(kPartDigits);
    return year + u'-' + month + u'-' + day + u' ' + hour + u':' + minute + u':' + second;
}

QString CArchiveReader::TimeFromDateText(const QString &dateText)
{
    // 2024-03-05 09:07:01 becomes 20240305090701. Only the three separators are removed; nothing
    // checks that digits remain.
    QString time = dateText;
    time.remove(u':');
    time.remove(u'-');
    time.remove(u' ');
    return time;
}

} // namespace DLG_UI
