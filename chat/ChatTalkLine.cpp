/*
 * Keeps a room's record in the talk list up to date and moves it within the list. Moving means
 * removing the record and inserting it again, which both MarkTalkUnread and MoveTalkToTop do
 * through ReinsertAt. None of the functions that change a record repaints; RepaintTalkList does
 * that separately.
 */
#include "chat/ChatTalkLine.h"

#include "core/MainData.h"
#include "protocol/ReplyWindows.h"

namespace {

constexpr int kTopIndex = 0;
constexpr BYTE kArrivalOrder = 1;

// Takes the record out and puts it back at the index; the list's removal
// forgets the record's chat window, which stays bound.
void ReinsertAt(CListTalkBoxItem *item, int index)
{
    IChatWindow *window = item->m_pChatDlg;
    // The record goes back in only if the removal reported 1, so one the list did not hold under
    // this key is not added.
    if (item->m_pList->RemoveItem(item->m_strRoomKey) == 1)
        item->m_pList->InsertItem(item, index);
    item->m_pChatDlg = window;
}

} // namespace

void SetTalkLastMessage(CListTalkBoxItem *item, const QString &title, const QString &text, const QString &timeText,
                        qint64 lastTime)
{
    if (!item)
        return;
    // An empty title keeps the one the line already shows.
    if (!title.isEmpty())
        item->m_strTitle = title;
    item->m_strMsg = text;
    item->m_strTime = timeText;
    item->m_nLastTime = lastTime;
}

void MarkTalkUnread(CListTalkBoxItem *item)
{
    if (!item || !item->m_pList)
        return;
    if (g_MainData.m_Setting.m_bFirstTalkListSort != kArrivalOrder)
        ReinsertAt(item, kTopIndex);
    item->m_bRead = 0;
}

void MoveTalkToTop(CListTalkBoxItem *item)
{
    if (!item || !item->m_pList || g_MainData.m_Setting.m_bFirstTalkListSort == kArrivalOrder)
        return;
    // The read position is asked for while the record is still in the list, before ReinsertAt
    // takes it out.
    const int index = item->m_bRead != 1 ? kTopIndex : item->m_pList->FindReadPosition(item);
    ReinsertAt(item, index);
}

void RepaintTalkList()
{
    if (IReplyHost *host = GetReplyHost())
        host->InvalidateTalkList();
    if (g_MainData.m_pMainDlg)
        g_MainData.m_pMainDlg->UpdateTalkTabMark();
}
