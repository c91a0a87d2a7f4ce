// The chat window's member strip and room binding as far as writing needs
// them, and the operations whose work comes with later features (read marks,
// typing, files, capture and remote control): until then they keep the
// window consistent and do nothing else.
#include "chat/ChatDlg.h"

#include "core/MainData.h"
#include "protocol/FileTransInfo.h"

namespace DLG_UI {

QStringList CChatDlg::GetMemberKeys() const
{
    QStringList keys;
    for (int i = 0; m_listUser && i < m_listUser->GetCount(); ++i) {
        if (const auto *entry = m_listUser->GetItemData(i))
            keys.append(entry->userKey);
    }
    return keys;
}

BOOL CChatDlg::IsMember(const QString &userKey) const
{
    return GetMemberKeys().contains(userKey) ? TRUE : FALSE;
}

void CChatDlg::AddMember(const QString &userKey, const QString &name, const QString &userType)
{
    Q_UNUSED(userType);
    if (!m_listUser || IsMember(userKey))
        return;
    auto *entry = new COM_CONTROL::CListUserBox::USERITEM;
    entry->userKey = userKey;
    entry->treeItem = g_MainData.FindUserItem(userKey);
    entry->text = name.isEmpty() && entry->treeItem ? entry->treeItem->m_UserInfo.m_strName : name;
    m_listUser->AddString(entry);
}

void CChatDlg::RemoveMember(const QString &userKey)
{
    for (int i = 0; m_listUser && i < m_listUser->GetCount(); ++i) {
        const auto *entry = m_listUser->GetItemData(i);
        if (entry && entry->userKey == userKey) {
            delete m_listUser->TakeString(i);
            return;
        }
    }
}

void CChatDlg::AttachRoom(CListTalkBoxItem *item)
{
    m_pRoomItem = item;
    if (item) {
        item->m_pChatDlg = this;
        SetAlarmState(item->m_bAlert);
    }
}

void CChatDlg::RefreshTitle()
{
    const QString title = MakeRoomTitle();
    setWindowTitle(title.isEmpty() ? mRoomKey : title);
}

// --- read marks and typing: shown once sending lands
void CChatDlg::MarkAllRead(int send)
{
    Q_UNUSED(send);
}

void CChatDlg::SetReadMark(const QString &messageNumber, const QString &readerKey, const QString &time)
{
    Q_UNUSED(messageNumber);
    Q_UNUSED(readerKey);
    Q_UNUSED(time);
}

void CChatDlg::SetTypingStatus(const QString &roomKey, const QString &userKey, const QString &status,
                               const QString &userName)
{
    Q_UNUSED(roomKey);
    Q_UNUSED(userKey);
    Q_UNUSED(status);
    Q_UNUSED(userName);
}

// --- files: the records are taken over and released
void CChatDlg::WriteFileItem(std::unique_ptr<FILETRANSINFO> info, int position, int flash)
{
    Q_UNUSED(position);
    Q_UNUSED(flash);
    info.reset();
}

void CChatDlg::WriteRevFile(std::unique_ptr<FILETRANSINFO> info, int position)
{
    Q_UNUSED(position);
    if (info && mReady == 0)
        mRevFileTime = info->m_strTime;
}

void CChatDlg::UpdateFileProgress(std::unique_ptr<FILETRANSINFO> info)
{
    info.reset();
}

void CChatDlg::OnFileFinish(const QString &number, int cloudDisk, const QString &timeStamp)
{
    Q_UNUSED(number);
    Q_UNUSED(cloudDisk);
    Q_UNUSED(timeStamp);
}

void CChatDlg::OnFileWant(const QString &number, const QString &fileKey, const QString &result)
{
    Q_UNUSED(number);
    Q_UNUSED(fileKey);
    Q_UNUSED(result);
}

// --- capture and remote control
void CChatDlg::OnCaptureView(const QByteArray &data, int size, int number, const QString &senderKey)
{
    Q_UNUSED(data);
    Q_UNUSED(size);
    Q_UNUSED(number);
    Q_UNUSED(senderKey);
}

void CChatDlg::OnCaptureDraw(const QByteArray &data, const QString &senderKey, int value1, int value2)
{
    Q_UNUSED(data);
    Q_UNUSED(senderKey);
    Q_UNUSED(value1);
    Q_UNUSED(value2);
}

void CChatDlg::WriteRemoteSystem(const QString &myKey, const QString &otherKey, const QString &ip,
                                 const QString &port)
{
    Q_UNUSED(myKey);
    Q_UNUSED(otherKey);
    Q_UNUSED(ip);
    Q_UNUSED(port);
}

void CChatDlg::OnRemoteResult(const QString &ip, const QString &port, const QString &myKey,
                              const QString &otherKey, const QString &remoteResult)
{
    Q_UNUSED(ip);
    Q_UNUSED(port);
    Q_UNUSED(myKey);
    Q_UNUSED(otherKey);
    Q_UNUSED(remoteResult);
}

void CChatDlg::StartRemoteViewer(const QString &roomKey, const QString &myKey, const QString &otherKey)
{
    Q_UNUSED(roomKey);
    Q_UNUSED(myKey);
    Q_UNUSED(otherKey);
}

} // namespace DLG_UI
