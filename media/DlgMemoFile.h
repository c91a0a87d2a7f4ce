// The progress panel of memo attachment transfers: uploads of a compose
// window's attachments to the groupware's file API before the memo goes out,
// and downloads of a read window's attachments into a folder. One worker
// thread per panel moves the files; it reports to the panel and the owner by
// queued calls and messages only.
#pragma once

#include "platform/HttpClient.h"
#include "platform/Message.h"

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <atomic>
#include <thread>

class QLabel;

namespace COM_CONTROL {
class CBmpButton;
}

namespace DLG_UI {

// Posted to the owner when an upload run ends, also after a cancel.
inline constexpr UINT UWM_MEMO_UPLOAD_DONE = 1914;
// Control ids of the panel.
inline constexpr int IDC_MEMOFILE_NAME = 1035;
inline constexpr int IDC_MEMOFILE_COUNT = 33203;
inline constexpr int IDC_MEMOFILE_CANCEL = 33172;

// Request building, reply reading and file naming of the attachment API;
// free of windows so that they can be pinned on their bytes.
namespace MemoFileApi {
// The multipart boundary as the web API expects it.
inline constexpr char kBoundary[] = "--------------------123456789";
// The part head before the file's bytes and the tail after them.
QByteArray UploadHead(const QString &fileName);
QByteArray UploadTail();
// "<scheme><web host>/ngw/whisper/api/files" of the signed-in server.
QString FilesUrl();
// The upload of one file (FALSE when it cannot be read).
BOOL BuildUpload(const QString &url, const QString &path, const QString &fileName, const QString &receivers,
                 const QString &accessKey, platform::CHttpRequest &request);
// The download of one attachment into target.
platform::CHttpRequest BuildDownload(const QString &url, const QString &fileKey, const QString &accessKey,
                                     const QString &target);
// The id of a stored file: the reply must be a JSON object whose "result" is
// "success" and whose "id" is a non-empty text; empty otherwise.
QString ParseUploadReply(const QByteArray &reply);
// A name from the network as a plain file name, made safe as every name from
// another user is (ReduceToBaseName); "attachment" when nothing is left.
QString SafeBaseName(const QString &name);
// The path itself when nothing is there, else the first free "name(k).ext"
// (k from 1) in the same folder; empty when none is free.
QString UniqueTargetPath(const QString &path);
} // namespace MemoFileApi

class CDlgMemoFile : public QWidget, public platform::MessageTarget
{
    Q_OBJECT

public:
    enum { STATE_RUNNING = 0, STATE_DONE = 1, STATE_CANCELLED = 7 };

    // owner gets UWM_MEMO_UPLOAD_DONE; the panel is a child of parent.
    CDlgMemoFile(platform::MessageTarget *owner, QWidget *parent);
    ~CDlgMemoFile() override;

    // One upload entry (before Start) or download entry (any time while running).
    void AddUpload(const QString &path, const QString &name, const QString &size, const QString &accessKey);
    // FALSE when the worker has already run out of entries: make a new panel.
    bool AddDownload(const QString &fileKey, const QString &target, const QString &accessKey, const QString &name);
    // Starts the one worker; the queue may grow while a download runs.
    void Start();
    void ShowCount();
    void Cancel();

    int m_nDirection = 1; // 1 upload, 0 download
    QString m_strReceivers;
    QString m_strUrl; // the files API; FilesUrl() unless a caller sets it

    int GetState() const { return m_nState.load(); }
    int GetCurrent() const { return m_nCurrent.load(); }
    int GetProgress() const { return m_nProgress; }
    QString GetCountText() const;
    QString GetNameText() const;
    // Upload results, each id with its own file's name and size.
    QStringList m_arrFileKey;
    QStringList m_arrFileName;
    QStringList m_arrFileSize;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct ENTRY
    {
        QString path, name, size, key, fileKey;
    };
    void UploadThread();
    void DownloadThread();
    bool NextEntry(int index, ENTRY &entry, int &total);
    void Report(int current, int total, const QString &name);
    void ReportProgress(qint64 done, qint64 total);
    void GetHttpFile(const ENTRY &entry);
    void Finish(int state);

    platform::MessageTarget *m_pOwner;
    QLabel *m_stcName;
    QLabel *m_stcCount;
    COM_CONTROL::CBmpButton *m_btnCancel;
    QMutex m_mutex; // the queue, the results
    QList<ENTRY> m_arrQueue;
    std::atomic<int> m_nState{STATE_RUNNING};
    std::atomic<int> m_nCurrent{0};
    std::atomic<bool> m_bCancel{false};
    platform::CHttpCancel m_cancel;
    int m_nProgress = 0; // ten-thousandths, on the user-interface thread
    std::thread m_worker;
};

} // namespace DLG_UI
