#include "shell/DumpUpload.h"

#include "core/AcceptedCerts.h"
#include "core/DebugTrace.h"
#include "core/MainData.h"
#include "core/ServerInfo.h"
#include "platform/KnownFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThreadPool>
#include <QUrl>

#include <atomic>

namespace {

constexpr char kDumpFolder[] = "/Messenger/dump";
constexpr char kUploadPath[] = "/winapp/dumpupload.php";
constexpr char kUploadMark[] = "uhy01"; // the QEV_EXE value the server knows dumps by
constexpr int kAnswerBytes = 2023;      // of the server's answer kept
constexpr int kConnectTimeoutMs = 10000;
constexpr int kIdleTimeoutMs = 30000; // a dump upload that moves no byte for this long fails

std::atomic<int> g_nFinishedUploads{0};
// Set while an upload runs: a second sign-in close behind the first would send the same dumps again.
std::atomic<bool> g_bUploadRunning{false};

QByteArray Encode(const QString &text)
{
    return QUrl::toPercentEncoding(text);
}

} // namespace

namespace COM_CONTROL {

bool CDlgProgress::Send(FILEITEM &item)
{
    platform::CHttpRequest request;
    request.m_method = platform::HttpMethod::Post;
    request.m_strUrl = item.m_strUrl;
    request.m_bHttp10 = true;
    request.m_bNoCache = true;
    // A followed redirect would repeat the upload as a GET without the file, and its
    // 2xx would count as sent: a redirected upload is a failure and the dump stays.
    request.m_bFollowRedirects = false;
    request.m_nConnectTimeoutMs = kConnectTimeoutMs;
    request.m_nIdleTimeoutMs = kIdleTimeoutMs;
    if (!request.m_body.AddFile(item.m_strFilePath)) {
        item.m_nState = kOpenFailed;
        return false;
    }
    item.m_nSize = quint64(request.m_body.Size());
    item.m_nState = kSending;
    // The doubled type is what the server has always been sent.
    request.m_arrHeaders = {
        QByteArray("Content-Type: Content-Type: application/octet-stream"),
        "Content-Length: " + QByteArray::number(item.m_nSize),
        "QEV_EXE: " + item.m_strHeader.toUtf8(),
    };
    const platform::CHttpResponse response = CAcceptedCerts::Perform(request);
    m_strAnswer = QString::fromUtf8(response.m_body.left(kAnswerBytes));
    if (!response.IsSuccess()) {
        DebugTrace(QStringLiteral("[UploadCrashDumps] %1: %2").arg(item.m_strFileName, response.m_strError));
        item.m_nState = kFailed;
        return false;
    }
    item.m_nState = kSent;
    return true;
}

int CDlgProgress::Run()
{
    if (m_items.empty())
        return kNothing;
    for (FILEITEM &item : m_items) {
        if (!Send(item))
            return kStopped;
    }
    return kAllSent;
}

} // namespace COM_CONTROL

QString GetDumpFolder()
{
    return platform::GetDocumentsFolder() + QLatin1String(kDumpFolder);
}

int GetFinishedDumpUploads()
{
    return g_nFinishedUploads.load();
}

int UploadCrashDumps(std::function<void(int result)> done)
{
    using COM_CONTROL::CDlgProgress;
    if (g_bUploadRunning.exchange(true)) {
        DebugTrace(QStringLiteral("[UploadCrashDumps] an upload is still running"));
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [done] {
                if (done)
                    done(CDlgProgress::kNothing);
            },
            Qt::QueuedConnection);
        return 1;
    }
    const QDir folder(GetDumpFolder());
    auto progress = std::make_shared<CDlgProgress>();
    const QString base = g_ServerInfo.GetHttpScheme() + g_MainData.m_strDomain + QLatin1String(kUploadPath);
    const QUrl check(base);
    for (const QFileInfo &file : folder.entryInfoList({QStringLiteral("*.dmp")}, QDir::Files, QDir::Name)) {
        COM_CONTROL::FILEITEM item;
        item.m_strFilePath = file.filePath();
        item.m_strFileName = file.fileName();
        item.m_strUrl = base + QStringLiteral("?filename=")
                        + QString::fromLatin1(Encode(g_MainData.m_strUserId) + '_' + Encode(file.fileName()));
        item.m_strHeader = QLatin1String(kUploadMark);
        progress->Add(std::move(item));
    }
    // A server name that would change the address's path sends nothing anywhere.
    const bool sendable = check.isValid() && !check.host().isEmpty() && check.path() == QLatin1String(kUploadPath);
    const auto finish = [done](int result) {
        g_bUploadRunning.store(false);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [done, result] {
                DebugTrace(QStringLiteral("[UploadCrashDumps] result %1").arg(result));
                ++g_nFinishedUploads;
                if (done)
                    done(result);
            },
            Qt::QueuedConnection);
    };
    if (progress->Items().empty() || !sendable) {
        finish(progress->Items().empty() ? CDlgProgress::kNothing : CDlgProgress::kStopped);
        return 1;
    }
    QThreadPool::globalInstance()->start([progress, finish] {
        const int result = progress->Run();
        // Only what the server took goes; the rest waits for the next sign-in.
        for (const COM_CONTROL::FILEITEM &item : progress->Items()) {
            if (item.m_nState == CDlgProgress::kSent)
                QFile::remove(item.m_strFilePath);
        }
        finish(result);
    });
    return 1;
}
