// The memo compose window: recipients as chips, the body editor and up to
// five attachments, uploaded to the groupware's file API before the memo goes
// out as ALARM MEMOSENDDATA. It never drops unsent text silently.
#pragma once

#include "controls/QevDialog.h"
#include "core/MemoWindowHost.h"

#include <QSet>
#include <memory>

class QLabel;
class QListWidget;
class QMimeData;

namespace COM_CONTROL {
class CBmpButton;
class CQHtmlEdit;
class CUserHair;
} // namespace COM_CONTROL

namespace DLG_UI {

class CDlgMemoFile;

class CDlgWisperWrite : public CQevDialog, public IMemoWriteWindow
{
    Q_OBJECT

public:
    enum { IDD = 148 };
    enum { IDC_SEND = 33146, IDC_CANCEL = 1028, IDC_ATTACH = 33130, IDC_LIST = 1026, IDC_EDITOR = 789 };
    enum { TIMER_QUOTE = 100 };
    // Attachments a memo takes and the largest one.
    static constexpr int kMaxAttachments = 5;
    static constexpr qint64 kMaxAttachmentBytes = 102400000;

    struct MEMOATTACH
    {
        QString strFileName;
        QString strFileSize;
        QString strFilePath;
        quint64 nFileSize = 0;
        QString strAccessKey;
    };

    // Listed in the application data; the creator sets m_strQuoteHtml, adds
    // recipients and shows it.
    explicit CDlgWisperWrite(QWidget *parent = nullptr);
    ~CDlgWisperWrite() override;

    // IMemoWriteWindow
    QString GetClientKey() const override { return m_strClientKey; }
    void DestroyWindow() override;
    void AddRecipient(const QString &name, TreeCtrlItem *user) override;
    void ShowWindow(int nCmdShow) override;
    QString GetIdentity() const override { return m_strIdentity; }
    BOOL AddAttachment(const QString &accessKey, const QString &path) override;

    BOOL OnInitDialog() override;
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnTimer(UINT_PTR id) override;

    // Asks the server for an access key for the file (kind 23).
    void RequestAttachmentKey(const QString &path);
    void OnSend();
    // Asks before dropping a non-empty memo; destroys the window otherwise.
    void OnCancel();
    void OnAddFile();
    // Receivers' keys, the last chip's first, each followed by ",".
    QString GetReceivers() const;
    QString GetBodyText() const;
    void DeleteSelectedAttachments();
    // A drop: the dragged people become recipients, dropped files attachments.
    void DropData(const QMimeData &data);

    COM_CONTROL::CUserHair *Recipients() const { return m_wndRecipients; }
    COM_CONTROL::CQHtmlEdit *Editor() const { return m_pEditor; }
    QListWidget *AttachmentList() const { return m_listAttach; }
    CDlgMemoFile *Upload() const { return m_pUpload.get(); }
    const QList<MEMOATTACH> &Attachments() const { return m_arrAttach; }

    QString m_strQuoteHtml;

public slots:
    void reject() override;

protected:
    void OnPaint(QPainter &dc) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void OnActivate(UINT nState, QWidget *pWndOther, BOOL bMinimized) override;

private:
    void RecalcLayout();
    void SendMemo();
    void InsertQuote();

    COM_CONTROL::CUserHair *m_wndRecipients = nullptr;
    COM_CONTROL::CQHtmlEdit *m_pEditor = nullptr;
    COM_CONTROL::CBmpButton *m_btnSend = nullptr;
    COM_CONTROL::CBmpButton *m_btnCancelMemo = nullptr;
    COM_CONTROL::CBmpButton *m_btnAttach = nullptr;
    QLabel *m_stcRecipients = nullptr;
    QLabel *m_stcAttach = nullptr;
    QListWidget *m_listAttach = nullptr;
    std::unique_ptr<CDlgMemoFile> m_pUpload;
    QList<MEMOATTACH> m_arrAttach; // parallel to the list's rows
    QSet<QString> m_setRequested;  // paths sent in kind-23 requests, not yet answered
    QString m_strClientKey;
    QString m_strIdentity;
    bool m_bDestroyed = false;
};

// Makes the compose windows the main panel asks for: app/ installs one at start-up.
class CMemoWriteFactory : public IMemoWriteFactory
{
public:
    IMemoWriteWindow *CreateMemoWrite() override;
};
void InstallMemoWriteFactory();

// Keeps a memo window above others when the TOPWINDOWS setting says so (also
// once it changed while the window was open); a visible window stays shown.
void ApplyTopWindows(QWidget *window);

} // namespace DLG_UI
