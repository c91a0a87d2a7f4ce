// The socket library's one way into the debug trace and the file log, its masking
// of secrets in logged documents, and its one Base64 encoder: they stand in until
// the core's own are linked here, so switching is one place.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

namespace COM_SOCKET::detail {

// Writes one line to the debug trace.
void SocketTrace(const QString &text);

// Also hands every trace line to sink (empty to stop); for tests.
void SetSocketTraceSink(std::function<void(const QString &)> sink);

// Writes one entry to the file log; nothing until a writer is installed.
void SocketFileLog(const QString &text);
void SetSocketFileLogWriter(std::function<void(const QString &)> writer);

// The document with the values of secret attributes (passwords, keys, card
// answers) replaced, as every logged copy of a document must be.
QString MaskSecrets(const QString &document);

// Standard Base64 (RFC 4648, "=" padding) of data.
QByteArray Base64Encode(const QByteArray &data);

} // namespace COM_SOCKET::detail
