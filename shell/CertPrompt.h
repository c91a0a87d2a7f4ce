// The one answer to a server certificate that did not verify, for whichever
// window runs the connection (the owner window, the guest window): the user is
// asked with the certificate's fingerprint, a trusted one is remembered for the
// server, and the answer goes to the connection in force, as the notice names
// none.
#pragma once

#include "transport/TcpSocketEx.h"

class QWidget;

namespace DLG_UI {

enum class CertAnswer {
    Trusted,      // remembered and the held handshake goes on
    Refused,      // the caller ends the connection
    NoConnection, // the connection went while the question was open
};

// Takes pInfo (null gives Refused). The box set with
// CQuillonDlg::SetMessageBoxFunction answers in place of the question window.
CertAnswer AskServerCertificate(COM_SOCKET::SSLCERTINFO *pInfo, QWidget *parent);

// Adds the fingerprints the user accepted for the server to the list, once each.
void LoadAcceptedCertificates(const QString &server, COM_SOCKET::CTrustedCertList &list);

} // namespace DLG_UI
