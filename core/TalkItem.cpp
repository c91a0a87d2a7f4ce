#include "core/TalkItem.h"

#include "core/MainData.h"

BOOL AddUniqueString(QStringList &array, const QString &text)
{
    if (array.contains(text))
        return FALSE;
    array.append(text);
    return TRUE;
}

void CListTalkBoxItem::SetRead(int read)
{
    if (!m_pList)
        return;
    const bool bArrivalOrder = CMainData::Exists() && g_MainData.m_Setting.m_bFirstTalkListSort == 1;
    // Only a record the list shows moves: one it gave up (a room left, or
    // replaced by a newer record) stays out of the rows.
    if (!bArrivalOrder && (read == 0 || read == 1) && m_pList->FindItem(m_strRoomKey) == this) {
        // Taking the record out clears its chat window, as the list does.
        if (m_pList->RemoveItem(m_strRoomKey) != 0)
            m_pList->InsertItem(this, read == 1 ? m_pList->FindReadPosition(this) : 0);
    }
    m_bRead = read;
}
