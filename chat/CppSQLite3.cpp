/*
 * Reads an SQLite database through a connection, cursors and prepared statements, and reports
 * failures by throwing the exception type defined first. Both execQuery() methods take the first
 * step themselves, so a new cursor stands on its first row or at the end: callers test eof(), read
 * the fields, then call nextRow(). A cursor made by the connection owns its statement and
 * finalizes it, while one made by a prepared statement only borrows it. The binary codec at the
 * end needs no connection.
 */
#include "chat/CppSQLite3.h"

#include <sqlite3.h>

#include <array>
#include <thread>
#include <utility>

namespace {

constexpr char kDatabaseNotOpen[] = "Database not open";
constexpr char kNullVm[] = "Null Virtual Machine pointer";
constexpr char kInvalidField[] = "Invalid field index requested";
constexpr char kCannotDecode[] = "Cannot decode binary";
constexpr char kBindString[] = "Error binding string param";
constexpr char kBindInt[] = "Error binding int param";
constexpr char kBindNull[] = "Error binding NULL param";

// A stoppable reader looks at its stop flag after this many virtual machine steps
// (well under a millisecond of work) and between these sleeps while the writer holds a lock.
constexpr int kProgressSteps = 1000;
constexpr int kBusyPollMs = 10;

// The codec's escape byte and the three values it stands for.
constexpr unsigned char kEscape = 1;
constexpr int kQuote = 39;
constexpr int kByteValues = 256;

// Indexed by result code, so the order must follow SQLite's numbering from 0 to 25.
const char *const kCodeNames[] = {
    "SQLITE_OK",       "SQLITE_ERROR",      "SQLITE_INTERNAL", "SQLITE_PERM",      "SQLITE_ABORT", "SQLITE_BUSY",
    "SQLITE_LOCKED",   "SQLITE_NOMEM",      "SQLITE_READONLY", "SQLITE_INTERRUPT", "SQLITE_IOERR", "SQLITE_CORRUPT",
    "SQLITE_NOTFOUND", "SQLITE_FULL",       "SQLITE_CANTOPEN", "SQLITE_PROTOCOL",  "SQLITE_EMPTY", "SQLITE_SCHEMA",
    "SQLITE_TOOBIG",   "SQLITE_CONSTRAINT", "SQLITE_MISMATCH", "SQLITE_MISUSE",    "SQLITE_NOLFS", "SQLITE_AUTH",
    "SQLITE_FORMAT",   "SQLITE_RANGE",
};

[[noreturn]] void Throw(int code, const char *message)
{
    throw CppSQLite3Exception(code, message);
}

[[noreturn]] void ThrowDb(int code, sqlite3 *db)
{
    // sqlite3_errmsg describes the connection's latest failed call, so no other call on db may
    // come between the failure and this one.
    Throw(code, db ? sqlite3_errmsg(db) : "");
}

} // namespace

// --- exception

CppSQLite3Exception::CppSQLite3Exception(int errorCode, const char *errorMessage) : mErrorCode(errorCode)
{
    // A busy database gives "SQLITE_BUSY[5]: database is locked". The text is copied, so the
    // caller's message may go away once the exception is built.
    mErrorMessage = std::string(errorCodeAsString(errorCode)) + "[" + std::to_string(errorCode)
                    + "]: " + (errorMessage ? errorMessage : "");
}

const char *CppSQLite3Exception::errorCodeAsString(int errorCode)
{
    if (errorCode >= 0 && errorCode < int(std::size(kCodeNames)))
        return kCodeNames[errorCode];
    switch (errorCode) {
    case SQLITE_ROW:
        return "SQLITE_ROW";
    case SQLITE_DONE:
        return "SQLITE_DONE";
    case CPPSQLITE_ERROR:
        return "CPPSQLITE_ERROR";
    default:
        return "UNKNOWN_ERROR";
    }
}

// --- query

CppSQLite3Query::CppSQLite3Query(sqlite3 *db, sqlite3_stmt *vm, bool eof, bool ownVM)
    : mDB(db), mVM(vm), mEof(eof), mColumns(sqlite3_column_count(vm)), mOwnVM(ownVM)
{}

// Only the statement pointer is taken out of the source: with mVM null, its destructor has nothing
// to finalize, and its checked methods throw.
CppSQLite3Query::CppSQLite3Query(CppSQLite3Query &&other) noexcept
    : mDB(other.mDB), mVM(std::exchange(other.mVM, nullptr)), mEof(other.mEof), mColumns(other.mColumns),
      mOwnVM(other.mOwnVM)
{}

CppSQLite3Query &CppSQLite3Query::operator=(CppSQLite3Query &&other) noexcept
{
    if (this != &other) {
        // The old statement must be released before its pointer is overwritten. Its error is
        // dropped because this operator is noexcept.
        try {
            finalize();
        } catch (...) {
        }
        mDB = other.mDB;
        mVM = std::exchange(other.mVM, nullptr);
        mEof = other.mEof;
        mColumns = other.mColumns;
        mOwnVM = other.mOwnVM;
    }
    return *this;
}

CppSQLite3Query::~CppSQLite3Query()
{
    try {
        finalize();
    } catch (...) {
    }
}

void CppSQLite3Query::checkVM() const
{
    if (!mVM)
        Throw(CPPSQLITE_ERROR, kNullVm);
}

// Fields count from 0, unlike bound parameters. A statement without result columns has mColumns 0,
// so every index is refused.
void CppSQLite3Query::checkField(int field) const
{
    checkVM();
    if (field < 0 || field > mColumns - 1)
        Throw(CPPSQLITE_ERROR, kInvalidField);
}

int CppSQLite3Query::numFields() const
{
    checkVM();
    return mColumns;
}

const char *CppSQLite3Query::fieldValue(int field) const
{
    checkField(field);
    // The text belongs to SQLite and lasts only until the cursor moves or its statement is reset
    // or finalized; copy it to keep it longer.
    return reinterpret_cast<const char *>(sqlite3_column_text(mVM, field));
}

bool CppSQLite3Query::fieldIsNull(int field) const
{
    checkField(field);
    return sqlite3_column_type(mVM, field) == SQLITE_NULL;
}

bool CppSQLite3Query::eof() const
{
    checkVM();
    return mEof;
}

void CppSQLite3Query::nextRow()
{
    checkVM();
    const int result = sqlite3_step(mVM);
    if (result == SQLITE_DONE) {
        mEof = true;
    } else if (result != SQLITE_ROW) {
        // Finalize or reset returns the failed step's error again; the step's own result is the
        // fallback when that is 0. A borrowed statement is only reset, since its
        // CppSQLite3Statement still has to finalize it.
        const int code = mOwnVM ? sqlite3_finalize(mVM) : sqlite3_reset(mVM);
        if (mOwnVM)
            mVM = nullptr;
        ThrowDb(code ? code : result, mDB);
    }
}

// For a borrowed statement this does nothing, not even a reset; that is left to the statement's
// owner.
void CppSQLite3Query::finalize()
{
    if (mVM && mOwnVM) {
        const int result = sqlite3_finalize(mVM);
        // Cleared before the throw, so that the destructor cannot finalize the same statement
        // twice.
        mVM = nullptr;
        if (result != SQLITE_OK)
            ThrowDb(result, mDB);
    }
}

// --- statement

CppSQLite3Statement::CppSQLite3Statement(sqlite3 *db, sqlite3_stmt *vm) : mDB(db), mVM(vm)
{}

CppSQLite3Statement::CppSQLite3Statement(CppSQLite3Statement &&other) noexcept
    : mDB(other.mDB), mVM(std::exchange(other.mVM, nullptr))
{}

CppSQLite3Statement::~CppSQLite3Statement()
{
    try {
        finalize();
    } catch (...) {
    }
}

// mVM is null after finalize() or after the statement was moved from.
void CppSQLite3Statement::checkVM() const
{
    if (!mDB)
        Throw(CPPSQLITE_ERROR, kDatabaseNotOpen);
    if (!mVM)
        Throw(CPPSQLITE_ERROR, kNullVm);
}

// Binding works only on a statement that has not been stepped since its last reset; otherwise
// SQLite answers SQLITE_MISUSE, which is thrown here. A null value binds SQL NULL.
void CppSQLite3Statement::bind(int param, const char *value)
{
    checkVM();
    const int result = sqlite3_bind_text(mVM, param, value, -1, SQLITE_TRANSIENT);
    if (result != SQLITE_OK)
        Throw(result, kBindString);
}

void CppSQLite3Statement::bind(int param, int value)
{
    checkVM();
    const int result = sqlite3_bind_int(mVM, param, value);
    if (result != SQLITE_OK)
        Throw(result, kBindInt);
}

void CppSQLite3Statement::bindNull(int param)
{
    checkVM();
    const int result = sqlite3_bind_null(mVM, param);
    if (result != SQLITE_OK)
        Throw(result, kBindNull);
}

// The cursor shares mVM, so it must not be used after this object is finalized or destroyed, and a
// second cursor would move the first. Call reset() before binding new values or running the query
// from its start.
CppSQLite3Query CppSQLite3Statement::execQuery()
{
    checkVM();
    const int result = sqlite3_step(mVM);
    if (result == SQLITE_DONE || result == SQLITE_ROW)
        return CppSQLite3Query(mDB, mVM, result == SQLITE_DONE, false);
    const int code = sqlite3_reset(mVM);
    ThrowDb(code ? code : result, mDB);
}

int CppSQLite3Statement::execDML()
{
    checkVM();
    const int result = sqlite3_step(mVM);
    if (result == SQLITE_DONE) {
        // The count is read before the reset and is the one left by the connection's latest
        // INSERT, UPDATE or DELETE.
        const int changes = sqlite3_changes(mDB);
        const int code = sqlite3_reset(mVM);
        if (code != SQLITE_OK)
            ThrowDb(code, mDB);
        return changes;
    }
    // A statement that yields a row also ends here: the reset returns 0, so the exception carries
    // SQLITE_ROW (100).
    const int code = sqlite3_reset(mVM);
    ThrowDb(code ? code : result, mDB);
}

// Makes the statement ready to run again; its bound values stay until they are bound anew.
void CppSQLite3Statement::reset()
{
    checkVM();
    const int result = sqlite3_reset(mVM);
    if (result != SQLITE_OK)
        ThrowDb(result, mDB);
}

void CppSQLite3Statement::finalize()
{
    if (mVM) {
        const int result = sqlite3_finalize(mVM);
        mVM = nullptr;
        if (result != SQLITE_OK)
            ThrowDb(result, mDB);
    }
}

// --- connection

CppSQLite3DB::~CppSQLite3DB()
{
    close();
}

void CppSQLite3DB::open(const char *file)
{
    close();
    sqlite3 *db = nullptr;
    const int result = sqlite3_open_v2(file, &db, SQLITE_OPEN_READONLY, nullptr);
    if (result != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails. The message lives in that
        // handle, so it is copied before the close. mDB is set only on success, so isOpen() stays
        // false after a failure.
        const std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(result);
        sqlite3_close(db);
        Throw(result, message.c_str());
    }
    mDB = db;
    // Lock handling belongs to the connection, so it is set up anew on each open. The stop flag is
    // looked at here, which is why it has to be set earlier.
    setBusyTimeout(mBusyTimeout);
}

void CppSQLite3DB::close()
{
    if (mDB) {
        // With close_v2, statements still alive keep the connection's memory until the last of
        // them is finalized, so cursors may be destroyed after the close.
        sqlite3_close_v2(mDB);
        mDB = nullptr;
    }
}

void CppSQLite3DB::checkDB() const
{
    if (!mDB)
        Throw(CPPSQLITE_ERROR, kDatabaseNotOpen);
}

// Only the first statement in sql is compiled; whatever follows it is ignored. The caller owns the
// result.
sqlite3_stmt *CppSQLite3DB::compile(const char *sql)
{
    checkDB();
    sqlite3_stmt *vm = nullptr;
    const int result = sqlite3_prepare_v2(mDB, sql, -1, &vm, nullptr);
    if (result != SQLITE_OK)
        ThrowDb(result, mDB);
    if (!vm) // only white space or a comment
        Throw(CPPSQLITE_ERROR, kNullVm);
    return vm;
}

CppSQLite3Query CppSQLite3DB::execQuery(const char *sql)
{
    sqlite3_stmt *vm = compile(sql);
    const int result = sqlite3_step(vm);
    if (result == SQLITE_DONE || result == SQLITE_ROW)
        return CppSQLite3Query(mDB, vm, result == SQLITE_DONE, true);
    // No cursor owns the statement yet on this path, so it has to be finalized here or it would
    // leak.
    const int code = sqlite3_finalize(vm);
    ThrowDb(code ? code : result, mDB);
}

CppSQLite3Statement CppSQLite3DB::compileStatement(const char *sql)
{
    return CppSQLite3Statement(mDB, compile(sql));
}

// Before open() the value is only stored. A connection has one busy handler, so SQLite's own wait
// and BusyWait exclude each other.
void CppSQLite3DB::setBusyTimeout(int milliseconds)
{
    mBusyTimeout = milliseconds;
    if (!mDB)
        return;
    if (!mStop) {
        sqlite3_busy_timeout(mDB, mBusyTimeout);
        return;
    }
    // SQLite keeps this object's address for both callbacks, so the object must stay in place
    // while the connection is open.
    sqlite3_busy_handler(mDB, &CppSQLite3DB::BusyWait, this);
    sqlite3_progress_handler(mDB, kProgressSteps, &CppSQLite3DB::Progress, this);
}

// SQLite's own busy wait cannot be stopped: this one waits in short sleeps up
// to the same time-out and gives up as soon as the stop flag is set.
int CppSQLite3DB::BusyWait(void *self, int count)
{
    auto *db = static_cast<CppSQLite3DB *>(self);
    const auto now = std::chrono::steady_clock::now();
    // SQLite passes 0 on the first call for a lock, which starts the clock for this wait.
    if (count == 0)
        db->mBusySince = now;
    if (db->mStop->load() || now - db->mBusySince >= std::chrono::milliseconds(db->mBusyTimeout))
        return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(kBusyPollMs));
    // Looking again after the sleep avoids another attempt at the lock once a stop is asked for.
    // Returning 0 makes the call fail with SQLITE_BUSY; 1 makes SQLite try again.
    return db->mStop->load() ? 0 : 1;
}

int CppSQLite3DB::Progress(void *self)
{
    // A nonzero result makes the running statement fail with SQLITE_INTERRUPT.
    return static_cast<CppSQLite3DB *>(self)->mStop->load() ? 1 : 0;
}

// --- binary codec

QByteArray CppSQLite3Binary::encode(const QByteArray &data)
{
    if (data.isEmpty())
        return QByteArrayLiteral("x");
    std::array<int, kByteValues> counts{};
    for (char c : data)
        ++counts[static_cast<unsigned char>(c)];
    // Every byte is stored minus an offset, modulo 256, and results 0, 1 and 39 need a two-byte
    // escape. The search takes the offset with the fewest such bytes. Offsets 0 and 39 are left
    // out because the offset itself is the first byte of the text. For the single byte 65, offset
    // 1 already costs nothing, and the output is 1, 64.
    int best = 1;
    int bestSum = -1;
    for (int e = 1; e < kByteValues; ++e) {
        if (e == kQuote)
            continue;
        const int sum = counts[e] + counts[(e + 1) % kByteValues] + counts[(e + kQuote) % kByteValues];
        if (bestSum < 0 || sum < bestSum) {
            best = e;
            bestSum = sum;
            if (sum == 0)
                break;
        }
    }
    QByteArray out;
    out.reserve(allocSize(int(data.size())));
    out.append(char(best));
    for (char c : data) {
        const int x = (static_cast<unsigned char>(c) - best + kByteValues) % kByteValues;
        if (x == 0 || x == 1 || x == kQuote) {
            out.append(char(kEscape));
            // The digit after the escape byte names the value: 1 for 0, 2 for 1 and 3 for 39.
            out.append(char(x == 0 ? 1 : x == 1 ? 2 : 3));
        } else {
            out.append(char(x));
        }
    }
    return out;
}

// Reverses encode(): the first byte is the offset, added back to each later one, so 1, 64 gives
// 65. The lone "x" of empty data yields no bytes. Reading stops at a zero byte. On failure, out
// keeps what was decoded so far.
bool CppSQLite3Binary::decode(const QByteArray &text, QByteArray &out)
{
    out.clear();
    if (text.isEmpty())
        return true;
    const int e = static_cast<unsigned char>(text[0]);
    for (qsizetype i = 1; i < text.size() && text[i] != '\0'; ++i) {
        int c = static_cast<unsigned char>(text[i]);
        if (c == kEscape) {
            // An escape at the very end has no digit; it counts as 0 and is refused.
            const int next = i + 1 < text.size() ? static_cast<unsigned char>(text[++i]) : 0;
            if (next < 1 || next > 3)
                return false;
            c = next == 1 ? 0 : next == 2 ? 1 : kQuote;
        }
        out.append(char((c + e) % kByteValues));
    }
    return true;
}

// mBuf holds the data in the form it was given, and mEncoded tells which. Conversion happens in
// the getters, on each call, so bad encoded text is noticed only by getBinary().
void CppSQLite3Binary::setBinary(const QByteArray &data)
{
    mBuf = data;
    mEncoded = false;
}

void CppSQLite3Binary::setEncoded(const QByteArray &text)
{
    mBuf = text;
    mEncoded = true;
}

QByteArray CppSQLite3Binary::getBinary() const
{
    if (!mEncoded)
        return mBuf;
    QByteArray out;
    if (!decode(mBuf, out))
        Throw(CPPSQLITE_ERROR, kCannotDecode);
    return out;
}

QByteArray CppSQLite3Binary::getEncoded() const
{
    return mEncoded ? mBuf : encode(mBuf);
}
