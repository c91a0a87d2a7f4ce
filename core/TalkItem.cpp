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
    if (!bArrivalOrder && (read == 0 || read == 1)) {
        // Taking the record out clears its chat window, as the list does.
        if (m_pList->RemoveItem(m_strRoomKey) != 0)
            m_pList->InsertItem(this, read == 1 ? m_pList->FindReadPosition(this) : 0);
    }
    m_bRead = read;
}
