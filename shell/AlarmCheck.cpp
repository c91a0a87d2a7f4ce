#include "shell/AlarmCheck.h"

#include "core/MainData.h"
#include "core/ServerInfo.h"

namespace {

struct CCategory
{
    int m_nKind; // notice kind
    int ServerInfo::*m_pSwitch;
    std::atomic<int> CMainData::*m_pCount;
};

// In the order they are reminded.
const CCategory kCategoryTable[CAlarmCheck::kCategories] = {
    {2, &ServerInfo::m_bMail, &CMainData::m_nMail},
    {5, &ServerInfo::m_bDocument, &CMainData::m_nDecide},
    {6, &ServerInfo::m_bReport, &CMainData::m_nReport},
    {7, &ServerInfo::m_bTodo, &CMainData::m_nTodo},
    {3, &ServerInfo::m_bMemo, &CMainData::m_nMemo},
    {4, &ServerInfo::m_bBoard, &CMainData::m_nBoard},
    {8, &ServerInfo::m_bCircular, &CMainData::m_nCirculation},
};

QString NameKey(int category)
{
    const bool velmora = g_ServerInfo.m_bVelmora == 1;
    switch (category) {
    case 0:
        return QStringLiteral("NOTI_NOREAD_MAIN");
    case 1:
        return QStringLiteral("NOTI_NOREAD_APPROVAL");
    case 2:
        return velmora && g_MainData.m_Setting.m_nLanguage == 1 ? QStringLiteral("NOTI_NOREAD_REPORT1")
                                                                : QStringLiteral("NOTI_NOREAD_REPORT2");
    case 3:
        return velmora ? QStringLiteral("NOTI_NOREAD_TODO2") : QStringLiteral("NOTI_NOREAD_TODO1");
    case 4:
        return QStringLiteral("NOTI_NOREAD_MEMO");
    case 5:
        return QStringLiteral("NOTI_NOREAD_BOARD");
    default:
        return QStringLiteral("NOTI_NOREAD_CIRCLE");
    }
}

} // namespace

CAlarmCheck::CAlarmCheck(FnShow show, FnDone done, QObject *parent)
    : QObject(parent), platform::MessageTarget(this), m_fnShow(std::move(show)), m_fnDone(std::move(done))
{}

std::optional<CAlarmCheck::CReminder> CAlarmCheck::ReminderFor(int category)
{
    if (category < 0 || category >= kCategories)
        return std::nullopt;
    const CCategory &c = kCategoryTable[category];
    const int count = (g_MainData.*c.m_pCount).load();
    if (g_ServerInfo.*c.m_pSwitch != 1 || count == 0)
        return std::nullopt;
    CReminder reminder;
    reminder.m_nKind = c.m_nKind;
    reminder.m_strTitle = g_MainData.GetLangText(NameKey(category));
    const QString blank = category == 0 ? QStringLiteral(" ") : QString();
    reminder.m_strLine = reminder.m_strTitle + QString::number(count) + blank
                         + g_MainData.GetLangText(QStringLiteral("NOTI_NOREAD_COUNT"));
    return reminder;
}

void CAlarmCheck::Start()
{
    KillTimer(kTimerNext);
    m_nNext = 0;
    Continue();
}

void CAlarmCheck::OnTimer(UINT_PTR id)
{
    if (id != kTimerNext)
        return;
    KillTimer(kTimerNext);
    Continue();
}

void CAlarmCheck::Continue()
{
    while (m_nNext >= 0 && m_nNext < kCategories) {
        const std::optional<CReminder> reminder = ReminderFor(m_nNext++);
        if (!reminder)
            continue; // nothing to say: no pause either
        m_fnShow(*reminder);
        SetTimer(kTimerNext, kPauseMs);
        return;
    }
    m_nNext = -1;
    if (m_fnDone)
        m_fnDone();
}
