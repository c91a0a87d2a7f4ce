// Making and ending the one messenger connection (g_pMessengerSocket) for the
// window that owns it: the owner window when signing in, the guest window in
// guest mode. The server description says TLS and framing.
#pragma once

#include "transport/TcpSocketEx.h"

#include <QString>

// The host part of a "host:port" server name: the messenger port comes from
// the server description, while the web addresses keep the whole text.
QString MessengerHost(const QString &domain);

// Makes the connection with the owner and the owner's trusted list, stores it in
// g_pMessengerSocket and starts connecting to the application data's server and
// messenger port. FALSE when it could not be started; the owner then hears
// UWM_SOCKET_CONNECT_FAILED as for a refused connect.
BOOL OpenMessengerConnection(platform::MessageTarget *owner, COM_SOCKET::CTrustedCertList *trusted, int ssl,
                             int relogin);

// Closes and deletes g_pMessengerSocket, which is null from the first step on.
void CloseMessengerConnection();
