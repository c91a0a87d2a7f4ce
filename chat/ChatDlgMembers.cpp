// The chat window's members, title and room: the member strip's rows,
// visitors, the title from the rows or the room's alias, the room's photos,
// the alert button, the member popup and the invitation of dropped users.
#include "chat/ChatDlg.h"
#include "core/TalkItem.h"

#include "chat/ChatDialogs.h"
#include "chat/ChatTalkLine.h"
#include "controls/OutsideText.h"
#include "core/DebugTrace.h"
#include "core/MainData.h"
#include "core/ServerInfo.h"
#include "protocol/FileTransInfo.h"
#include "protocol/XmlWork.h"

namespace DLG_UI {

namespace {

constexpr char kGuestType[] = "GUEST";
constexpr char kLiveType[] = "LIVE";
constexpr char kGroupRoom[] = "G";
constexpr char kTitleSeparator[] = ",";
constexpr char kMemberSeparator[] = "|";
// The caption of the room-size warning, the system's own.
constexpr char kLimitCaption[] = "Talk";
// Photos the talk list's group picture of a room takes.

using USERITEM = COM_CONTROL::CListUserBox::USERITEM;

QString NodeKey(const USERITEM *entry)
{
    return entry && entry->treeItem ? entry->treeItem->m_UserInfo.m_strKey : QString();
}

} // namespace

QStringList CChatDlg::GetMemberKeys() const
{
    QStringList keys;
    for (int i = 0; m_listUser && i < m_listUser->GetCount(); ++i) {
        const USERITEM *entry = m_listUser->GetItemData(i);
        if (entry && entry->treeItem)
            keys.append(NodeKey(entry));
    }
    return keys;
}

QString CChatDlg::GetMemberKeys(const QString &separator) const
{
    QString keys;
    for (int i = 0; m_listUser && i < m_listUser->GetCount(); ++i) {
        const USERITEM *entry = m_listUser->GetItemData(i);
        if (!entry || !entry->treeItem)
            continue;
        if (i > 0)
            keys += separator;
        keys += NodeKey(entry);
    }
    return keys;
}

BOOL CChatDlg::IsMember(const QString &userKey) const
{
    return m_setMemberKeys.contains(userKey);
}

void CChatDlg::AddMember(const QString &userKey, const QString &name, const QString &userType)
{
    if (!m_listUser)
        return;
    QVector<CHATMEMBER> visitors;
    if (m_listUser->GetCount() < kMaxShownRoomMembers)
        AddMemberRow(CHATMEMBER{userKey, name, userType}, visitors);
    else
        ++m_nMoreMembers;
    MarkVisitorRoom(visitors);
    MembersChanged();
}

qsizetype CChatDlg::AddMembers(const QVector<CHATMEMBER> &members, qsizetype unlisted)
{
    if (!m_listUser)
        return 0;
    QVector<CHATMEMBER> visitors;
    qsizetype taken = 0;
    for (; taken < members.size() && m_listUser->GetCount() < kMaxShownRoomMembers; ++taken)
        AddMemberRow(members.at(taken), visitors);
    // An answer lists the whole room: what it leaves out now is what the
    // strip does not show.
    m_nMoreMembers = unlisted + (members.size() - taken);
    MarkVisitorRoom(visitors);
    MembersChanged();
    return taken;
}

void CChatDlg::AddMemberRow(const CHATMEMBER &member, QVector<CHATMEMBER> &visitors)
{
    const bool visitor = member.userType == QLatin1String(kGuestType) || member.userType == QLatin1String(kLiveType);
    TreeCtrlItem *node = g_MainData.FindUserItem(member.userKey);
    if (visitor && (!node || node->m_UserInfo.m_strUserType != member.userType)) {
        // A visitor keeps the node it got when it first joined: registering
        // it again on every member change would only pile up nodes.
        auto made = std::make_unique<TreeCtrlItem>(member.name);
        made->m_UserInfo.m_strKey = member.userKey;
        made->m_UserInfo.m_strName = member.name;
        made->m_UserInfo.m_strUserType = member.userType;
        node = g_MainData.AddUserItem(std::move(made));
    }
    if (!node || (visitor && member.userKey == OwnKey()))
        return;
    auto *entry = new USERITEM;
    entry->treeItem = node;
    if (visitor) {
        entry->text = node->m_UserInfo.m_strName;
        visitors.append(CHATMEMBER{member.userKey, node->m_UserInfo.m_strName, member.userType});
    } else {
        if (IReplyHost *host = GetReplyHost())
            host->LoadUserPhoto(member.userKey, node);
        entry->text = member.name.isEmpty() ? node->m_UserInfo.m_strName : member.name;
        entry->userKey = member.userKey;
    }
    m_listUser->AddString(entry);
}

void CChatDlg::MarkVisitorRoom(const QVector<CHATMEMBER> &visitors)
{
    CListTalkBoxItem *room = GetRoomItem();
    if (!room || visitors.isEmpty())
        return;
    // A room opened before the server listed it has only its key in the talk
    // list; the line shows the last visitor as the room list would have.
    ROOMINFO &info = room->m_RoomInfo;
    room->m_bLiveChat = 1;
    room->m_strVisitorName = visitors.last().name;
    info.m_strName = visitors.last().name;
    info.m_strUserKey = visitors.last().userKey;
    QSet<QString> listed(info.m_arrUsers.cbegin(), info.m_arrUsers.cend());
    for (const CHATMEMBER &visitor : visitors) {
        (visitor.userType == QLatin1String(kLiveType) ? info.m_strLiveChat : info.m_strGuestChat) = QStringLiteral("1");
        if (!listed.contains(visitor.userKey)) {
            listed.insert(visitor.userKey);
            info.m_arrUsers.append(visitor.userKey);
        }
    }
    DebugTrace(QStringLiteral("GetNameString 1"));
}

void CChatDlg::RenewMemberKeys()
{
    m_setMemberKeys.clear();
    for (int i = 0; m_listUser && i < m_listUser->GetCount(); ++i) {
        const USERITEM *entry = m_listUser->GetItemData(i);
        if (entry && entry->treeItem)
            m_setMemberKeys.insert(NodeKey(entry));
    }
    m_strMemberTitle = JoinMemberNames();
}

void CChatDlg::MembersChanged()
{
    RenewMemberKeys();
    RenewListTitle();
    if (m_listUser)
        m_listUser->SetMoreCount(m_nMoreMembers);
    if (GetRoomItem())
        RepaintTalkList();
}

void CChatDlg::RemoveMember(const QString &userKey)
{
    for (int i = 0; m_listUser && i < m_listUser->GetCount(); ++i) {
        const USERITEM *entry = m_listUser->GetItemData(i);
        if (!entry || !entry->treeItem || NodeKey(entry) != userKey)
            continue;
        delete m_listUser->TakeString(i);
        DebugTrace(QStringLiteral("GetNameString 3"));
        MembersChanged();
        RefreshTitle();
        return;
    }
}

void CChatDlg::RebindMembers()
{
    for (int i = 0; m_listUser && i < m_listUser->GetCount(); ++i) {
        if (USERITEM *entry = m_listUser->GetItemData(i))
            entry->treeItem = entry->userKey.isEmpty() ? nullptr : g_MainData.FindUserItem(entry->userKey);
    }
    // The keys and names follow the nodes; the talk list's line keeps its
    // title until the rows change.
    RenewMemberKeys();
    if (m_listUser)
        m_listUser->viewport()->update();
}

QString CChatDlg::JoinMemberNames() const
{
    QString title;
    const int count = m_listUser ? m_listUser->GetCount() : 0;
    // Names stop once the title is longer than a title keeps: a room of
    // a thousand members or a name of megabytes costs no more than a title.
    for (int i = 0; i < count && title.size() <= COM_CONTROL::kMaxOutsideTitleUnits; ++i) {
        const USERITEM *entry = m_listUser->GetItemData(i);
        if (!entry || !entry->treeItem || (entry->userKey == OwnKey() && count != 1))
            continue;
        title += COM_CONTROL::OutsideTextStart(entry->text, COM_CONTROL::kMaxOutsideTitleUnits + 1 - title.size());
        if (i != count - 1)
            title += QLatin1String(kTitleSeparator);
    }
    if (title.endsWith(QLatin1String(kTitleSeparator)))
        title.chop(1);
    return COM_CONTROL::OutsideTitleText(title);
}

QString CChatDlg::MakeListTitle() const
{
    if (const CListTalkBoxItem *room = GetRoomItem(); room && !room->m_RoomInfo.m_strAlias.isEmpty())
        return COM_CONTROL::OutsideTitleText(room->m_RoomInfo.m_strAlias);
    return m_strMemberTitle;
}

QString CChatDlg::MakeRoomTitle() const
{
    if (const CListTalkBoxItem *room = GetRoomItem(); room && !room->m_RoomInfo.m_strAlias.isEmpty())
        return COM_CONTROL::OutsideTitleText(room->m_RoomInfo.m_strAlias);
    return MakeListTitle() + g_MainData.GetLangText(QStringLiteral("CHAT_TITLE"));
}

void CChatDlg::RenewListTitle()
{
    // Before the members are known the line keeps the names the room list gave.
    const QString title = MakeListTitle();
    if (CListTalkBoxItem *room = GetRoomItem(); room && !title.isEmpty())
        room->m_strTitle = title;
}

void CChatDlg::RefreshTitle()
{
    setWindowTitle(MakeRoomTitle());
    UpdateRoomPhotos();
    update(); // the caption is drawn by the window itself
    if (m_listUser)
        m_listUser->viewport()->update();
}

void CChatDlg::UpdateRoomPhotos()
{
    CListTalkBoxItem *room = GetRoomItem();
    if (!room)
        return;
    room->m_arrPhoto.clear();
    for (int i = 0; m_listUser && i < m_listUser->GetCount(); ++i) {
        if (room->m_arrPhoto.size() >= kMaxRoomPhotos)
            break;
        const USERITEM *entry = m_listUser->GetItemData(i);
        if (!entry || entry->userKey == OwnKey())
            continue;
        room->m_arrPhoto.append(MemberPhotoPath(entry));
    }
}

QString CChatDlg::MemberPhotoPath(const USERITEM *entry)
{
    // A member without a photo of their own shows the picture the talk list's
    // room reader gives, so the avatar does not change when a window opens.
    const QString path = UserPhotoPath(entry->userKey);
    if (!path.isEmpty() || !entry->treeItem)
        return path;
    IReplyHost *host = GetReplyHost();
    return host ? host->LoadUserPhoto(entry->userKey, entry->treeItem) : QString();
}

void CChatDlg::AttachRoom()
{
    BindRoom();
    CListTalkBoxItem *item = GetRoomItem();
    if (!item)
        return;
    item->m_pChatDlg = this;
    RefreshTitle();
    SetAlarmState(item->m_bAlert);
}

void CChatDlg::UpdateAlarmButton()
{
    const CListTalkBoxItem *room = GetRoomItem();
    if (!room || !m_pBuMenu)
        return;
    m_pBuMenu->SetAlarmState(room->m_bAlert);
    m_pBuMenu->update();
}

LRESULT CChatDlg::OnUserListClick(int x, int y)
{
    if (!m_listUser)
        return 1;
    if (!m_pPopUserList) {
        m_pPopUserList = new COM_CONTROL::CPopChatUserList(this);
        m_pPopUserList->CreateWnd(this);
    }
    m_pPopUserList->SetMembers(*m_listUser);
    m_pPopUserList->ShowDelayedAt(m_listUser->viewport()->mapToGlobal(QPoint(x, y)));
    return 1;
}

LRESULT CChatDlg::OnDropUsers(const QMimeData *data)
{
    // A drop that carries nobody invites nobody (a one-to-one room would
    // otherwise ask for a new room with its peer alone).
    const QStringList keys = data ? COM_CONTROL::DraggedUserKeys(*data) : QStringList();
    if (!keys.isEmpty())
        InviteUsers(keys);
    return 1;
}

void CChatDlg::InviteUsers(const QStringList &userKeys)
{
    CXmlWork xml;
    const CListTalkBoxItem *room = GetRoomItem();
    const bool groupRoom = room && room->m_RoomInfo.m_strType == QLatin1String(kGroupRoom);
    if (!groupRoom) {
        QString peer;
        for (int i = 0; m_listUser && i < m_listUser->GetCount() && peer.isEmpty(); ++i) {
            const QString key = NodeKey(m_listUser->GetItemData(i));
            if (!key.isEmpty() && key != OwnKey())
                peer = key;
        }
        QString members = peer;
        int count = 1;
        for (const QString &key : userKeys) {
            if (key == peer)
                continue;
            members += QLatin1String(kMemberSeparator) + key;
            ++count;
        }
        SendXml(xml.BuildChatRoomCreate(members, count, QString()));
        return;
    }
    // A negative limit in the server description means no limit.
    const int limit = g_ServerInfo.m_nChatRoomOneLimit;
    const int wanted = (m_listUser ? m_listUser->GetCount() : 0) + int(userKeys.size());
    if (limit >= 0 && limit < wanted) {
        GetChatDialogs()->Warn(QString::number(limit) + g_MainData.GetLangText(QStringLiteral("CHATROOM_ONELIMIT")),
                               QLatin1String(kLimitCaption), this);
        return;
    }
    SendXml(xml.BuildChatRoomInvite(mRoomKey, userKeys));
}

} // namespace DLG_UI
