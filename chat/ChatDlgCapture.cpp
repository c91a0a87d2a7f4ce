// The chat window's side of shared captures: it makes the room's capture
// window, passes picture chunks and strokes on, and offers a picture that
// arrived while the capture window was hidden.
#include "chat/ChatDialogs.h"
#include "chat/ChatDlg.h"
#include "core/CaptureWindowHost.h"
#include "core/DebugTrace.h"
#include "core/MainData.h"
#include "core/TreeCtrlItem.h"

namespace DLG_UI {

namespace {

// Click code of the capture offer's accept caption.
constexpr int kCaptureAcceptCode = 700;
// A chunk of -1 bytes is the own capture command: open the window.
constexpr int kOpenCommand = -1;

} // namespace

ICaptureWindow *CChatDlg::CaptureWindow()
{
    if (m_pCaptureView)
        return m_pCaptureView;
    ICaptureWindowFactory *factory = GetCaptureWindowFactory();
    if (!factory)
        return nullptr;
    CaptureWindowSetup setup;
    setup.chatWindow = this;
    setup.roomKey = mRoomKey;
    setup.userKey = g_MainData.m_MyInfo.m_strKey;
    setup.sendFile = [this](const QString &path) { SendFile(path); };
    setup.closed = [this] {
        m_pCaptureView = nullptr;
        m_bCaptureHiddenWithChat = false;
    };
    m_pCaptureView = factory->CreateCaptureView(setup);
    return m_pCaptureView;
}

void CChatDlg::OnCaptureView(const QByteArray &data, int size, int number, const QString &senderKey)
{
    DebugTrace(QStringLiteral(" mSize : %1  mNum %2,").arg(size).arg(number) + senderKey);
    const bool hadWindow = m_pCaptureView != nullptr;
    ICaptureWindow *capture = CaptureWindow();
    if (!capture) {
        if (size == kOpenCommand)
            GetChatDialogs()->Notify(g_MainData.GetLangText(QStringLiteral("CAPTURE_NOT_INSTALL")),
                                     g_MainData.GetLangText(QStringLiteral("CAPTURE")), this);
        return;
    }
    if (size == kOpenCommand) {
        if (g_MainData.m_bLocked != 1)
            capture->ShowWindow(true);
        capture->DockBesideChat(nullptr);
        capture->ShowReceivedImage();
        return;
    }
    capture->WriteImageChunk(data, number);
    if (size != 0 || senderKey == g_MainData.m_MyInfo.m_strKey)
        return;
    const TreeCtrlItem *sender = g_MainData.FindUserItem(senderKey);
    const QString name = sender ? sender->m_UserInfo.m_strName : senderKey;
    if (!hadWindow) {
        ResetFlash();
        StartFlash("[WINDOWFLASH]  CChatDlg::OnCaptureView");
        WriteCaptureSystem(name);
    } else if (!capture->IsWindowVisible()) {
        WriteCaptureSystem(name);
    }
}

void CChatDlg::WriteCaptureSystem(const QString &senderName)
{
    if (!mReady || !m_pChatView) {
        // Offered once the first history page is in; the list goes with the window.
        m_arrWaitingCaptureOffers << senderName;
        if (!mHistoryLoading && !mHistoryEnd)
            RequestHistory(QString());
        return;
    }
    auto item = std::make_unique<CHATITEM>();
    item->mKind = COM_CONTROL::CHATKIND_CAPTURE_OFFER;
    item->mText = senderName + g_MainData.GetLangText(QStringLiteral("CAPTURE_YESNO"));
    item->mName = item->mText;
    m_pChatView->AddItem(std::move(item), -1, 1);
    ResetFlash();
    StartFlash("[WINDOWFLASH]  CChatDlg::WriteCaptureSystem");
    if (g_MainData.m_bLocked != 1) {
        ShowWindow(SW_SHOW);
        ShowWindow(SW_RESTORE);
    }
}

void CChatDlg::SignalHistoryEvent()
{
    mLock.Set();
    const QStringList waiting = std::exchange(m_arrWaitingCaptureOffers, {});
    for (const QString &name : waiting)
        WriteCaptureSystem(name);
    const QList<CRemoteOffer> remote = std::exchange(m_arrWaitingRemoteOffers, {});
    for (const CRemoteOffer &offer : remote)
        WriteRemoteSystem(offer.myKey, offer.otherKey, offer.ip, offer.port);
}

void CChatDlg::OnCaptureDraw(const QByteArray &data, const QString &senderKey, int value1, int value2)
{
    Q_UNUSED(senderKey);
    // Strokes apply only to an open capture window; others are dropped.
    if (!m_pCaptureView)
        return;
    if (value1 == 0)
        m_pCaptureView->ClearStrokes();
    else if (!m_pCaptureView->AddRemoteStroke(data, value2))
        DebugTrace(QStringLiteral("[CAPTURE] malformed stroke dropped"));
}

LRESULT CChatDlg::OnCaptureClick(int code)
{
    if (code == kCaptureAcceptCode)
        OnCaptureView(QByteArray(), kOpenCommand, 0, QString());
    return 1;
}

} // namespace DLG_UI
