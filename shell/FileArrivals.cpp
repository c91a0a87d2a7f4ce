#include "shell/FileArrivals.h"

#include "core/MainData.h"
#include "protocol/ReplyWindows.h"

namespace {

constexpr int kSendWhenOffered = 0; // WriteFileItem: the file goes out if the window offered it

constexpr char kCloudDiskDoneText[] = "TOCLOUDDISKCOMP";

// The room's window, made when missing only when create says so; one that is
// not on the screen goes to the taskbar rather than staying unseen.
IChatReplyWindow *RoomWindow(const QString &roomKey, ChatCreate create, bool bMinimise)
{
    IChatWindow *window =
        g_MainData.GetChatDlg(roomKey, kChatShowAsSetting, create, kChatDefaultSkin, kChatPlaceDefault);
    if (!window)
        return nullptr;
    if (bMinimise && !window->IsWindowVisible())
        window->ShowWindow(SW_MINIMIZE);
    return AsReplyWindow(window);
}

// The room's window for an answer about a file the user offered or took:
// only a room of the talk list gets one made, else an open window takes it.
// A key the user is in no room of opens nothing (nor asks for its history).
IChatReplyWindow *AnsweredRoomWindow(const QString &roomKey, bool bMinimise = false)
{
    const bool known = g_MainData.m_pTalkList && g_MainData.m_pTalkList->FindItem(roomKey);
    return RoomWindow(roomKey, known ? kChatCreateIfMissing : kChatFindOnly, bMinimise);
}

} // namespace

void CFileArrivals::OnFileRes(CFileRes &&res)
{
    // Handed over (or gone with no window to take it).
    if (IChatReplyWindow *window = AnsweredRoomWindow(res.transfer->m_strRoomKey))
        window->WriteFileItem(std::move(res.transfer), kAppendByNumber, kSendWhenOffered);
}

void CFileArrivals::OnFileOffer(CFileOffer &&offer)
{
    FILETRANSINFO &info = *offer.transfer;
    if (offer.request)
        info.m_strLocalPath = ReceivePath(info.m_strSender, info.m_strFileName);
    // An offer opens its room: it is the first news of a file into a chat the
    // user may have closed. A sending report is about this client's own
    // transfer, which a window of a listed room or an open one started: for
    // any other room it is news of nothing, and opens nothing.
    IChatReplyWindow *window = offer.request ? RoomWindow(info.m_strRoomKey, kChatCreateIfMissing, true)
                                             : AnsweredRoomWindow(info.m_strRoomKey, true);
    // Handed over (or gone with no window to take it).
    if (!window)
        return;
    if (offer.request)
        window->WriteRevFile(std::move(offer.transfer), kAppendByNumber);
    else
        window->UpdateFileProgress(std::move(offer.transfer));
}

void CFileArrivals::OnFileFinish(const CFileFinish &finish)
{
    if (!finish.done)
        return;
    if (IChatReplyWindow *window = AnsweredRoomWindow(finish.roomKey))
        window->OnFileFinish(finish.number, finish.cloudDisk, finish.timeStamp);
}

void CFileArrivals::OnFileWant(const CFileWant &want)
{
    if (IChatReplyWindow *window = AnsweredRoomWindow(want.roomKey))
        window->OnFileWant(want.number, want.fileKey, want.result);
}

void CFileArrivals::OnFileSave(const CFileSave &save)
{
    IReplyHost *host = GetReplyHost();
    if (save.saved && host)
        host->ShowMessageBox(g_MainData.GetLangText(QLatin1String(kCloudDiskDoneText)));
}
