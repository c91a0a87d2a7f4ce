// The FILE section: offers, progress and ends of relayed file transfers,
// handed to the room's chat window (opened when the room has none and is
// one of the talk list, or for an offer).
#include "protocol/XmlWork.h"

#include "core/MainData.h"
#include "core/StringUtil.h"
#include "protocol/FileTransInfo.h"
#include "protocol/ReplyWindows.h"

#include <memory>

namespace {

constexpr int kCodeFileRes = 301;
constexpr int kCodeFileReq = 302;
constexpr int kCodeFileFinish = 303;
constexpr int kCodeFileWant = 304;
constexpr int kCodeFileSending = 305;
constexpr int kCodeFileSave = 306;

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

QString CXmlWork::ReadThumbnail()
{
    QString thumbnail;
    IntoElement();
    while (FindElement("THUMBNAIL"))
        thumbnail = GetElementData();
    OutOfElement();
    return thumbnail;
}

int CXmlWork::ParseFile()
{
    IntoElement();
    if (!FindElement())
        return 0;
    const QString tag = GetTagName();
    if (IsTag(tag, u"MFILERES")) {
        auto info = std::make_unique<FILETRANSINFO>();
        info->m_strFlag1 = QLatin1String(kFlagSet);
        info->m_strFileName = GetAttribute("NAME");
        info->m_strFileSize = GetAttribute("SIZE");
        info->m_strFileKey = GetAttribute("FILEKEY");
        info->m_strSender = GetAttribute("SENDER");
        info->m_strReceiver = GetAttribute("RECVER");
        info->m_strRoomKey = GetAttribute("ROOMKEY");
        info->m_strLocalPath = GetAttribute("PATH");
        info->m_strFlag2 = QLatin1String(kFlagSet);
        info->m_strTime = GetAttribute("TIME");
        info->m_strNumber = GetAttribute("NUMBER");
        // Handed over (or gone with no window to take it).
        if (IChatReplyWindow *window = AnsweredRoomWindow(info->m_strRoomKey))
            window->WriteFileItem(std::move(info), kAppendByNumber, kSendWhenOffered);
        return kCodeFileRes;
    }
    if (IsTag(tag, u"MFILESENDING") || IsTag(tag, u"MFILEREQ")) {
        ParseFileOffer(IsTag(tag, u"MFILEREQ"));
        return IsTag(tag, u"MFILEREQ") ? kCodeFileReq : kCodeFileSending;
    }
    const QString number = GetAttribute("NUMBER");
    const QString roomKey = GetAttribute("ROOMKEY");
    const QString fileResult = GetAttribute("RESULT");
    if (IsTag(tag, u"MFILEFINISH")) {
        if (fileResult == QLatin1String(kFlagSet)) {
            if (IChatReplyWindow *window = AnsweredRoomWindow(roomKey))
                window->OnFileFinish(number, StrToInt(GetAttribute("CLOUDDISK")), GetAttribute("TIMESTAMP"));
        }
        return kCodeFileFinish;
    }
    if (IsTag(tag, u"MFILEWANT")) {
        if (IChatReplyWindow *window = AnsweredRoomWindow(roomKey))
            window->OnFileWant(number, GetAttribute("FILEKEY"), fileResult);
        return kCodeFileWant;
    }
    if (IsTag(tag, u"MFILESAVE")) {
        IReplyHost *host = GetReplyHost();
        if (fileResult == QLatin1String(kFlagSet) && host)
            host->ShowMessageBox(g_MainData.GetLangText(QLatin1String(kCloudDiskDoneText)));
        return kCodeFileSave;
    }
    return 0;
}

void CXmlWork::ParseFileOffer(bool bRequest)
{
    auto info = std::make_unique<FILETRANSINFO>();
    info->m_bCloudDisk = StrToInt(GetAttribute("CLOUDDISK"));
    info->m_strFileName = GetAttribute("NAME");
    if (GetAttribute("URLENCODE") == QLatin1String(kFlagSet))
        info->m_strFileName = DecodeOfferName(info->m_strFileName);
    // Shown and saved under this name: only the safe base of what the sender wrote.
    info->m_strFileName = ReduceToBaseName(info->m_strFileName);
    if (!bRequest) {
        info->m_strSent = GetAttribute("SENT");
        info->m_strStatus = GetAttribute("STATUS");
    }
    info->m_strFileSize = GetAttribute("SIZE");
    info->m_strFileKey = GetAttribute("FILEKEY");
    if (bRequest)
        info->m_strSender = GetAttribute("SENDER");
    info->m_strReceiver = GetAttribute("RECVER");
    info->m_strRoomKey = GetAttribute("ROOMKEY");
    info->m_strIp = GetAttribute("IP");
    info->m_nPort = StrToInt(GetAttribute("PORT"));
    info->m_strFlag2 = QLatin1String(kFlagSet);
    info->m_strTime = GetAttribute("TIME");
    info->m_strNumber = GetAttribute("NUMBER");
    info->m_nSending = 1;
    info->m_nReceiving = 1;
    info->m_strThumbnail = ReadThumbnail();
    if (bRequest)
        info->m_strLocalPath = ReceivePath(info->m_strSender, info->m_strFileName);
    // An offer opens its room: it is the first news of a file into a chat the
    // user may have closed. A sending report is about this client's own
    // transfer, which a window of a listed room or an open one started: for
    // any other room it is news of nothing, and opens nothing.
    IChatReplyWindow *window = bRequest ? RoomWindow(info->m_strRoomKey, kChatCreateIfMissing, true)
                                        : AnsweredRoomWindow(info->m_strRoomKey, true);
    // Handed over (or gone with no window to take it).
    if (window) {
        if (bRequest)
            window->WriteRevFile(std::move(info), kAppendByNumber);
        else
            window->UpdateFileProgress(std::move(info));
    }
}
