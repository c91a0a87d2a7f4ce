// The socket library's one way into the debug trace and the file log, and its one
// Base64 encoder, with sinks the tests listen on.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

namespace COM_SOCKET::detail {

// Writes one line to the debug trace.
void SocketTrace(const QString &text);

// Also hands every trace line to sink (empty to stop); for tests.
void SetSocketTraceSink(std::function<void(const QString &)> sink);

// True when SocketTrace would write or hand the line on: texts built for every
// received burst or frame are built only then.
bool IsSocketTraceOn();

// Writes one entry to the file log of the application data (which writes only
// while the server description switches the log on, and masks secrets).
void SocketFileLog(const QString &text);

// True when SocketFileLog would write or hand the entry on: callers build entries
// of every received burst only then.
bool IsSocketFileLogOn();

// Also hands every file-log entry to sink (empty to stop); for tests.
void SetSocketFileLogSink(std::function<void(const QString &)> sink);

// Base64 of data as the proxy credentials use it (the encoder may break long lines).
QByteArray Base64Encode(const QByteArray &data);

} // namespace COM_SOCKET::detail
