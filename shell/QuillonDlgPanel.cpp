// The owner window's signed-in side: it makes and removes the main panel with
// the talk list in its talk tab, and carries the protocol's room, tree and
// memo replies to them.
#include "shell/QuillonDlg.h"

#include "contacts/DlgMain.h"
#include "contacts/ListTalkBox.h"
#include "contacts/SimpleTreeCtrl.h"
#include "controls/ScreenFit.h"
#include "core/DebugTrace.h"
#include "core/MainData.h"
#include "core/ServerInfo.h"
#include "media/DlgWisperRead.h"

#include <QPointer>

void CQuillonDlg::CreateMainPanel()
{
    if (m_pMainPanel)
        return;
    m_strRoomListStamp.clear();
    auto *panel = new DLG_UI::CDlgMain(this, ClientArea());
    panel->setObjectName(QStringLiteral("MainPanel"));
    panel->hide();
    auto *list = new COM_CONTROL::CListTalkBox;
    list->SetMain(panel);
    panel->SetTalkList(list, [list](const QString &userKey) { return list->FindOneToOneRoom(userKey); });
    m_pMainPanel = panel;
    m_pTalkList = list;
    connect(panel, &DLG_UI::CDlgMain::TreesBuilt, this, &CQuillonDlg::OnTreesBuilt);
    g_MainData.m_pMainDlg = panel;
    g_MainData.m_pTalkList = list;
    RelayoutChildren();
}

void CQuillonDlg::DeleteMainPanel()
{
    DLG_UI::CDlgMain *panel = std::exchange(m_pMainPanel, nullptr);
    m_pTalkList = nullptr;
    m_strRoomListStamp.clear();
    // A list whose trees were still being filled goes with them; the records
    // that waited for them are taken in again.
    if (std::exchange(m_bTreesPending, false)) {
        m_strPendingListText.clear();
        platform::PostMessage(this, UWM_SOCKET_RECEIVE);
    }
    // Both copies go first, so nothing reaches a panel on its way out.
    if (CMainData::Exists()) {
        if (g_MainData.m_pMainDlg == panel)
            g_MainData.m_pMainDlg = nullptr;
        g_MainData.m_pTalkList = nullptr;
    }
    if (!panel)
        return;
    if (COM_CONTROL::CSimpleTreeCtrl *tree = panel->GetOrgTree())
        tree->SaveExpand();
    delete panel;
}

// --- IReplyHost

void CQuillonDlg::AppendTalkItem(CListTalkBoxItem *item)
{
    // Without a list (a room list without a panel) nothing shows the record:
    // the registry lets it go.
    if (m_pTalkList)
        m_pTalkList->AppendItem(item);
}

void CQuillonDlg::RebuildTalkList(int keepOrder)
{
    if (m_pTalkList)
        m_pTalkList->Rebuild(keepOrder);
}

void CQuillonDlg::InvalidateTalkList()
{
    if (m_pTalkList)
        m_pTalkList->viewport()->update();
}

QString CQuillonDlg::LoadUserPhoto(const QString &userKey, TreeCtrlItem *node)
{
    g_MainData.LoadUserPhoto(userKey, node);
    return g_MainData.GetUserPhotoPath(userKey);
}

void CQuillonDlg::InsertTreeItem(TreeCtrlItem *node, TreeCtrlItem *parent)
{
    if (!m_pMainPanel || !node)
        return;
    COM_CONTROL::CSimpleTreeCtrl *fav = m_pMainPanel->GetFavTree();
    COM_CONTROL::CSimpleTreeCtrl *tree = parent && fav && parent->m_pTree == fav ? fav : m_pMainPanel->GetOrgTree();
    if (tree)
        tree->InsertTreeItem(node, parent);
}

void CQuillonDlg::DeleteTreeItem(TreeCtrlItem *node)
{
    if (!m_pMainPanel || !node)
        return;
    for (COM_CONTROL::CSimpleTreeCtrl *tree : {m_pMainPanel->GetOrgTree(), m_pMainPanel->GetFavTree()}) {
        if (tree && node->m_pTree == tree)
            tree->DeleteTreeItem(node, FALSE);
    }
}

void CQuillonDlg::InvalidateTree()
{
    if (!m_pMainPanel)
        return;
    for (COM_CONTROL::CSimpleTreeCtrl *tree : {m_pMainPanel->GetOrgTree(), m_pMainPanel->GetFavTree()}) {
        if (tree)
            tree->viewport()->update();
    }
}

void CQuillonDlg::KillLiveTimer()
{
    if (m_pMainPanel)
        m_pMainPanel->StopLiveTimeout();
}

namespace {

// The memo read windows' notice, raised by the owner window's notifier.
class CMemoNotice : public IMemoNoticeHost
{
public:
    QPointer<CQuillonDlg> m_pOwner;
    void ShowMemoNotice(const QString &sender, const QString &firstLine) override
    {
        if (!m_pOwner)
            return;
        NOTICEINFO notice;
        notice.m_nKind = 3;
        notice.m_strTitle = g_MainData.GetLangText(QStringLiteral("NOTI_MEMO"));
        notice.m_strSender = sender;
        notice.m_strText = firstLine;
        m_pOwner->ShowNoticePopup(notice);
    }
};

} // namespace

void CQuillonDlg::OpenMemoRead(const MEMOINFO &memo, int show)
{
    static CMemoNotice notice;
    notice.m_pOwner = this;
    SetMemoNoticeHost(&notice);
    auto *window = new DLG_UI::CDlgWisperRead(memo);
    window->setWindowFlag(Qt::WindowStaysOnTopHint, g_MainData.m_Setting.m_bTopWindows == 1);
    // Memos that come together open one beside the other, not one over the other.
    QList<const QWidget *> opened;
    for (IMemoReadWindow *other : std::as_const(g_MainData.m_arrMemoReadWnds))
        opened.append(dynamic_cast<const QWidget *>(other));
    DLG_UI::CascadeFromLast(*window, opened);
    g_MainData.m_arrMemoReadWnds.append(window);
    window->ShowWindow(show == 0 ? SW_HIDE : SW_SHOW);
}

void CQuillonDlg::ShowMessageBox(const QString &text)
{
    MessageBox(text, g_ServerInfo.m_strTitle);
}
