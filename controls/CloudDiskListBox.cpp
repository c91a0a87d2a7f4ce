/*
 * Signs in to a web service, asks it for folder listings and shows them as list rows. Load does
 * each round on a pool thread: it builds the XML request, posts it through Exchange and parses the
 * reply, then queues the result back to the user-interface thread, where ShowRows fills the list.
 * A double click starts the next Load with the key of the row. The widget's members are touched on
 * the user-interface thread only; the worker gets copies.
 */
#include "controls/CloudDiskListBox.h"

#include "controls/OutsideItemDelegate.h"
#include "core/AcceptedCerts.h"
#include "core/DebugTrace.h"
#include "core/MainData.h"
#include "core/Markup.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

namespace COM_CONTROL {

namespace {

constexpr char kServicePath[] = "/cgi-bin/cloudXml.cgi";
constexpr char kClientName[] = "SYNC_WIN_MESSAGE";
constexpr int kConnectTimeoutMs = 10000;
constexpr int kTotalTimeoutMs = 30000;
constexpr qint64 kMaxReplyBytes = 5000000; // the most of a reply that is read

struct CLoadResult
{
    bool login = false;
    QString session;
    QList<LISTFILE> rows;
};

QString Exchange(const QString &url, const QString &document)
{
    // A failed exchange is logged and returned as an empty string, which the parsers turn into an
    // empty session or an empty list, so callers need no separate error path.
    const platform::CHttpResponse response = CAcceptedCerts::Perform(MakeCloudRequest(url, document));
    if (!response.IsSuccess()) {
        DebugTrace(QStringLiteral("[CloudDisk] exchange failed: ") + response.m_strError);
        return {};
    }
    return QString::fromUtf8(response.m_body);
}

// Into the reply's root and onto its first child element.
bool FirstChild(COM_TXT::CMarkup &xml, const QString &reply)
{
    return !reply.isEmpty() && xml.SetDocument(reply) && xml.FindElement() && xml.IntoElement() && xml.FindElement();
}

} // namespace

QString BuildCloudLoginXml(const QString &userId, const QString &password, const QString &pcName)
{
    COM_TXT::CMarkup xml;
    xml.AddElement("XML");
    xml.IntoElement();
    xml.AddElement("LOGIN");
    xml.SetAttribute("ID", userId);
    xml.SetAttribute("PASSWORD", password);
    xml.SetAttribute("PCNAME", pcName);
    xml.SetAttribute("CLIENT", kClientName);
    return xml.GetDocument();
}

QString BuildCloudListXml(const QString &session, const QString &dirKey)
{
    COM_TXT::CMarkup xml;
    xml.AddElement("XML");
    xml.IntoElement();
    xml.AddElement("LIST");
    xml.SetAttribute("SESSION", session);
    xml.IntoElement();
    xml.AddElement("DIRKEY", dirKey);
    return xml.GetDocument();
}

QString ParseCloudLogin(const QString &reply)
{
    COM_TXT::CMarkup xml;
    return FirstChild(xml, reply) ? xml.GetAttribute("RESULT") : QString();
}

QList<LISTFILE> ParseCloudList(const QString &reply)
{
    // FirstChild stops on the reply's first child; the rows are the elements inside that one. An
    // unreadable reply gives no rows.
    QList<LISTFILE> rows;
    COM_TXT::CMarkup xml;
    if (!FirstChild(xml, reply) || !xml.IntoElement())
        return rows;
    while (xml.FindElement()) {
        LISTFILE row;
        const QString tag = xml.GetTagName();
        if (tag == u"DIR" || tag == u"FILE") {
            row.strMD5 = xml.GetAttribute("MD5");
            row.strName = xml.GetAttribute("NAME");
            row.strText = xml.GetElementData();
            row.strKey = xml.GetAttribute("KEY");
            // A folder gets -1, so an empty file (0) stays distinct from it. An element that is
            // neither DIR nor FILE is still appended, as a row with default fields.
            row.nSize = tag == u"FILE" ? xml.GetAttribute("SIZE").toLongLong() : -1;
        }
        rows.append(row);
    }
    return rows;
}

platform::CHttpRequest MakeCloudRequest(const QString &url, const QString &document)
{
    platform::CHttpRequest request;
    request.m_method = platform::HttpMethod::Post;
    request.m_strUrl = url;
    request.m_bHttp10 = true;
    request.m_bNoCache = true;
    // Encoded first because Content-Length counts bytes, not characters: "é" is one character but
    // two bytes in UTF-8.
    const QByteArray body = document.toUtf8();
    request.m_arrHeaders = {QByteArray("Content-Length: ") + QByteArray::number(body.size()),
                            QByteArray("Content-Type: Content-Type: xml")};
    request.m_body.AddBytes(body);
    request.m_nConnectTimeoutMs = kConnectTimeoutMs;
    request.m_nTotalTimeoutMs = kTotalTimeoutMs;
    request.m_nMaxResponseBytes = kMaxReplyBytes;
    return request;
}

CCloudDiskListBox::CCloudDiskListBox(QWidget *parent)
    : QListWidget(parent), m_strUrl(ServiceUrl(g_MainData.m_strDomain)), m_strUserId(g_MainData.m_strUserId),
      m_strPassword(g_MainData.m_strPassword), m_pSession(std::make_shared<QString>())
{
    setObjectName(QString::number(IDC_LIST));
    // Rows must stay in insertion order, because RowFile uses the row number as the index into
    // m_arrRows.
    setSortingEnabled(false);
    setItemDelegate(new COutsideItemDelegate(this)); // the service's file names
    connect(this, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem *item) { OnDblClick(row(item)); });
    Load(QString(), true);
}

CCloudDiskListBox::~CCloudDiskListBox() = default;

QString CCloudDiskListBox::ServiceUrl(const QString &server)
{
    return QStringLiteral("https://") + server + QLatin1String(kServicePath);
}

const LISTFILE *CCloudDiskListBox::RowFile(int row) const
{
    return row >= 0 && row < m_arrRows.size() ? &m_arrRows[row] : nullptr;
}

void CCloudDiskListBox::Load(const QString &dirKey, bool login)
{
    // Each load takes the next number, and its result is shown only while that number is still the
    // latest. If load 2 starts while load 1 is running, the rows of load 1 are dropped whenever
    // they arrive.
    const int generation = ++m_nGeneration;
    ++m_nPending;
    QPointer<CCloudDiskListBox> self(this);
    const QString url = m_strUrl;
    const QString userId = m_strUserId;
    // The password is copied only for a sign-in; a plain listing relies on the session.
    const QString password = login ? m_strPassword : QString();
    const QString session = *m_pSession;
    QThreadPool::globalInstance()->start([=] {
        CLoadResult result;
        result.login = login;
        result.session = session;
        if (login)
            result.session = ParseCloudLogin(Exchange(url, BuildCloudLoginXml(userId, password, QString())));
        result.rows = ParseCloudList(Exchange(url, BuildCloudListXml(result.session, dirKey)));
        QMetaObject::invokeMethod(
            qApp,
            [self, generation, dirKey, result] {
                // The list may have been destroyed while the exchange ran. The check is made here,
                // on the thread that owns the widget, and not on the worker.
                if (!self)
                    return;
                // Counted down and the session stored even when a later load has replaced this
                // one; only the rows depend on the generation.
                --self->m_nPending;
                if (result.login) {
                    *self->m_pSession = result.session;
                    self->m_bSignedIn = !result.session.isEmpty() && result.session != u"-1";
                }
                if (generation == self->m_nGeneration)
                    self->ShowRows(dirKey, result.rows);
            },
            Qt::QueuedConnection);
    });
}

void CCloudDiskListBox::ShowRows(const QString &dirKey, const QList<LISTFILE> &rows)
{
    // The widget and m_arrRows are emptied and filled in step, so that index n means the same row
    // in both. After a failed load below the top, only the "..." row remains.
    clear();
    m_arrRows.clear();
    qsizetype from = 0;
    if (!dirKey.isEmpty()) {
        // Below the top the service names the folder itself first; "..." leads back.
        LISTFILE dots;
        dots.strName = QLatin1String(kDotsRow);
        m_arrRows.append(dots);
        addItem(dots.strName);
        // Skips the folder's own entry: of the replies A, B, C the list shows "...", B, C.
        from = 1;
    }
    for (qsizetype i = from; i < rows.size(); ++i) {
        m_arrRows.append(rows[i]);
        addItem(rows[i].strName);
    }
}

void CCloudDiskListBox::OnDblClick(int row)
{
    const LISTFILE *file = RowFile(row);
    if (!file)
        return;
    // The "..." row has an empty key, which asks for the top folder. The row data stays valid
    // during the call, since ShowRows replaces it only later, from the queued result.
    Load(file->strKey, false);
}

} // namespace COM_CONTROL
