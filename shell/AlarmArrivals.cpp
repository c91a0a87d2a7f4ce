#include "shell/AlarmArrivals.h"

#include "core/MainData.h"
#include "protocol/PresenceApplier.h"
#include "protocol/ReplyWindows.h"

#include <memory>

namespace {

// A LOGINTYPE that leaves the node's device codes as they are made.
constexpr char kNoLoginType[] = "0";
constexpr int kKindDepartment = 0;
constexpr int kNodeDepartment = 0;
// Show command of a memo window: hidden while the messenger is locked.
constexpr int kMemoHidden = 0;
constexpr int kMemoShown = 1;

// Puts the registered node under every department with its parent key.
void InsertUnderParents(TreeCtrlItem *node)
{
    QList<TreeCtrlItem *> parents;
    g_MainData.FindGroupItems(node->m_UserInfo.m_strParentKey, parents);
    IReplyHost *host = GetReplyHost();
    for (TreeCtrlItem *parent : std::as_const(parents)) {
        if (parent == node)
            continue;
        node->m_pParent = parent;
        if (host)
            host->InsertTreeItem(node, parent);
    }
}

void DeleteFromTree(const QList<TreeCtrlItem *> &nodes)
{
    if (IReplyHost *host = GetReplyHost()) {
        for (TreeCtrlItem *node : nodes)
            host->DeleteTreeItem(node);
    }
}

void AddCompanyUser(const CCompanyUser &change)
{
    const USERINFO &from = change.user;
    auto node = std::make_unique<TreeCtrlItem>(from.m_strName);
    USERINFO &info = node->m_UserInfo;
    info.m_strLongName = from.m_strLongName;
    info.m_strShortName = from.m_strShortName;
    info.m_strNickname = from.m_strNickname;
    info.m_strKey = from.m_strKey;
    info.m_strParentKey = from.m_strParentKey;
    info.m_strKanaName = from.m_strKanaName;
    if (change.loginType != QLatin1String(kNoLoginType))
        node->SetLoginDevices(change.loginType);
    info.m_nStatus = from.m_nStatus;
    info.m_strEmail = from.m_strEmail;
    info.m_strLongPosition = from.m_strLongPosition;
    info.m_strPosition = from.m_strPosition;
    info.m_strMobilePhone = from.m_strMobilePhone;
    info.m_strPhone = from.m_strPhone;
    info.m_strLocalPhone = from.m_strLocalPhone;
    info.m_nSex = from.m_nSex;
    info.m_strDutyName = from.m_strDutyName;
    info.m_strBaseGroup = from.m_strBaseGroup;
    info.m_strPhotoTime = from.m_strPhotoTime;
    info.m_nKind = kKindUser;
    InsertUnderParents(g_MainData.AddUserItem(std::move(node)));
}

void ChangeCompanyUser(const USERINFO &from)
{
    if (!g_MainData.FindUserItem(from.m_strKey))
        return;
    QList<TreeCtrlItem *> nodes;
    g_MainData.FindUserItems(from.m_strKey, nodes);
    for (TreeCtrlItem *node : std::as_const(nodes)) {
        USERINFO &info = node->m_UserInfo;
        node->SetName(from.m_strName);
        info.m_strEmail = from.m_strEmail;
        info.m_strLocalPhone = from.m_strLocalPhone;
        info.m_strPosition = from.m_strPosition;
        info.m_nSex = from.m_nSex;
        info.m_strBaseGroup = from.m_strBaseGroup;
        info.m_strLongName = from.m_strLongName;
        info.m_strShortName = from.m_strShortName;
        info.m_strMobilePhone = from.m_strMobilePhone;
        node->UpdateDisplayText();
    }
}

} // namespace

void CAlarmArrivals::OnLiveAnswer(const CLiveAnswer &answer)
{
    if (IReplyHost *host = GetReplyHost(); host && g_MainData.m_pMainDlg && g_MainData.m_pMainDlg->IsWindow())
        host->KillLiveTimer();
    // The list is read on the applier's worker from the text the record
    // shares, and applied later on this thread.
    CPresenceApplier::Instance().Start(answer.text, answer.Status(), answer.count);
}

void CAlarmArrivals::OnNotices(const CAlarmNotices &notices)
{
    for (const AlarmmDoc &doc : notices.notices)
        (doc.m_strText.isEmpty() ? g_MainData.m_arrNotices : g_MainData.m_arrTextNotices).append(doc);
    if (IAlarmArrivalsOwner *owner = m_owner.Acting())
        owner->OnNotices(notices);
}

void CAlarmArrivals::OnTimecards(const CTimecards &timecards)
{
    g_MainData.ClearTimecards();
    for (const CTimecard &timecard : timecards.timecards)
        g_MainData.SetUserTimecard(timecard.userKey, timecard.flag1, timecard.flag2);
}

void CAlarmArrivals::OnMemo(const CMemo &memo)
{
    if (IReplyHost *host = GetReplyHost())
        host->OpenMemoRead(memo.memo, g_MainData.m_bLocked == 1 ? kMemoHidden : kMemoShown);
}

void CAlarmArrivals::OnMemoSendResult(const CMemoSendResult &result)
{
    if (!result.sent)
        return;
    QList<IMemoWriteWindow *> &windows = g_MainData.m_arrMemoWriteWnds;
    for (qsizetype i = 0; i < windows.size(); ++i) {
        if (windows.at(i)->GetClientKey() != result.clientKey)
            continue;
        // Unlisted first, so the list never holds a destroyed window.
        IMemoWriteWindow *window = windows.takeAt(i);
        window->DestroyWindow();
        break;
    }
}

void CAlarmArrivals::OnSipCall(const CSipCall &call)
{
    if (IAlarmArrivalsOwner *owner = m_owner.Acting())
        owner->OnSipCall(call);
}

void CAlarmArrivals::OnSipAnswer(const CSipAnswer &answer)
{
    if (IAlarmArrivalsOwner *owner = m_owner.Acting())
        owner->OnSipAnswer(answer);
}

void CAlarmArrivals::OnRunResource(const CRunResource &run)
{
    if (IAlarmArrivalsOwner *owner = m_owner.Acting())
        owner->OnRunResource(run);
}

void CAlarmArrivals::OnCompanyGroup(const CCompanyGroup &change)
{
    if (change.mode == u"ADD") {
        auto node = std::make_unique<TreeCtrlItem>(change.name);
        USERINFO &info = node->m_UserInfo;
        info.m_strKey = change.key;
        info.m_strParentKey = change.parentKey;
        info.m_nKind = kKindDepartment;
        info.m_strName = change.name;
        info.m_strHeader = change.header;
        info.m_nNodeKind = kNodeDepartment;
        InsertUnderParents(g_MainData.AddGroupItem(std::move(node)));
    } else if (change.mode == u"MOD") {
        QList<TreeCtrlItem *> nodes;
        g_MainData.FindGroupItems(change.key, nodes);
        for (TreeCtrlItem *node : std::as_const(nodes)) {
            node->SetName(change.name);
            node->m_UserInfo.m_strHeader = change.header;
        }
        if (IReplyHost *host = GetReplyHost())
            host->InvalidateTree();
    } else if (change.mode == u"DEL") {
        QList<TreeCtrlItem *> nodes;
        g_MainData.FindGroupItems(change.key, nodes);
        DeleteFromTree(nodes);
    }
}

void CAlarmArrivals::OnCompanyUser(const CCompanyUser &change)
{
    if (change.mode == u"ADD") {
        AddCompanyUser(change);
    } else if (change.mode == u"MOD") {
        ChangeCompanyUser(change.user);
    } else if (change.mode == u"DEL") {
        QList<TreeCtrlItem *> nodes;
        g_MainData.FindUserItems(change.user.m_strKey, nodes);
        DeleteFromTree(nodes);
    }
}
