#include "shell/CertPrompt.h"

#include "controls/DlgMessageBox.h"
#include "core/AcceptedCerts.h"
#include "core/MainData.h"
#include "shell/CertQuestionDlg.h"
#include "shell/QuillonDlg.h"
#include "transport/AsyncSslSocketLayer.h"

#include <algorithm>
#include <memory>

namespace DLG_UI {

CertAnswer AskServerCertificate(COM_SOCKET::SSLCERTINFO *pInfo, QWidget *parent)
{
    if (!pInfo)
        return CertAnswer::Refused;
    std::unique_ptr<COM_SOCKET::SSLCERTINFO> info(pInfo);
    const QString server = g_MainData.m_strDomain;
    // Never trusted silently: whoever sits in the middle would read everything.
    const int answer = CQuillonDlg::HasMessageBoxFunction()
                           ? CQuillonDlg::MessageBox(CDlgCertQuestion::QuestionText(server, *info),
                                                     CDlgCertQuestion::Caption(), CDlgMessageBox::MB_YESNO)
                           : CDlgCertQuestion::Ask(server, *info, parent);
    if (!g_pMessengerSocket)
        return CertAnswer::NoConnection;
    if (answer != CDlgCertQuestion::kTrusted)
        return CertAnswer::Refused;
    AddTrustedCertificate(info->hash);
    // The whole certificate's print lets the same host's web pages on their own port
    // be trusted with this very certificate, and with no other.
    const QByteArray whole(reinterpret_cast<const char *>(info->hash256), sizeof(info->hash256));
    CAcceptedCerts::Accept(server, CDlgCertQuestion::Fingerprint(info->hash), QString::fromLatin1(whole.toHex()));
    g_pMessengerSocket->m_pSslLayer->AcceptPendingCertificate(info->certNotifyId);
    return CertAnswer::Trusted;
}

void LoadAcceptedCertificates(const QString &server, COM_SOCKET::CTrustedCertList &list)
{
    for (const QString &hex : CAcceptedCerts::Get(server)) {
        const QByteArray bytes = QByteArray::fromHex(CAcceptedCerts::Normalise(hex).toLatin1());
        if (bytes.size() != int(sizeof(COM_SOCKET::CERTFINGERPRINT)))
            continue;
        COM_SOCKET::CERTFINGERPRINT print{};
        std::copy(bytes.begin(), bytes.end(), print.begin());
        if (std::find(list.begin(), list.end(), print) == list.end())
            list.push_back(print);
    }
}

} // namespace DLG_UI
