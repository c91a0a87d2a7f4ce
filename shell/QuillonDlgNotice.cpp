// The owner's slide-in notices: log-on and log-off notices, groupware item
// notices, the unread counts on the groupware bar, the unread reminder and
// what a click on a notice asks for.
#include "shell/QuillonDlg.h"

#include "chat/ChatSound.h"
#include "contacts/DlgMain.h"
#include "controls/TabMenu.h"
#include "core/DebugTrace.h"
#include "core/MainData.h"
#include "core/ResourcePath.h"
#include "core/ServerInfo.h"
#include "core/StringUtil.h"
#include "core/WebAddress.h"
#include "platform/ShellOpen.h"
#include "protocol/WebLoginKinds.h"
#include "protocol/XmlWork.h"
#include "shell/AlarmCheck.h"
#include "shell/TaskbarNotifier.h"

#include <QUrl>

namespace {

// Times of the notices, in ms: slide out, stay, slide back.
constexpr DWORD kLogOnOffShowMs = 500;
constexpr DWORD kLogOnOffStayMs = 3000;
constexpr DWORD kLogOnOffHideMs = 200;
// The quickest slide out: two steps. A notice that grew from no size to its
// full size in one step was mapped by X and never painted (a grey box).
constexpr DWORD kQuickShowMs = 2 * COM_CONTROL::CTaskbarNotifier::kTimerPrecisionMs;
constexpr DWORD kReminderShowMs = kQuickShowMs;
constexpr DWORD kReminderStayMs = 5000;
constexpr DWORD kReminderHideMs = 100;
constexpr DWORD kItemShowMs = kQuickShowMs;
constexpr DWORD kItemStayMs = 7000;
constexpr DWORD kItemHideMs = 200;
constexpr DWORD kMsPerSecond = 1000;
constexpr int kMsPerMinute = 60000;
const QColor kNoticeText(0, 0, 0);
const QColor kNoticeHoverText(0, 0, 200);
constexpr int kNoticeKindUser = 0;
constexpr int kNoticeKindMail = 2;
// Unread-count categories of the groupware bar (the DOC KINDs 0 to 6).
constexpr int kCountKinds = 7;

// What an ALARM DOC item with text shows, by its KIND.
struct CDocNotice
{
    int m_nDocKind;
    int m_nNoticeKind;
    const char *m_pszTitleKey;
    bool m_bLink; // the item's URL becomes the notice key
};

const CDocNotice kDocNotices[] = {
    {0, 2, "NOTI_MAIL_REV", false},    {1, 5, "NOTI_APPROVAL_REV", false}, {2, 6, "NOTI_REPORT_REV", false},
    {4, 7, "NOTI_TODO_REV", false},    {5, 8, "NOTI_CIRCULAR_REV", false}, {6, 4, "NOTI_BOARD_REV", true},
    {9, 9, "NOTI_CALENDAR_REV", true},
};

// Whether the item of that DOC KIND is to be shown at all.
bool IsDocNoticeOn(int docKind)
{
    const CMainSetting &setting = g_MainData.m_Setting;
    const bool doc = setting.m_bDocAlarm == 1;
    switch (docKind) {
    case 0:
        return g_ServerInfo.m_bMail == 1 && setting.m_bMailAlarm == 1;
    case 1:
        return g_ServerInfo.m_bDocument == 1 && doc;
    case 2:
        return g_ServerInfo.m_bReport == 1 && doc;
    case 4:
        return g_ServerInfo.m_bTodo == 1 && doc;
    case 5:
        return g_ServerInfo.m_bCircular == 1 && doc;
    case 6:
        return doc;
    case 9:
        return true;
    default:
        return false;
    }
}

// WEBAUTOLOGIN kind that a click on a notice of that kind asks for; 0: none.
int ClickedPageKind(int noticeKind)
{
    static constexpr std::pair<int, int> kPages[] = {{3, kPageMemo},   {4, kPageBoard}, {5, kPageApproval},
                                                     {6, kPageReport}, {7, kPageTodo},  {8, kPageCircular}};
    for (const auto &[notice, page] : kPages) {
        if (notice == noticeKind)
            return page;
    }
    return 0;
}

// The server's mail address with the user's ID filled in (never the password).
QString MailAddress(const QString &pattern)
{
    return MailPageAddress(pattern, g_MainData.m_strUserId);
}

} // namespace

void CQuillonDlg::CreateNotifiers()
{
    if (m_pNotifier)
        return;
    m_pNotifier = std::make_unique<COM_CONTROL::CTaskbarNotifier>();
    m_pNotifier->CreateNotifier(nullptr);
    m_pNotifier->SetOwner(this);
    if (!m_pNotifier->LoadSkin())
        DebugTrace(QStringLiteral("[OnInitDialog] notifier skin missing"));
    m_pNotifier->SetTextColor(kNoticeText, kNoticeHoverText);
    m_pAlarmCheck = new CAlarmCheck(
        [this](const CAlarmCheck::CReminder &r) {
            if (GetStatus() == 0)
                return; // a run that outlived its session
            m_pNotifier->ShowNotice(r.m_nKind, QString(), r.m_strTitle, r.m_strLine, QString(), kReminderShowMs,
                                    kReminderStayMs, kReminderHideMs);
        },
        [this] { OnAlarmCheckDone(); }, this);
}

// Notices name people: none stays on screen through a lock or a log-out.
void CQuillonDlg::HideNotices()
{
    if (m_pNotifier && m_pNotifier->isVisible())
        m_pNotifier->HideNotice();
    for (const QPointer<COM_CONTROL::CTaskbarNotifier> &notice : std::exchange(m_arrNoticeWnds, {})) {
        if (notice)
            notice->HideNotice(); // self-deleting: it goes
    }
}

void CQuillonDlg::ShowLogOnOffNotice(const QString &userKey, bool on)
{
    const CMainSetting &setting = g_MainData.m_Setting;
    if ((on ? setting.m_bLoginOnAlarm : setting.m_bLogoffAlarm) != 1 || !m_pNotifier)
        return;
    const TreeCtrlItem *node = g_MainData.FindUserItem(userKey);
    if (!node)
        return;
    QString text = node->m_UserInfo.m_strName;
    if (!node->m_UserInfo.m_strNickname.isEmpty())
        text += u'(' + node->m_UserInfo.m_strNickname + u')';
    const QString photo = g_MainData.GetUserPhotoPath(userKey);
    m_pNotifier->ShowNotice(kNoticeKindUser, userKey,
                            g_MainData.GetLangText(on ? QStringLiteral("LOGIN") : QStringLiteral("LOGOUT")), text,
                            photo, kLogOnOffShowMs, kLogOnOffStayMs, kLogOnOffHideMs);
}

void CQuillonDlg::ShowPendingAlarms()
{
    ++m_nPendingAlarmRuns;
    for (const AlarmmDoc &doc : std::exchange(g_MainData.m_arrNotices, {}))
        StoreUnreadCounts(doc.m_nKind, doc.m_strNew);
    if (GetStatus() == 0) {
        g_MainData.m_arrTextNotices.clear();
        return;
    }
    if (g_MainData.m_arrTextNotices.isEmpty())
        return;
    const AlarmmDoc doc = g_MainData.m_arrTextNotices.takeFirst();
    for (const CDocNotice &entry : kDocNotices) {
        if (entry.m_nDocKind != doc.m_nKind || !IsDocNoticeOn(doc.m_nKind))
            continue;
        QString titleKey = QLatin1String(entry.m_pszTitleKey);
        if (doc.m_nKind == 4 && g_ServerInfo.m_bVelmora == 1 && g_MainData.m_Setting.m_nLanguage == 1)
            titleKey = QStringLiteral("NOTI_TODO_VELMORA_REV");
        NOTICEINFO notice;
        notice.m_nKind = entry.m_nNoticeKind;
        notice.m_strTitle = g_MainData.GetLangText(titleKey);
        notice.m_strSender = doc.m_strSender;
        notice.m_strText = doc.m_strText;
        notice.m_strLink = entry.m_bLink ? doc.m_strUrl : QString();
        ShowNoticePopup(notice);
        break;
    }
    StoreUnreadCounts(doc.m_nKind, doc.m_strNew);
}

void CQuillonDlg::StoreUnreadCounts(int kind, const QString &count)
{
    COM_CONTROL::CTabMenu *menu = m_pMainPanel ? m_pMainPanel->GetTabMenu() : nullptr;
    if (!menu || kind < 0 || kind >= kCountKinds)
        return;
    std::atomic<int> *const counters[kCountKinds] = {
        &g_MainData.m_nMail, &g_MainData.m_nDecide,      &g_MainData.m_nReport, &g_MainData.m_nMemo,
        &g_MainData.m_nTodo, &g_MainData.m_nCirculation, &g_MainData.m_nBoard};
    const int number = StrToInt(count);
    counters[kind]->store(number);
    menu->SetCount(number, kind);
}

void CQuillonDlg::ShowNoticePopup(const NOTICEINFO &notice)
{
    // A notice that cannot be shown (locked) is not made: it would never slide
    // back and close itself.
    if (g_MainData.m_bLocked != 0)
        return;
    const QString sender = notice.m_strSender.isEmpty() ? QString()
                                                        : g_MainData.GetLangText(QStringLiteral("NOTI_SENDER"))
                                                              + QStringLiteral(" : ") + notice.m_strSender;
    const QString subject =
        g_MainData.GetLangText(QStringLiteral("NOTI_TITLE")) + QStringLiteral(" : ") + notice.m_strText;
    if (g_MainData.m_Setting.m_bSound == 1)
        GetChatSound()->PlayFile(g_MainData.m_Setting.m_strAlarmSound1);
    auto *window = new COM_CONTROL::CTaskbarNotifier;
    window->SetSelfDelete(1);
    window->CreateNotifier(nullptr);
    window->SetOwner(this);
    window->LoadSkin();
    window->SetTextColor(kNoticeText, kNoticeHoverText);
    m_pLatestNotice = window;
    m_arrNoticeWnds.removeAll(nullptr);
    m_arrNoticeWnds.append(window);
    // The server's seconds, counted wide: a large value must not wrap into a short stay.
    const qint64 mailStay = qint64(std::max(g_ServerInfo.m_nAlarmDelayMail, 0)) * kMsPerSecond;
    const DWORD stay = notice.m_nKind == kNoticeKindMail
                           ? DWORD(std::min<qint64>(mailStay, COM_CONTROL::CTaskbarNotifier::kMaxStayMs))
                           : kItemStayMs;
    window->ShowNotice(notice.m_nKind, notice.m_strLink, notice.m_strTitle, sender, subject, kItemShowMs, stay,
                       kItemHideMs);
    if (!window->isVisible())
        window->HideNotice(); // nothing to slide (no skin): it closes at once
}

LRESULT CQuillonDlg::OnNotifierClick(WPARAM, LPARAM lParam)
{
    // Only a notifier of this window counts: one that closed meanwhile is gone.
    auto *clicked = reinterpret_cast<COM_CONTROL::CTaskbarNotifier *>(lParam);
    const bool known = clicked && (clicked == m_pNotifier.get() || m_arrNoticeWnds.contains(clicked));
    // A click without a session asks for nothing.
    if (!known || !g_pMessengerSocket || !m_bSessionUp)
        return 1;
    const int kind = clicked->GetNoticeKind();
    const QString key = clicked->GetNoticeKey();
    CXmlWork xml;
    if (kind == kNoticeKindUser) {
        if (TreeCtrlItem *user = g_MainData.FindUserItem(key))
            SendXml(xml.BuildChatRoomCreate(user->m_UserInfo.m_strKey, 1, QString()));
        return 1;
    }
    if (kind == kNoticeKindMail) {
        if (g_ServerInfo.m_strMailUrl.isEmpty()) {
            SendXml(xml.BuildUserWebAutoLogin(kPageMail, QString(), QString()));
            return 1;
        }
        const QString url = MailAddress(g_ServerInfo.m_strMailUrl);
        if (url.isEmpty())
            DebugTrace(QStringLiteral("[OnNotifierClick] mail address is not a web address"));
        else
            platform::ShellOpen(url);
        return 1;
    }
    if (const int page = ClickedPageKind(kind))
        SendXml(xml.BuildUserWebAutoLogin(page, key, QString()));
    return 1;
}

void CQuillonDlg::RunAlarmCheck()
{
    if (!m_pAlarmCheck)
        return;
    KillTimer(kTimerReAlarm);
    m_nReAlarmMs = 0;
    DebugTrace(QStringLiteral("ArarmCheck~~1"));
    m_pAlarmCheck->Start();
}

void CQuillonDlg::OnAlarmCheckDone()
{
    CMainSetting &setting = g_MainData.m_Setting;
    if (g_ServerInfo.m_nReAlarmMin != 0)
        setting.m_nReAlarmMin = g_ServerInfo.m_nReAlarmMin;
    if (g_ServerInfo.m_bReAlarm == 1)
        setting.m_bReAlarm = 1;
    if (setting.m_bReAlarm == 1 && setting.m_nReAlarmMin > 0) {
        m_nReAlarmMs = UINT(setting.m_nReAlarmMin) * kMsPerMinute;
        SetTimer(kTimerReAlarm, m_nReAlarmMs);
    }
}
