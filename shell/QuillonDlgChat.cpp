// The owner's side of rooms: asking for a room's members, and the first full
// room list with the chat a "kestrunchat://" link asks for. What arrives for a
// room is the chat receiver's (ChatArrivals.h).
#include "shell/QuillonDlg.h"

#include "contacts/DlgMain.h"
#include "contacts/ListTalkBox.h"
#include "core/DebugTrace.h"
#include "core/MainData.h"
#include "core/StringUtil.h"
#include "protocol/RoomOneRequest.h"
#include "protocol/XmlWork.h"
#include "shell/QuillonApp.h"

int CQuillonDlg::SendRoomOne(IChatWindow *window, const QString &roomKey)
{
    const int sent = AskRoomOneOnce(*m_pConnection, roomKey);
    if (IChatReplyWindow *reply = AsReplyWindow(window))
        reply->SetRoomJoined(1);
    return sent;
}

void CQuillonDlg::OnRoomListDone()
{
    m_bRoomList = 1;
    // The start-up request is taken once, so a later sign-in does not open it again.
    if (CQuillonApp *app = CQuillonApp::Instance()) {
        const QString pending = app->TakePendingChatRequest();
        QStringList ids;
        for (int i = 1;; ++i) {
            const QString id = GetToken(pending, i, QStringLiteral("|")).remove(u',');
            if (id.isEmpty())
                break;
            ids.append(id);
        }
        if (!ids.isEmpty())
            OpenChatWithUsers(ids.join(u'|'), ids);
    }
    if (m_pMainPanel)
        m_pMainPanel->UpdateTalkTabMark();
}
