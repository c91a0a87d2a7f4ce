// The ALARM section: the keep-alive answer with its presence list, memos,
// groupware notices, organisation changes, call signalling and time cards.
#include "protocol/XmlWork.h"

#include "core/DebugTrace.h"
#include "core/StringUtil.h"
#include "protocol/AlarmRecords.h"
#include "protocol/Arrivals.h"
#include "protocol/ReceivedBounds.h"
#include "protocol/ResultCodes.h"

#include <utility>

namespace {

using namespace kcbounds;

// Result codes of the ALARM replies besides those the owner window acts on;
// 1 asks nothing of the caller.
constexpr int kAlarmNothingToDo = 1;
constexpr int kCodeMemo = 141;
constexpr int kCodeTimecard = 143;

// Items a time-card list may apply when it gives no COUNT.
constexpr int kDefaultTimecardLimit = 10000;
static_assert(kDefaultTimecardLimit <= kMaxOrganisationUsers);
// Fields of one time-card item: key and three flags.
constexpr int kTimecardFields = 4;
// Flag one when the second field is set, and when the third is (which wins).
constexpr int kTimecardFirstIn = 2;
constexpr int kTimecardFirstOut = 1;

constexpr char kLiveTrace[] = "GetTagName() == _T(LIVE)";
constexpr char kMemoTextType[] = "text";

// The news of a call under way, besides SIP (a call coming in).
struct CSipReply
{
    const char *m_pszTag;
    int m_nCode;
    bool m_bResult; // RESULT is read
};

constexpr CSipReply kSipReplies[] = {
    {"SIPRES", kCodeSipRes, false},
    {"SIPRESULT", kCodeSipResult, true},
    {"SIPHANGUP", kCodeSipHangup, true},
    {"SIPCLOSE", kCodeSipClose, true},
};

// A plain-text memo body as HTML: the memo window shows HTML and escapes nothing.
QString PlainTextToHtml(const QString &text)
{
    QString html;
    html.reserve(text.size() + text.size() / 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&':
            html += QLatin1String("&amp;");
            break;
        case u'"':
            html += QLatin1String("&quot;");
            break;
        case u'\'':
            html += QLatin1String("&apos;");
            break;
        case u'<':
            html += QLatin1String("&lt;");
            break;
        case u'>':
            html += QLatin1String("&gt;");
            break;
        case u' ':
            html += QLatin1String("&nbsp;");
            break;
        default:
            html += c;
            break;
        }
    }
    return html;
}

AlarmmDoc ReadNotice(const CXmlWork &work)
{
    AlarmmDoc doc;
    doc.m_nKind = StrToInt(work.GetBoundedAttributeView("KIND", kMaxNumberUnits));
    doc.m_strNew = work.GetBoundedAttribute("NEW", kMaxNumberUnits);
    doc.m_strSender = work.GetBoundedAttribute("SENDER", kMaxNameUnits);
    work.GetMessageBody(doc.m_strText);
    doc.m_strUrl = work.GetBoundedAttribute("URL", kMaxAddressUnits);
    return doc;
}

} // namespace

int CXmlWork::ParseAlarm()
{
    IntoElement();
    if (!FindElement())
        return kAlarmNothingToDo;
    const QStringView tag = GetTagNameView();
    if (IsTag(tag, u"LIVE"))
        return ParseLive();
    if (IsTag(tag, u"MEMOREVDATA") || IsTag(tag, u"NEWMEMORES"))
        return ParseMemo(IsTag(tag, u"NEWMEMORES"));
    if (IsTag(tag, u"DOC")) {
        CAlarmNotices notices;
        // One document brings no more notices than a list holds; the rest are not read.
        do {
            if (GetTagNameView() == u"DOC")
                notices.notices.append(ReadNotice(*this));
        } while (notices.notices.size() < kMaxNotices && FindElement());
        if (IAlarmArrivals *arrivals = Arrivals().pAlarm)
            arrivals->OnNotices(notices);
        return kCodeAlarmDoc;
    }
    if (IsTag(tag, u"COMPANYGROUP") || IsTag(tag, u"COMPANYUSER")) {
        do {
            const QStringView change = GetTagNameView();
            if (change == u"COMPANYGROUP")
                ParseCompanyGroup();
            else if (change == u"COMPANYUSER")
                ParseCompanyUser();
        } while (FindElement());
        return kAlarmNothingToDo;
    }
    if (IsTag(tag, u"SIP")) {
        const CSipCall call{
            GetBoundedAttribute("SIPKEY", kMaxKeyUnits), GetBoundedAttribute("FROM_USERKEY", kMaxKeyUnits),
            GetBoundedAttribute("TO_USERKEY", kMaxKeyUnits), GetBoundedAttribute("VIDEO", kMaxNumberUnits)};
        if (IAlarmArrivals *arrivals = Arrivals().pAlarm)
            arrivals->OnSipCall(call);
        return kCodeSip;
    }
    for (const CSipReply &sip : kSipReplies) {
        if (tag != QLatin1String(sip.m_pszTag))
            continue;
        const CSipAnswer answer{sip.m_nCode, GetBoundedAttribute("SIPKEY", kMaxKeyUnits),
                                GetBoundedAttribute("FROM_USERKEY", kMaxKeyUnits),
                                GetBoundedAttribute("TO_USERKEY", kMaxKeyUnits),
                                sip.m_bResult ? StrToInt(GetBoundedAttributeView("RESULT", kMaxNumberUnits)) : 0};
        if (IAlarmArrivals *arrivals = Arrivals().pAlarm)
            arrivals->OnSipAnswer(answer);
        return sip.m_nCode;
    }
    if (IsTag(tag, u"TIMECARD"))
        return ParseTimecard();
    if (IsTag(tag, u"RUNRESOURCE")) {
        if (IAlarmArrivals *arrivals = Arrivals().pAlarm)
            arrivals->OnRunResource(CRunResource{});
        return kCodeRunResource;
    }
    if (IsTag(tag, u"MEMOSENDDATARESULT"))
        return ParseMemoSendResult();
    return kAlarmNothingToDo;
}

int CXmlWork::ParseLive()
{
    DebugTrace(QLatin1String(kLiveTrace));
    CLiveAnswer answer;
    answer.count = GetBoundedAttribute("COUNT", kMaxNumberUnits);
    // The list stays where it stands in the document (shared with the
    // record, not copied), unless it holds an escape and only its unescaped
    // copy gives it.
    QString document = GetDocument();
    const QStringView status = GetAttributeView("STATUS");
    const bool bInDocument = status.isEmpty()
                             || (status.data() >= document.constData()
                                 && status.data() + status.size() <= document.constData() + document.size());
    if (bInDocument) {
        answer.statusFrom = status.isEmpty() ? 0 : status.data() - document.constData();
        answer.statusSize = status.size();
        answer.text = std::move(document);
    } else {
        answer.text = status.toString();
        answer.statusSize = answer.text.size();
    }
    UpdateServerTimeOffset(false);
    if (IAlarmArrivals *arrivals = Arrivals().pAlarm)
        arrivals->OnLiveAnswer(answer);
    return kAlarmNothingToDo;
}

int CXmlWork::ParseMemo(bool bNew)
{
    MEMOINFO memo;
    memo.m_bNew = bNew ? 1 : 0;
    memo.m_strSenderKey = GetBoundedAttribute("USERKEY", kMaxKeyUnits);
    memo.m_strSendTime = GetBoundedAttribute("SENDTIME", kMaxTimeUnits);
    memo.m_strIndex = GetBoundedAttribute("INDEX", kMaxKeyUnits);
    memo.m_strMemo = GetAttribute("MEMO");
    memo.m_nCheck = StrToInt(GetBoundedAttributeView("CHECK", kMaxNumberUnits));
    memo.m_nTodo = StrToInt(GetBoundedAttributeView("TODO", kMaxNumberUnits));
    const bool bPlain = GetAttributeView("TYPE") == QLatin1String(kMemoTextType);
    if (CutToBound(memo.m_strMemo, kMaxMessageUnits))
        MarkBodyCut(memo.m_strMemo, !bPlain);
    // Escaped once, here: the memo window takes HTML and escapes nothing.
    if (bPlain)
        memo.m_strMemo = PlainTextToHtml(memo.m_strMemo);
    IntoElement();
    while (FindElement()) {
        const QStringView child = GetTagNameView();
        if (child == u"FILE" && memo.m_arrFileKeys.size() >= kMaxMemoAttachments) {
            ++memo.m_nMoreFiles;
        } else if (child == u"FILE") {
            memo.m_arrFileKeys.append(GetBoundedAttribute("FILEKEY", kMaxKeyUnits));
            memo.m_arrFileSizes.append(GetBoundedAttribute("SIZE", kMaxNumberUnits));
            QString name;
            GetElementData(name);
            memo.m_arrFileNames.append(BoundedFileName(name, kMaxFileNameUnits));
        } else if (child == u"CC" && memo.m_arrCcKeys.size() < kMaxOrganisationUsers) {
            // A memo goes to no more users than the organisation has; the rest are not read.
            memo.m_arrCcKeys.append(GetBoundedAttribute("USERKEY", kMaxKeyUnits));
        }
    }
    OutOfElement();
    if (IAlarmArrivals *arrivals = Arrivals().pAlarm)
        arrivals->OnMemo(CMemo{memo});
    return kCodeMemo;
}

int CXmlWork::ParseTimecard()
{
    const QString status = GetAttribute("STATUS");
    const QStringView count = GetBoundedAttributeView("COUNT", kMaxNumberUnits);
    // The list holds no more users than the organisation, whatever COUNT says.
    const int limit = count.isEmpty() ? kDefaultTimecardLimit : std::min(StrToInt(count), kMaxOrganisationUsers);
    CTimecards timecards;
    qsizetype from = 0;
    for (int applied = 0; applied < limit; ++applied) {
        const qsizetype end = status.indexOf(u'|', from);
        if (end < 0)
            break;
        const QStringView item = QStringView(status).sliced(from, end - from);
        from = end + 1;
        QString fields[kTimecardFields];
        qsizetype fieldFrom = 0;
        for (QString &field : fields) {
            const qsizetype fieldEnd = item.indexOf(u':', fieldFrom);
            if (fieldEnd < 0)
                break;
            // A user's key, then switches.
            field = Bounded(item.sliced(fieldFrom, fieldEnd - fieldFrom), kMaxKeyUnits).toString();
            fieldFrom = fieldEnd + 1;
        }
        int flag1 = 0;
        if (fields[1] == QLatin1String(kFlagSet))
            flag1 = kTimecardFirstIn;
        if (fields[2] == QLatin1String(kFlagSet))
            flag1 = kTimecardFirstOut;
        const int flag2 = fields[3] == QLatin1String(kFlagSet) ? 1 : 0;
        timecards.timecards.append(CTimecard{fields[0], flag1, flag2});
    }
    if (IAlarmArrivals *arrivals = Arrivals().pAlarm)
        arrivals->OnTimecards(timecards);
    return kCodeTimecard;
}

int CXmlWork::ParseMemoSendResult()
{
    const CMemoSendResult result{GetBoundedAttribute("CLIENTKEY", kMaxKeyUnits),
                                 GetAttributeView("RESULT") == QLatin1String(kFlagSet)};
    if (IAlarmArrivals *arrivals = Arrivals().pAlarm)
        arrivals->OnMemoSendResult(result);
    return kAlarmNothingToDo;
}
