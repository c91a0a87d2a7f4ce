// A thin wrapper over SQLite 3 for the chat archive, which another program
// writes and this client only reads: a connection, a forward cursor, a
// prepared statement with bound parameters, the SQL-safe binary codec and the
// one exception type every failure throws.
#pragma once

#include <QByteArray>

#include <atomic>
#include <chrono>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

// The wrapper's own result code.
inline constexpr int CPPSQLITE_ERROR = 1000;

class CppSQLite3Exception
{
public:
    // The message is "%s[%d]: %s": the code's name, the code and the detail.
    CppSQLite3Exception(int errorCode, const char *errorMessage);
    virtual ~CppSQLite3Exception() = default;

    int errorCode() const { return mErrorCode; }
    const char *errorMessage() const { return mErrorMessage.c_str(); }
    static const char *errorCodeAsString(int errorCode);

private:
    int mErrorCode;
    std::string mErrorMessage;
};

class CppSQLite3Query
{
public:
    CppSQLite3Query() = default;
    CppSQLite3Query(sqlite3 *db, sqlite3_stmt *vm, bool eof, bool ownVM);
    CppSQLite3Query(CppSQLite3Query &&other) noexcept;
    CppSQLite3Query &operator=(CppSQLite3Query &&other) noexcept;
    CppSQLite3Query(const CppSQLite3Query &) = delete;
    CppSQLite3Query &operator=(const CppSQLite3Query &) = delete;
    // Finalizes an owned statement; never throws.
    virtual ~CppSQLite3Query();

    int numFields() const;
    // The column of the current row as UTF-8 text; null for an SQL NULL.
    const char *fieldValue(int field) const;
    bool fieldIsNull(int field) const;
    bool eof() const;
    void nextRow();
    void finalize();

private:
    void checkVM() const;
    void checkField(int field) const;

    sqlite3 *mDB = nullptr; // not owned
    sqlite3_stmt *mVM = nullptr;
    bool mEof = true;
    int mColumns = 0;
    bool mOwnVM = false;
};

class CppSQLite3Statement
{
public:
    CppSQLite3Statement(sqlite3 *db, sqlite3_stmt *vm);
    CppSQLite3Statement(CppSQLite3Statement &&other) noexcept;
    CppSQLite3Statement(const CppSQLite3Statement &) = delete;
    CppSQLite3Statement &operator=(const CppSQLite3Statement &) = delete;
    virtual ~CppSQLite3Statement();

    // Parameters count from 1, as SQLite's do. The text is copied.
    void bind(int param, const char *value);
    void bind(int param, int value);
    void bindNull(int param);
    // A cursor over the statement, which stays owned by this object.
    CppSQLite3Query execQuery();
    // The number of rows changed; a failure throws, so a count is never an error code.
    int execDML();
    void reset();
    void finalize();

private:
    void checkVM() const;

    sqlite3 *mDB;      // not owned
    sqlite3_stmt *mVM; // owned
};

class CppSQLite3DB
{
public:
    // How long a lock held by the writer is waited for unless set otherwise, ms.
    static constexpr int kDefaultBusyTimeoutMs = 60000;

    CppSQLite3DB() = default;
    CppSQLite3DB(const CppSQLite3DB &) = delete;
    CppSQLite3DB &operator=(const CppSQLite3DB &) = delete;
    virtual ~CppSQLite3DB();

    // Opens an existing file read-only (a missing file is not created); a
    // failure throws SQLite's code and message.
    void open(const char *file);
    void close();
    bool isOpen() const { return mDB != nullptr; }

    CppSQLite3Query execQuery(const char *sql);
    CppSQLite3Statement compileStatement(const char *sql);
    void setBusyTimeout(int milliseconds);
    int busyTimeout() const { return mBusyTimeout; }
    // A reader on a worker thread: once *stop is set, a wait for the writer's
    // lock or a running statement ends at once with an error. Set before open;
    // the flag must outlive the connection.
    void setStopFlag(const std::atomic<bool> *stop) { mStop = stop; }

private:
    static int BusyWait(void *self, int count);
    static int Progress(void *self);
    void checkDB() const;
    sqlite3_stmt *compile(const char *sql);

    sqlite3 *mDB = nullptr;
    int mBusyTimeout = kDefaultBusyTimeoutMs;
    const std::atomic<bool> *mStop = nullptr;
    std::chrono::steady_clock::time_point mBusySince;
};

// Binary data as SQL-safe text (no zero byte, no apostrophe).
class CppSQLite3Binary
{
public:
    // Room the encoded form of that many bytes may take.
    static int allocSize(int length) { return length * 257 / 254 + 3; }

    void setBinary(const QByteArray &data);
    void setEncoded(const QByteArray &text);
    // Throws "Cannot decode binary" for an invalid escape.
    QByteArray getBinary() const;
    QByteArray getEncoded() const;

    static QByteArray encode(const QByteArray &data);
    // False for an invalid escape.
    static bool decode(const QByteArray &text, QByteArray &out);

private:
    QByteArray mBuf;
    bool mEncoded = false;
};
