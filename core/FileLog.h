// The file log: time-stamped entries appended to "<server>_log.txt" in the log
// folder, the file removed once it grows past its limit. Secrets are masked
// before anything is written; any thread may write. An entry costs one append
// to a buffer: a writer thread takes it a moment later (or at once when it is
// full), puts its entries into the file in the order they were made, keeps the
// file open, and looks again at its path from time to time, so that a file
// removed or replaced meanwhile is written anew.
#pragma once

#include "platform/WinTypes.h"

#include <QByteArrayView>
#include <QLatin1StringView>
#include <QString>
#include <QTime>
#include <functional>

class CFileLog
{
public:
    // A file longer than this after an entry is deleted; the next entry starts a new one.
    static constexpr qint64 kMaxFileBytes = 5000000;
    // Written after every entry.
    static constexpr char kEntrySeparator[] = "\n";

    using Clock = std::function<QTime()>;

    // The folder defaults to the documents folder's "Messenger/KestrunMessengerLog",
    // looked up only when an entry is written or a path asked for.
    explicit CFileLog(QString folder = QString());

    static QString DefaultFolder();

    // Local time of the entries; tests give a fixed clock.
    void SetClock(Clock clock);

    // The file log of the application: when the server description's SAVELOG
    // switch is on, appends "[HH:MM:SS]", three blanks and the text to the
    // server's file. Nothing at all happens while the switch is off.
    void WriteLog(const QString &serverName, const QString &text);
    // The same entry for the text between head and tail, without joining them
    // first; utf8, when given, holds the bytes the text was read from, which
    // are written (masked) instead of the text encoded again, to the same bytes.
    void WriteLog(const QString &serverName, QLatin1StringView head, const QString &text, QLatin1StringView tail,
                  QByteArrayView utf8 = {});

    // The server description's own entries: " [HH:MM:SS]" with a leading blank,
    // and the file deleted before writing when it is longer than deleteAbove
    // (taken as unsigned, so a negative limit never deletes). Written at once.
    void WriteServerInfoLog(const QString &serverName, const QString &text, int deleteAbove);

    // Puts the entries still in the buffer into their file now and closes it;
    // the next entry opens its path again. The program's end does the same.
    static void Flush();

    // "<folder>/<server>_log.txt", the server name made safe for a file name.
    QString FilePath(const QString &serverName) const;
    // Path separators, ".." and control characters of the name become "_".
    static QString SafeFileStem(const QString &serverName);

private:
    QString Folder() const;

    QString m_strFolder;
    Clock m_clock;
};
