// The socket library's one way into the debug trace, and its one Base64 encoder:
// both stand in until the core's own are linked here, so switching is one place.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

namespace COM_SOCKET::detail {

// Writes one line to the debug trace.
void SocketTrace(const QString &text);

// Also hands every trace line to sink (empty to stop); for tests.
void SetSocketTraceSink(std::function<void(const QString &)> sink);

// Standard Base64 (RFC 4648, "=" padding) of data.
QByteArray Base64Encode(const QByteArray &data);

} // namespace COM_SOCKET::detail
