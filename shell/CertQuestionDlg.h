// The question about a server certificate that did not verify: the server's name,
// the certificate's subject and issuer and its whole SHA-1 fingerprint, which the
// user can select and compare with the one the administrator gives, then yes or
// no. The box takes the size of what it shows, no wider than the window that asks
// (its texts wrap), and stands centred over that window. Any window that connects
// (the owner window, a guest window) asks with it.
#pragma once

#include "controls/DlgMessageBox.h"
#include "transport/AsyncSslSocketLayer.h"

#include <QPointer>

#include <utility>
#include <vector>

class QLabel;

namespace DLG_UI {

// A yes/no message box whose message is laid out in rows and grows the box.
class CDlgCertQuestion : public CDlgMessageBox
{
    Q_OBJECT
public:
    // The result of yes; anything else is no.
    static constexpr int kTrusted = IDOK;

    CDlgCertQuestion(const QString &server, const COM_SOCKET::SSLCERTINFO &info, QWidget *pParent = nullptr);

    BOOL OnInitDialog() override;
    // Enter alone never trusts a certificate: it answers no.
    void accept() override;

    // "AB:CD:..." upper-case, all 20 bytes.
    static QString Fingerprint(const unsigned char *hash);
    // The named parts of a certificate name, most telling first.
    static QString Describe(const COM_SOCKET::SSLCERTCONTACT &contact);
    static QString Caption();
    // Everything the box shows, as lines of text.
    static QString QuestionText(const QString &server, const COM_SOCKET::SSLCERTINFO &info);

    // Asks modally over the parent's window, no wider than it; kTrusted when the
    // user trusts the certificate.
    static int Ask(const QString &server, const COM_SOCKET::SSLCERTINFO &info, QWidget *pParent);

    QLabel *FingerprintLabel() const { return m_pFingerprint; }
    COM_CONTROL::CBmpButton &YesButton() { return m_btnFirst; }
    COM_CONTROL::CBmpButton &NoButton() { return m_btnSecond; }

private:
    QLabel *AddLabel(const QString &text, bool bValue);
    void LayOut();
    // The fingerprint in lines of whole bytes, each no wider than the width.
    QString FingerprintLines(int width) const;

    QString m_strServer;
    COM_SOCKET::SSLCERTINFO m_info;
    QLabel *m_pQuestion = nullptr;
    QLabel *m_pFingerprint = nullptr;
    std::vector<std::pair<QLabel *, QLabel *>> m_arrRows; // key and value
    QPointer<QWidget> m_pAsker;                           // the window the box is fitted to and centred over
};

} // namespace DLG_UI
