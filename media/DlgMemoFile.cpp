/*
 * Moves a memo's attachments over HTTP, one after another, while a small panel shows the name, the
 * count and a progress bar. The GUI thread queues entries and calls Start, which runs a worker
 * thread that either uploads or downloads until the queue is exhausted or the user cancels. The
 * queue and the lists of upload results are shared under one mutex, and the worker reaches the
 * widgets only through queued calls. The MemoFileApi functions build the requests and hold no
 * state. Direction and receivers must be set before Start, since the worker reads them without the
 * lock.
 */
#include "media/DlgMemoFile.h"

#include "controls/BmpButton.h"
#include "controls/OutsideText.h"
#include "core/AcceptedCerts.h"
#include "core/MainData.h"
#include "core/ResourcePath.h"
#include "core/ServerInfo.h"
#include "media/ReceivedFile.h"
#include "protocol/FileTransInfo.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QUrl>

#include <unistd.h>

namespace DLG_UI {

namespace {

constexpr char kFilesPath[] = "/ngw/whisper/api/files";
constexpr qint64 kMaxReplyBytes = 50000;        // an upload reply is a short JSON text
constexpr qint64 kMaxDownloadBytes = 110000000; // a little above the largest attachment a memo takes
constexpr int kConnectTimeoutMs = 10000;
constexpr int kIdleTimeoutMs = 30000;
constexpr int kProgressScale = 10000; // progress in ten-thousandths
// Panel layout (pixels), as the progress dialog's template gives it.
constexpr QSize kPanelSize(352, 70);
constexpr QRect kNameRect(9, 9, 300, 16);
constexpr QRect kCountRect(290, 34, 50, 18);
constexpr QRect kCancelRect(336, 6, 10, 10); // the cancel mark in the top right corner
constexpr int kBarTop = 35;
constexpr int kBarBottom = 55;
constexpr int kBarLeft = 10;
// Measured from the panel's right edge: at 352 pixels wide the bar ends at x = 282, just left of
// the count label at 290.
constexpr int kBarRightGap = 70;
constexpr QRgb kPanelFill = 0xFFDAEBF8;
constexpr QRgb kFrameColour = 0xFF828282;
constexpr QRgb kBarColour = 0xFFA5A5A5;

// The separator can be given because one header, KESTRUN_USERKEY, is sent with a bare colon and no
// space after it.
QByteArray Header(const char *name, const QString &value, const char *separator = ": ")
{
    return QByteArray(name) + separator + value.toUtf8();
}

} // namespace

namespace MemoFileApi {

// The blank line at the end closes the part's headers, so the file's bytes must follow directly. A
// name such as a"b.txt is sent as a_b.txt.
QByteArray UploadHead(const QString &fileName)
{
    // A quote, CR or LF in the name would end the header early.
    QString name = fileName;
    for (QChar &c : name) {
        if (c == u'"' || c == u'\r' || c == u'\n')
            c = u'_';
    }
    return QByteArray("\r\n--") + kBoundary + "\r\n" + "Content-Disposition: form-data; name=\" userfile\"; filename=\""
           + name.toUtf8() + "\"\r\n" + "Content-Type: application/octet-stream\r\n\r\n";
}

QByteArray UploadTail()
{
    return QByteArray("\r\n--") + kBoundary + "--\r\n";
}

// The three pieces are joined as they are, with no slash added between host and path; the path
// constant brings its own.
QString FilesUrl()
{
    return g_ServerInfo.GetHttpScheme() + g_MainData.GetWebHost() + QLatin1String(kFilesPath);
}

// Returns FALSE when the file cannot be added, and then leaves the caller's request untouched,
// because it is reset only after the body is whole.
BOOL BuildUpload(const QString &url, const QString &path, const QString &fileName, const QString &receivers,
                 const QString &accessKey, platform::CHttpRequest &request)
{
    platform::CHttpBody body;
    const QByteArray head = UploadHead(fileName);
    body.AddBytes(head);
    if (!body.AddFile(path))
        return FALSE;
    body.AddBytes(UploadTail());
    request = platform::CHttpRequest();
    request.m_method = platform::HttpMethod::Post;
    request.m_strUrl = url;
    request.m_bHttp10 = true;
    request.m_bNoCache = true;
    // The length covers head, file and tail together. It has to be read here, before the body is
    // moved into the request below.
    request.m_arrHeaders = {Header("Content-Length", QString::number(body.Size())),
                            QByteArray("Content-Type: multipart/form-data; boundary=") + kBoundary,
                            Header("KESTRUN_USERKEY", receivers, ":"),
                            Header("Authorization", QStringLiteral("Token api_key='") + accessKey + u'\'')};
    request.m_body = std::move(body);
    request.m_nConnectTimeoutMs = kConnectTimeoutMs;
    request.m_nIdleTimeoutMs = kIdleTimeoutMs;
    request.m_nMaxResponseBytes = kMaxReplyBytes;
    return TRUE;
}

platform::CHttpRequest BuildDownload(const QString &url, const QString &fileKey, const QString &accessKey,
                                     const QString &target)
{
    platform::CHttpRequest request;
    // The key is percent-encoded so that it stays one path segment: a/b becomes a%2Fb. The header
    // below carries the same key unencoded.
    request.m_strUrl = url + u'/' + QString::fromLatin1(QUrl::toPercentEncoding(fileKey));
    request.m_bHttp10 = true;
    request.m_bNoCache = true;
    request.m_arrHeaders = {QByteArray("Content-Type: Content-Type: xml"), Header("KESTRUN_FILEKEY", fileKey),
                            Header("Authorization", QStringLiteral("Token api_key='") + accessKey + u'\'')};
    request.m_strOutputFile = target;
    request.m_nConnectTimeoutMs = kConnectTimeoutMs;
    request.m_nIdleTimeoutMs = kIdleTimeoutMs;
    request.m_nMaxResponseBytes = kMaxDownloadBytes;
    return request;
}

// Tries the numbers from 0 up to and including kMaxReceivedNameNumber and returns the first path
// that does not exist yet. When all are taken the result is empty, which a caller has to check
// for.
QString UniqueTargetPath(const QString &path)
{
    // The number goes before the file name's own extension, never into the folder.
    for (int k = 0; k <= kMaxReceivedNameNumber; ++k) {
        const QString candidate = ReceivedFile::CandidatePath(path, k);
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
    return {};
}

} // namespace MemoFileApi

CDlgMemoFile::CDlgMemoFile(platform::MessageTarget *owner, QWidget *parent)
    : QWidget(parent), m_pOwner(owner), m_stcName(new QLabel(this)), m_stcCount(new QLabel(this)),
      m_btnCancel(new COM_CONTROL::CBmpButton(this, IDC_MEMOFILE_CANCEL))
{
    resize(kPanelSize);
    m_stcName->setGeometry(kNameRect);
    m_stcName->setTextFormat(Qt::PlainText); // a file name the sender chose
    m_stcCount->setGeometry(kCountRect);
    m_stcName->setObjectName(QString::number(IDC_MEMOFILE_NAME));
    m_stcCount->setObjectName(QString::number(IDC_MEMOFILE_COUNT));
    m_btnCancel->setObjectName(QString::number(IDC_MEMOFILE_CANCEL));
    const COM_CONTROL::CGetResourcePath paths;
    m_btnCancel->SetImages(paths.GetImagePath(kMemoCategory, QStringLiteral("whisper-cancel.png")),
                           paths.GetImagePath(kMemoCategory, QStringLiteral("whisper-cancel-1.png")),
                           paths.GetImagePath(kMemoCategory, QStringLiteral("whisper-cancel-2.png")), QString());
    m_btnCancel->setGeometry(kCancelRect);
    m_btnCancel->ShowImage(COM_CONTROL::CBmpButton::BMP_NORMAL);
    connect(m_btnCancel, &QAbstractButton::clicked, this, &CDlgMemoFile::Cancel);
    // Resolved once at construction, so the worker uses this copy and does not read the global
    // settings itself.
    m_strUrl = MemoFileApi::FilesUrl();
}

// The worker uses this object directly, so it must have ended before any member goes. The flag
// stops the loop and the cancel object ends the transfer in progress; both come before the join,
// which would otherwise wait for the whole file. Queued calls still pending are dropped by Qt
// along with the object.
CDlgMemoFile::~CDlgMemoFile()
{
    m_bCancel = true;
    m_cancel.Cancel();
    if (m_worker.joinable())
        m_worker.join();
}

void CDlgMemoFile::AddUpload(const QString &path, const QString &name, const QString &size, const QString &accessKey)
{
    QMutexLocker lock(&m_mutex);
    m_arrQueue.append({path, name, size, accessKey, QString()});
}

// False means the worker has already found the queue at its end, or was stopped, and would not
// pick the entry up; the caller then needs another panel. The state is tested under the same lock
// with which NextEntry ends the run, so no entry slips in between.
bool CDlgMemoFile::AddDownload(const QString &fileKey, const QString &target, const QString &accessKey,
                               const QString &name)
{
    QMutexLocker lock(&m_mutex);
    if (m_nState != STATE_RUNNING)
        return false;
    // For a download the path field holds the target to write, and the size stays empty.
    m_arrQueue.append({target, name, QString(), accessKey, fileKey});
    return true;
}

// A panel runs once. A finished thread stays joinable until it is joined, so a second call does
// nothing even after the work is done.
void CDlgMemoFile::Start()
{
    if (m_worker.joinable())
        return;
    m_worker = std::thread([this] { m_nDirection == 1 ? UploadThread() : DownloadThread(); });
}

// Lets the count follow entries added during a run: with the second file in progress and a third
// just queued it shows 2/3. It sets the label directly, so it belongs on the GUI thread.
void CDlgMemoFile::ShowCount()
{
    QMutexLocker lock(&m_mutex);
    m_stcCount->setText(QStringLiteral("%1/%2").arg(m_nCurrent.load()).arg(m_arrQueue.size()));
}

// Does not wait for the worker: the panel disappears at once, while the final state is set later,
// when the running request has returned.
void CDlgMemoFile::Cancel()
{
    m_bCancel = true;
    m_cancel.Cancel();
    hide();
}

QString CDlgMemoFile::GetCountText() const
{
    return m_stcCount->text();
}

QString CDlgMemoFile::GetNameText() const
{
    return m_stcName->text();
}

// Copies the entry out, so the worker holds no reference into a list that may grow meanwhile. The
// total is read afresh on each call, which lets entries added during the run be counted and
// processed.
bool CDlgMemoFile::NextEntry(int index, ENTRY &entry, int &total)
{
    QMutexLocker lock(&m_mutex);
    total = int(m_arrQueue.size());
    if (index >= total) {
        // Decided under the lock: an entry added later goes to a new panel.
        if (m_nState == STATE_RUNNING)
            m_nState = m_bCancel ? STATE_CANCELLED : STATE_DONE;
        return false;
    }
    entry = m_arrQueue.at(index);
    return true;
}

// Called on the worker; the widgets are changed later on the GUI thread. The bar goes back to zero
// for the new file, and a null name leaves the name label as it is.
void CDlgMemoFile::Report(int current, int total, const QString &name)
{
    QPointer<CDlgMemoFile> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, current, total, name] {
            if (!self)
                return;
            self->m_nProgress = 0;
            self->m_stcCount->setText(QStringLiteral("%1/%2").arg(current).arg(total));
            if (!name.isNull())
                self->m_stcName->setText(COM_CONTROL::ShowableText(name, self->m_stcName->width()));
            self->update();
        },
        Qt::QueuedConnection);
}

void CDlgMemoFile::ReportProgress(qint64 done, qint64 total)
{
    // An unknown or empty size shows no progress rather than dividing by it.
    if (total <= 0)
        return;
    // Multiplied before dividing, in 64 bits: 55,000,000 of 110,000,000 bytes gives 5000, whereas
    // the product, 550,000,000,000, would not fit an int. The minimum keeps the bar within its
    // frame if more arrives than was announced.
    const int pos = int(qMin<qint64>(kProgressScale, done * kProgressScale / total));
    QMetaObject::invokeMethod(
        this,
        [this, pos] {
            m_nProgress = pos;
            update();
        },
        Qt::QueuedConnection);
}

// The state is stored before the message is posted, so an owner that handles the message already
// sees the final value. Only uploads notify the owner.
void CDlgMemoFile::Finish(int state)
{
    m_nState = state;
    if (m_nDirection == 1 && m_pOwner)
        platform::PostMessage(m_pOwner, UWM_MEMO_UPLOAD_DONE);
    QMetaObject::invokeMethod(
        this, [this] { hide(); }, Qt::QueuedConnection);
}

void CDlgMemoFile::UploadThread()
{
    ENTRY entry;
    int total = 0;
    NextEntry(0, entry, total);
    // Shows the count before the first file is opened; the null name leaves the label alone.
    Report(1, total, QString());
    for (int i = 0; NextEntry(i, entry, total); ++i) {
        m_nCurrent = i + 1;
        Report(i + 1, total, entry.name);
        const QFileInfo info(entry.path);
        platform::CHttpRequest request;
        // A file that is missing or cannot be read is skipped, and the loop goes on with the next.
        if (info.isFile()
            && MemoFileApi::BuildUpload(m_strUrl, entry.path, info.fileName(), m_strReceivers, entry.key, request)) {
            request.m_pCancel = &m_cancel;
            request.m_fnProgress = [this](const platform::CHttpProgress &p) {
                ReportProgress(p.m_nSent, p.m_nSendTotal);
            };
            const platform::CHttpResponse response = CAcceptedCerts::Perform(request);
            const QString id = response.IsSuccess() ? MemoFileApi::ParseUploadReply(response.m_body) : QString();
            if (!id.isEmpty()) {
                // The three lists grow together, so one index names the same file in each. They
                // hold successes only: if the second of three uploads fails, the third is found at
                // index 1, not 2.
                QMutexLocker lock(&m_mutex);
                m_arrFileKey.append(id);
                m_arrFileName.append(entry.name);
                m_arrFileSize.append(entry.size);
            }
        }
        if (m_bCancel)
            return Finish(STATE_CANCELLED);
    }
    Finish(STATE_DONE);
}

void CDlgMemoFile::GetHttpFile(const ENTRY &entry)
{
    // The bytes wait under a partial name, reserved at once so that two
    // entries of one name never share a file; the attachment takes its name
    // only when whole, so that no cut file ever stands under it.
    QString target;
    // The name reserved may differ from the one asked for, so everything below works from target
    // and not from entry.path. The descriptor is closed at once because the request writes to the
    // file by its path.
    const int fd = ReceivedFile::CreateFreePartial(entry.path, target);
    if (fd < 0)
        return;
    ::close(fd);
    const QString partial = ReceivedFile::PartialPath(target);
    platform::CHttpRequest request = MemoFileApi::BuildDownload(m_strUrl, entry.fileKey, entry.key, partial);
    request.m_pCancel = &m_cancel;
    request.m_fnProgress = [this](const platform::CHttpProgress &p) {
        ReportProgress(p.m_nReceived, p.m_nReceiveTotal);
    };
    const platform::CHttpResponse response = CAcceptedCerts::Perform(request);
    // An error page, a cut body or a cancelled download is not the attachment.
    if (!response.IsSuccess() || ReceivedFile::PromotePartial(partial, target).isEmpty())
        QFile::remove(partial);
}

void CDlgMemoFile::DownloadThread()
{
    ENTRY entry;
    int total = 0;
    for (int i = 0; NextEntry(i, entry, total); ++i) {
        m_nCurrent = i + 1;
        Report(i + 1, total, entry.name);
        GetHttpFile(entry);
        // Tested after GetHttpFile, which has by then removed the partial file of a cancelled
        // download.
        if (m_bCancel)
            return Finish(STATE_CANCELLED);
    }
    Finish(STATE_DONE);
}

void CDlgMemoFile::paintEvent(QPaintEvent *)
{
    QPainter dc(this);
    dc.fillRect(rect(), QColor::fromRgba(kPanelFill));
    dc.setPen(QColor::fromRgba(kFrameColour));
    // An outline drawn with a one-pixel pen reaches one pixel past the rectangle's size, so
    // without the adjustment the right and bottom edges would fall outside the panel.
    dc.drawRect(rect().adjusted(0, 0, -1, -1));
    const QRect bar(QPoint(kBarLeft, kBarTop), QPoint(width() - kBarRightGap, kBarBottom));
    dc.fillRect(bar, Qt::white);
    dc.drawRect(bar);
    // The fill starts one pixel inside the frame. At a width of 352 the bar is 273 pixels wide, so
    // a progress of 5000 fills 272 * 5000 / 10000 = 136 pixels.
    dc.fillRect(
        QRect(bar.left() + 1, bar.top() + 1, (bar.width() - 1) * m_nProgress / kProgressScale, bar.height() - 1),
        QColor::fromRgba(kBarColour));
}

} // namespace DLG_UI
