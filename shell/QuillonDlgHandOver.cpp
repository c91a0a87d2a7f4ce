// The owner window's side of the hand-over: a chat request from a later
// instance opens the chat with the named users.
#include "contacts/ListTalkBox.h"
#include "core/MainData.h"
#include "protocol/XmlWork.h"
#include "shell/ChatRequest.h"
#include "shell/QuillonDlg.h"

namespace {
constexpr char kChatKind[] = "chat";
} // namespace

BOOL CQuillonDlg::OnCopyData(const QString &text)
{
    CChatRequest request;
    if (!ParseChatRequest(text, request))
        return FALSE;
    if (GetStatus() == 0 || !g_pMessengerSocket)
        return FALSE;
    if (request.m_strServer != g_MainData.m_strDomain || request.m_strUserId != g_MainData.m_strUserId
        || request.m_strKind != QLatin1String(kChatKind))
        return FALSE;
    ++m_nHandOvers;
    OpenChatWithUsers(request.m_strIdList, request.m_ids);
    return FALSE;
}

void CQuillonDlg::OpenChatWithUsers(const QString &idList, const QStringList &ids)
{
    if (ids.isEmpty() || !g_pMessengerSocket)
        return;
    QString roomKey;
    if (m_pTalkList) {
        if (ids.size() == 1) {
            if (CListTalkBoxItem *item = m_pTalkList->FindOneToOneRoom(idList))
                roomKey = item->m_strRoomKey;
        } else {
            roomKey = m_pTalkList->FindRoomByMembers(ids);
        }
    }
    if (roomKey.isEmpty()) {
        // No room with exactly these users yet: the server's answer opens it.
        CXmlWork xml;
        SendXml(xml.BuildChatRoomCreate(idList, int(ids.size()), QString()));
        return;
    }
    IChatWindow *window =
        g_MainData.GetChatDlg(roomKey, kChatShowInFront, kChatCreateIfMissing, kChatDefaultSkin, kChatPlaceBesideMain);
    if (!window)
        return;
    window->ShowWindow(SW_SHOW);
    if (ids.size() > 1)
        window->SetForegroundWindow();
    SendRoomOne(window, roomKey);
}
