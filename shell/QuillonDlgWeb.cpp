// The groupware pages that the server's one-time keys open, and the time
// card: the punch exchange and the day's work times, run on a worker.
#include "shell/QuillonDlg.h"
#include "shell/WorkTimePage.h"

#include "core/AcceptedCerts.h"
#include "core/DebugTrace.h"
#include "core/MainData.h"
#include "core/Markup.h"
#include "core/ResourcePath.h"
#include "core/ServerInfo.h"
#include "platform/HttpClient.h"
#include "platform/ShellOpen.h"
#include "protocol/WebLoginKinds.h"

#include <QApplication>
#include <QPointer>
#include <QThreadPool>
#include <QUrl>

namespace {

constexpr int kTimeCardTimeoutMs = 5000;    // each phase of each time-card request
constexpr qint64 kTimeCardMaxBytes = 50000; // the one block an answer is read as; the rest is not read
constexpr int kPunchAnswerSkip = 8;         // characters before the punch result
constexpr int kOwnKeyPrefix = 3;            // characters of the own key that name the company
constexpr char kWebViewProgram[] = "MQWebView/QWebView.exe";
constexpr char kSummaryPage[] = "/cgi-bin/NEW/summary_arg.do?foo=login";

// Pages that only name where to go ("&move=").
const std::pair<int, const char *> kMovePages[] = {
    {kPageMail, "mail"},         {kPageApproval, "approval"}, {kPageReport, "report"}, {kPageTodo, "todo"},
    {kPageCircular, "circular"}, {kPageFax, "fax"},           {kPageNasMap, "nasmap"}};

QString Enc(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// The web-login parameter with its keys percent-encoded.
QString EncodedWebLogin(const QString &param)
{
    const QString prefix = QLatin1String(kWebLoginPrefix);
    if (param.isEmpty())
        return {};
    if (!param.startsWith(prefix))
        return prefix.left(1) + Enc(param.mid(1));
    return prefix + Enc(param.mid(prefix.size()));
}

QString WebBase()
{
    return g_ServerInfo.GetHttpScheme() + g_MainData.GetWebHost();
}

// What the worker is given: every address made on the user-interface thread.
struct CPunchJob
{
    QString signIn; // the summary page with the web key
    QString timeLogin;
    QString timeCheck;
    QString workTime;
};

struct CPunchOutcome
{
    bool reached = false;
    QString answer;
    QString workTimeXml;
};

platform::CHttpResponse Fetch(const QString &url, const std::shared_ptr<platform::CHttpCookieJar> &jar)
{
    platform::CHttpRequest request;
    request.m_strUrl = url;
    request.m_pCookies = jar;
    request.m_nConnectTimeoutMs = kTimeCardTimeoutMs;
    request.m_nIdleTimeoutMs = kTimeCardTimeoutMs;
    request.m_nMaxResponseBytes = kTimeCardMaxBytes;
    // Only the first block counts (the sign-in pages' bodies not at all): a longer page is cut, not failed.
    request.m_bTruncateAtLimit = true;
    return CAcceptedCerts::Perform(request);
}

// Runs on a worker: the three requests share one web sign-in (its cookie).
CPunchOutcome RunPunch(const CPunchJob &job)
{
    CPunchOutcome outcome;
    const auto jar = std::make_shared<platform::CHttpCookieJar>();
    if (Fetch(job.signIn, jar).IsSuccess() && Fetch(job.timeLogin, jar).IsSuccess()) {
        const platform::CHttpResponse check = Fetch(job.timeCheck, jar);
        if (check.IsSuccess()) {
            outcome.reached = true;
            outcome.answer = QString::fromUtf8(check.m_body).mid(kPunchAnswerSkip);
        }
    }
    const platform::CHttpResponse work = Fetch(job.workTime, nullptr);
    if (work.IsSuccess())
        outcome.workTimeXml = QString::fromUtf8(work.m_body);
    return outcome;
}

// Hands a page to the desktop's browser; where none opens it the user is
// told, not left waiting for a page that never comes. The address is not
// shown: it holds the one-time key.
void OpenPage(const QString &url)
{
    if (platform::ShellOpen(url))
        return;
    DebugTrace(QStringLiteral("[OpenGroupwarePage] no browser opened the page"));
    CQuillonDlg::MessageBox(g_MainData.GetLangText(QStringLiteral("PAGE_NOTOPENED")), g_ServerInfo.m_strTitle);
}

} // namespace

void CQuillonDlg::OpenGroupwarePage(const QString &key, int kind, const QString &param, const QString &param2)
{
    const QString base = WebBase();
    const QString summary = base + QLatin1String(kSummaryPage);
    const QString keyPart = QStringLiteral("&key=") + Enc(key);
    for (const auto &[page, move] : kMovePages) {
        if (page == kind) {
            OpenPage(summary + QStringLiteral("&move=") + QLatin1String(move) + keyPart);
            return;
        }
    }
    switch (kind) {
    case kPageHome:
        OpenPage(summary + keyPart);
        break;
    case kPageWebDisk:
        RunWebDrive();
        break;
    case kPageMailWrite:
        OpenPage(base + QStringLiteral("/cgi-bin/NEW/write.do?&act=write") + EncodedWebLogin(m_strWebLoginParam)
                 + keyPart);
        DebugTrace(QStringLiteral("MWORK_WEBMAIL  proc~~"));
        m_strWebLoginParam.clear();
        break;
    case kPageMemo:
        OpenPage(g_ServerInfo.m_bGroupware == 1 ? summary + QStringLiteral("&move=memo") + keyPart
                                                : base + QStringLiteral("/?mod=key&main=memo") + keyPart);
        break;
    case kPageBoard:
        OpenPage(summary + QStringLiteral("&move=board&etc=") + Enc(param) + keyPart);
        break;
    case kPageSms:
        if (g_ServerInfo.m_bGroupware == 1) {
            OpenPage(summary + QStringLiteral("&move=sms2") + keyPart + EncodedWebLogin(m_strWebLoginParam));
            m_strWebLoginParam.clear();
        }
        break;
    case kPunchIn:
        PunchTimeCard(kind, QStringLiteral("stime"), QStringLiteral("startTime"), 1);
        break;
    case kPunchOut:
        PunchTimeCard(kind, QStringLiteral("etime"), QStringLiteral("endTime"), 0);
        break;
    case kPunchInReport:
        PunchTimeCard(kind, QStringLiteral("stime"), QStringLiteral("startTime"), 0);
        break;
    case kMemoDownload:
        // Routed by the window's identity; the window checks the file is one it listed. Identities are
        // unique, and the save dialog may have let other windows go: nothing is looked at after the one.
        for (IMemoReadWindow *window : QList<IMemoReadWindow *>(g_MainData.m_arrMemoReadWnds)) {
            if (window->GetIdentity() == param) {
                window->DownloadAttachment(key, param2);
                break;
            }
        }
        break;
    case kMemoAttach:
        // The compose window adds only a path it asked for itself; its notice may let other windows go.
        for (IMemoWriteWindow *window : QList<IMemoWriteWindow *>(g_MainData.m_arrMemoWriteWnds)) {
            if (window->GetIdentity() == param) {
                window->AddAttachment(key, param2);
                break;
            }
        }
        break;
    case kPageWebView:
        if (g_MainData.m_Setting.m_strGroupwareView == u"1")
            RunSibling(COM_CONTROL::CGetResourcePath().GetAppFolder() + QLatin1String(kWebViewProgram),
                       {summary + keyPart});
        break;
    default:
        break;
    }
}

void CQuillonDlg::PunchTimeCard(int kind, const QString &move, const QString &mode, int checkType)
{
    const QString timeBase = g_ServerInfo.GetHttpScheme() + g_MainData.m_strDomain;
    CPunchJob job;
    job.signIn = WebBase() + QLatin1String(kSummaryPage) + QStringLiteral("&move=") + move + QStringLiteral("&key=")
                 + Enc(g_MainData.m_strWebLoginKey);
    job.timeLogin = timeBase + QStringLiteral("/groupware/login.php?gw=2&move=") + move;
    job.timeCheck = timeBase
                    + QStringLiteral("/groupware/?category=time&section=getTimeOK&check_type=2&t=%1&mode=")
                          .arg(checkType == 1 ? 1 : 2)
                    + mode;
    job.workTime = timeBase + QStringLiteral("/groupware/msgtime.php?cn=")
                   + Enc(g_MainData.m_MyInfo.m_strKey.left(kOwnKeyPrefix)) + QStringLiteral("&id=")
                   + Enc(g_MainData.m_MyInfo.m_strId.isEmpty() ? g_MainData.m_strUserId : g_MainData.m_MyInfo.m_strId);
    m_strWorkStart.clear();
    m_strWorkEnd.clear();
    ++m_nPunchesRunning;
    QPointer<CQuillonDlg> owner(this);
    QThreadPool::globalInstance()->start([job, kind, owner] {
        const CPunchOutcome outcome = RunPunch(job);
        QMetaObject::invokeMethod(
            qApp,
            [owner, kind, outcome] {
                if (owner)
                    owner->OnPunchDone(kind, outcome.reached, outcome.answer, outcome.workTimeXml);
            },
            Qt::QueuedConnection);
    });
}

void CQuillonDlg::OnPunchDone(int kind, bool reached, const QString &answer, const QString &workTimeXml)
{
    --m_nPunchesRunning;
    ReadWorkTimes(workTimeXml, m_strWorkStart, m_strWorkEnd);
    if (!reached) {
        // The quiet punch at sign-in says so too: the user believes they are clocked in.
        MessageBox(g_MainData.GetLangText(QStringLiteral("PUNCH_NOTREACHED")), g_ServerInfo.m_strTitle);
        return;
    }
    if (kind == kPunchIn)
        return;
    const QString text = g_MainData.GetLangText(PunchAnswerKey(kind != kPunchOut, answer));
    if (!text.isEmpty())
        MessageBox(text, g_ServerInfo.m_strTitle);
}

QString CQuillonDlg::PunchAnswerKey(bool punchIn, const QString &answer)
{
    if (punchIn) {
        if (answer == u"1}" || answer.startsWith(u"1,"))
            return QStringLiteral("PUNCH_INCHECK");
        if (answer == u"-2}")
            return QStringLiteral("PUNCH_INCKECKALREADY");
        if (answer == u"-3}")
            return QStringLiteral("PUNCH_OUTCKECKALREADY");
        return {};
    }
    if (answer == u"1}")
        return QStringLiteral("PUNCH_OUTCHECK");
    if (answer == u"-3}")
        return QStringLiteral("PUNCH_INOUTEMPTY");
    if (answer == u"-2}")
        return QStringLiteral("PUNCH_OUTCKECKALREADY");
    return QStringLiteral("PUNCH_OUTPROBLEM");
}

QString CQuillonDlg::WorkTimeText(const QString &hhmm)
{
    return ::WorkTimeText(hhmm);
}
