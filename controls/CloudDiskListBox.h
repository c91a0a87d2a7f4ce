// The cloud-disk list of the chat window's popup: signs in to the groupware's
// cloud-disk service, lists the top folder and, on a double click, the row's
// folder with a "..." row back to the top. The exchanges run on a worker
// over verified HTTPS; the list is filled on the user-interface thread.
#pragma once

#include "platform/HttpClient.h"

#include <QList>
#include <QListWidget>
#include <QString>
#include <memory>

namespace COM_CONTROL {

// One row of a listing.
struct LISTFILE
{
    QString strMD5;
    QString strName;
    QString strText; // the element's own text
    QString strKey;
    QString strSpare[5];
    qint64 nSize = -1; // -1 for a folder
};

// The request documents and the reading of the replies.
QString BuildCloudLoginXml(const QString &userId, const QString &password, const QString &pcName);
QString BuildCloudListXml(const QString &session, const QString &dirKey);
// RESULT of the reply's first child: the session, "-1" when refused; empty for an unreadable reply.
QString ParseCloudLogin(const QString &reply);
QList<LISTFILE> ParseCloudList(const QString &reply);
// One exchange with the service: the document posted as UTF-8.
platform::CHttpRequest MakeCloudRequest(const QString &url, const QString &document);

class CCloudDiskListBox : public QListWidget
{
    Q_OBJECT

public:
    enum { IDC_LIST = 3002 };
    static constexpr char kDotsRow[] = "...";

    // Starts the sign-in and the top listing of the signed-in server's service.
    explicit CCloudDiskListBox(QWidget *parent = nullptr);
    ~CCloudDiskListBox() override;

    // "https://" + server + "/cgi-bin/cloudXml.cgi".
    static QString ServiceUrl(const QString &server);
    // Lists the folder of the row (the "..." row leads to the top).
    void OnDblClick(int row);
    const LISTFILE *RowFile(int row) const;
    // TRUE when the last sign-in gave a session.
    BOOL IsSignedIn() const { return m_bSignedIn; }
    // Exchanges started and not yet shown.
    int PendingLoads() const { return m_nPending; }

private:
    void Load(const QString &dirKey, bool login);
    void ShowRows(const QString &dirKey, const QList<LISTFILE> &rows);

    QString m_strUrl;
    QString m_strUserId;
    QString m_strPassword;
    std::shared_ptr<QString> m_pSession; // shared with the workers
    QList<LISTFILE> m_arrRows;           // parallel to the rows
    BOOL m_bSignedIn = FALSE;
    int m_nPending = 0;
    int m_nGeneration = 0; // a later listing wins over an older one still running
};

} // namespace COM_CONTROL
