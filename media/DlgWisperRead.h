// The memo read window: one received memo with its sender, time, receivers,
// body and attachments. It raises a notice and flashes, sends one read
// receipt when it is closed or answered, opens the compose window for a reply
// and downloads attachments into a chosen folder or where they were dragged.
#pragma once

#include "controls/QevDialog.h"
#include "core/MemoWindowHost.h"
#include "protocol/ReplyWindows.h"

#include <memory>

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;

namespace COM_CONTROL {
class CBmpButton;
class CQHtmlView;
} // namespace COM_CONTROL

namespace DLG_UI {

class CDlgMemoFile;
class CDlgWisperWrite;

class CDlgWisperRead : public CQevDialog, public IMemoReadWindow
{
    Q_OBJECT

public:
    enum { IDD = 149 };
    enum { IDC_OK = 33146, IDC_REPLY = 33147, IDC_REPLYALL = 33148, IDC_LIST = 1026 };
    enum { TIMER_FLASH = 2, TIMER_DROP_WAIT = 3 };
    static constexpr int kFlashCount = 12;

    explicit CDlgWisperRead(const MEMOINFO &memo, QWidget *parent = nullptr);
    ~CDlgWisperRead() override;

    // IMemoReadWindow
    void ShowWindow(int nCmdShow) override;
    QString GetIdentity() const override { return m_strIdentity; }
    BOOL DownloadAttachment(const QString &accessKey, const QString &fileKey) override;

    BOOL OnInitDialog() override;
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnTimer(UINT_PTR id) override;

    void OnOk();
    void OnReply() { Reply(false); }
    void OnReplyAll() { Reply(true); }
    // Whether a press in this window has stopped its flashing.
    int IsFlashStopped() const { return m_bFlashStopped; }
    // Downloads the double-clicked row (without one: the selected rows) into a
    // folder the user chooses.
    void OnDoubleClickAttachment(const QListWidgetItem *item = nullptr);
    // The drop watch found where the rows were dropped: download them there.
    void OnDropFolderFound(const QString &folder);

    // "[" title "] " and the send time, local.
    static QString MakeTitle(const QString &sendTime);
    // The first non-empty line of the body as plain text.
    static QString GetFirstBodyLine(const QString &html);
    QString ReceiversText() const;
    QString SenderText() const;
    const MEMOINFO &Memo() const { return m_memo; }
    QString DropMarker() const { return m_strDropMarker; }
    QListWidget *AttachmentList() const { return m_listAttach; }
    CDlgMemoFile *Download() const { return m_pDownload.get(); }
    QString m_strTargetFolder;

public slots:
    // The caption's close button and Esc: as Ok.
    void reject() override { OnOk(); }

protected:
    void OnPaint(QPainter &dc) override;
    void OnActivate(UINT nState, QWidget *pWndOther, BOOL bMinimized) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void SendReadReceipt();
    void RequestDownloadKey(const QString &fileKey);
    void RequestSelected(int count);
    void Reply(bool all);
    void Finish();
    void RecalcLayout();
    // One row per listed attachment, and one that counts those left out.
    void FillAttachments();
    void StartDrag();
    void StopFlashing();

    MEMOINFO m_memo;
    QString m_strIdentity;
    QString m_strFirstLine;
    QString m_strDropMarker;
    int m_nFlashCount = 0;
    int m_bFlashStopped = 0; // 1 once a press in the window stopped the flashing
    bool m_bReceiptSent = false;
    bool m_bFinished = false;
    bool m_bDropSeen = false;
    std::unique_ptr<CDlgMemoFile> m_pDownload;
    COM_CONTROL::CQHtmlView *m_pBodyView = nullptr;
    QLabel *m_stcSender = nullptr;
    QLineEdit *m_editReceivers = nullptr;
    QLabel *m_stcSenderCaption = nullptr;
    QLabel *m_stcReceiversCaption = nullptr;
    QLabel *m_stcAttachCaption = nullptr;
    QListWidget *m_listAttach = nullptr;
    COM_CONTROL::CBmpButton *m_btnOk = nullptr;
    COM_CONTROL::CBmpButton *m_btnReply = nullptr;
    COM_CONTROL::CBmpButton *m_btnReplyAll = nullptr;
};

} // namespace DLG_UI
