// Feeds arbitrary text to the received-document dispatch with a signed-in
// state: a panel, a talk list, chat windows and users the handlers can reach,
// so that history pages, presence lists, file offers and message fonts are
// all parsed. Every input starts from a fresh application data, so an input
// behaves the same whatever ran before it. The CHAT records go through a
// receiver that reads every field and checks that each came from the input,
// then on to the program's own receiver, so that their effects run too.
// Every field of every record must be within the bound its parser gives it
// (protocol/ReceivedBounds.h), and every list within its count.
//
// Each input is read with one request of every kind out that an answer is
// acted on for (protocol/RequestsOut.h): the first answer of a kind reaches
// its receiver, a second in the same input (a nested document's) is dropped.
//
// Speed: a fresh application data has no folder for received files, and the
// first file offer makes one and saves the settings file, a disk write per
// input. The folder is made once, before the first input, and every fresh
// state is pointed at it.
#include "core/TreeCtrlItem.h"
#include "protocol/AlarmRecords.h"
#include "protocol/Arrivals.h"
#include "protocol/FileRecords.h"
#include "protocol/GuestRecords.h"
#include "protocol/PresenceApplier.h"
#include "protocol/ReceivedBounds.h"
#include "protocol/ReplyFakes.h"
#include "protocol/RequestsOut.h"
#include "protocol/UserRecords.h"
#include "shell/ChatArrivals.h"

#include <QGuiApplication>
#include <cstddef>
#include <cstdint>

namespace {

using namespace kcbounds;

QString g_receiveFolder;

// What a message body cut at the door ends with, past its bound: the line
// that says so, in any language (and as HTML in a memo).
constexpr qsizetype kBodyNoteRoom = 512;
// The room the seeds' member lists are for (an answer for another is dropped unread).
constexpr char kSeedRoomKey[] = "r1";

// A field longer than its bound, or a list longer than its count, is a finding.
void Bound(const QString &text, qsizetype bound)
{
    if (text.size() > bound)
        __builtin_trap();
}

template <class List>
void Count(const List &list, qsizetype count)
{
    if (qsizetype(list.size()) > count)
        __builtin_trap();
}

// Reads every field of every record handed on, so that a record holding
// anything but whole values shows under the sanitizers.
qsizetype g_touched = 0;

void Touch(const QString &text)
{
    for (const QChar c : text)
        g_touched += c.unicode();
}

void TouchNode(const TreeCtrlItem &node)
{
    const USERINFO &u = node.m_UserInfo;
    Bound(u.m_strKey, kMaxKeyUnits);
    Bound(u.m_strName, kMaxNameUnits);
    Bound(u.m_strPosition, kMaxNameUnits);
    Bound(u.m_strEmail, kMaxShortTextUnits);
    Bound(u.m_strPhotoTime, kMaxTimeUnits);
    for (const QString *text : {&u.m_strKey, &u.m_strParentKey, &u.m_strName, &u.m_strLongName, &u.m_strKanaName,
                                &u.m_strNickname, &u.m_strDutyName, &u.m_strBaseGroup, &u.m_strLongPosition,
                                &u.m_strPosition, &u.m_strLocalPhone, &u.m_strPhone, &u.m_strMobilePhone, &u.m_strEmail,
                                &u.m_strPhotoTime, &u.m_strSip, &u.m_strHeader, &u.m_strPcDevice, &u.m_strMobileDevice})
        Touch(*text);
    g_touched += u.m_nSex + u.m_nStatus + u.m_nKind + u.m_nNodeKind + u.m_nFolder + u.m_nFavourite;
}

class TouchingUserArrivals : public IUserArrivals
{
public:
    void OnLoginAnswer(const CLoginAnswer &r) override
    {
        g_touched += r.result + (r.accepted ? 1 : 0) + r.sex + (r.runResource ? 1 : 0) + r.decide + r.circulation
                     + r.mail + r.memo + r.report + r.todo + r.board + r.notFile + r.setPassword + r.autoLogin
                     + (r.pushAlways ? 1 : 0) + (r.hasDomains ? 1 : 0) + (r.hasSupport ? 1 : 0);
        for (const QString *text :
             {&r.userKey, &r.userName, &r.nickname, &r.localPhone, &r.id, &r.domain, &r.mobilePhone, &r.sip,
              &r.sipPassword, &r.webLoginKey, &r.userListStamp, &r.mode, &r.support})
            Touch(*text);
        Bound(r.userKey, kMaxKeyUnits);
        Bound(r.userName, kMaxNameUnits);
        Bound(r.nickname, kMaxNameUnits);
        Bound(r.sipPassword, kMaxShortTextUnits);
        Bound(r.webLoginKey, kMaxAddressUnits);
        Bound(r.support, kMaxShortTextUnits);
        Count(r.menuOff, kMaxMenuAttributes);
        Count(r.domains, kMaxDomains);
        for (const QString &name : r.menuOff)
            Touch(name);
        for (const COM_STRUCT::DOMAININFO &domain : r.domains) {
            Touch(domain.m_strKey);
            Touch(domain.m_strText);
            Touch(domain.m_strDomainKey);
        }
    }
    void OnLoginReq(const CLoginReq &r) override
    {
        Touch(r.usb);
        Touch(r.mac);
        Touch(r.card);
        Touch(r.cardKey);
    }
    void OnReLogin(const CReLogin &r) override
    {
        g_touched += r.result;
        Count(r.presence, kMaxOrganisationUsers);
        for (const CUserStatus &status : r.presence)
            OnUserStatus(status);
    }
    void OnUserListStart(const CUserListStart &r) override { g_touched += r.code + (r.startOver ? 1 : 0); }
    void OnGroupNode(std::unique_ptr<TreeCtrlItem> node) override { TouchNode(*node); }
    void OnUserNode(std::unique_ptr<TreeCtrlItem> node) override { TouchNode(*node); }
    void OnUserListPage(const CUserListPage &r) override { g_touched += r.code + (r.lastPage ? 1 : 0); }
    void OnUserStatus(const CUserStatus &r) override
    {
        Bound(r.userKey, kMaxKeyUnits);
        Bound(r.loginType, kMaxWordUnits);
        Touch(r.userKey);
        g_touched += r.status;
        Touch(r.loginType);
    }
    void OnLogOnOff(const CUserLogOnOff &r) override
    {
        Touch(r.userKey);
        g_touched += r.login;
        Touch(r.loginType);
    }
    void OnPassword(const CUserPassword &r) override { g_touched += r.result; }
    void OnWebAutoLogin(const CUserWebAutoLogin &r) override
    {
        Bound(r.key, kMaxAddressUnits);
        Bound(r.parameter, kMaxAddressUnits);
        Touch(r.key);
        g_touched += r.kind;
        Touch(r.parameter);
        Touch(r.parameter2);
    }
    void OnClose(const CUserClose &r) override { Touch(r.status); }
    void OnNickname(const CUserNickname &r) override
    {
        Bound(r.name, kMaxNameUnits);
        Touch(r.userKey);
        Touch(r.name);
    }
    void OnFolderCreate(const CFolderCreate &r) override
    {
        Bound(r.name, kMaxNameUnits);
        Touch(r.name);
        Touch(r.folderKey);
        Touch(r.parentKey);
    }
    void OnUserAdd(const CUserAdd &r) override
    {
        g_touched += r.done ? 1 : 0;
        Touch(r.folderKey);
        Count(r.userKeys, kMaxOrganisationUsers);
        for (const QString &key : r.userKeys) {
            Bound(key, kMaxKeyUnits);
            Touch(key);
        }
    }
    void OnPushAlways(const CUserPushAlways &r) override { g_touched += (r.done ? 1 : 0) + r.enable; }
    void OnAlertRoom(const CAlertRoom &r) override
    {
        Touch(r.roomKey);
        g_touched += r.enable;
    }
};

class TouchingAlarmArrivals : public IAlarmArrivals
{
public:
    // The list must lie inside the text the record holds; it is then read on
    // the presence applier's worker, as the program's receiver has it read.
    void OnLiveAnswer(const CLiveAnswer &r) override
    {
        Touch(r.count);
        if (r.statusFrom < 0 || r.statusSize < 0 || r.statusFrom > r.text.size()
            || r.statusSize > r.text.size() - r.statusFrom)
            __builtin_trap();
        for (const QChar c : r.Status())
            g_touched += c.unicode();
        CPresenceApplier::Instance().Start(r.text, r.Status(), r.count);
    }
    void OnNotices(const CAlarmNotices &r) override
    {
        Count(r.notices, kMaxNotices);
        for (const AlarmmDoc &doc : r.notices) {
            Bound(doc.m_strText, kMaxMessageUnits + kBodyNoteRoom);
            Bound(doc.m_strUrl, kMaxAddressUnits);
            Bound(doc.m_strSender, kMaxNameUnits);
            g_touched += doc.m_nKind;
            Touch(doc.m_strNew);
            Touch(doc.m_strSender);
            Touch(doc.m_strText);
            Touch(doc.m_strUrl);
        }
    }
    void OnTimecards(const CTimecards &r) override
    {
        Count(r.timecards, kMaxOrganisationUsers);
        for (const CTimecard &timecard : r.timecards) {
            Bound(timecard.userKey, kMaxKeyUnits);
            Touch(timecard.userKey);
            g_touched += timecard.flag1 + timecard.flag2;
        }
    }
    void OnMemo(const CMemo &r) override
    {
        const MEMOINFO &m = r.memo;
        g_touched += m.m_bNew + m.m_nCheck + m.m_nTodo + m.m_nMoreFiles;
        Bound(m.m_strSenderKey, kMaxKeyUnits);
        Count(m.m_arrCcKeys, kMaxOrganisationUsers);
        for (const QString &name : m.m_arrFileNames)
            Bound(name, kMaxFileNameUnits);
        for (const QString &size : m.m_arrFileSizes)
            Bound(size, kMaxNumberUnits);
        for (const QString *text : {&m.m_strSenderKey, &m.m_strSendTime, &m.m_strMemo, &m.m_strIndex})
            Touch(*text);
        for (const QStringList *list : {&m.m_arrFileKeys, &m.m_arrFileNames, &m.m_arrFileSizes, &m.m_arrCcKeys}) {
            for (const QString &text : *list)
                Touch(text);
        }
    }
    void OnMemoSendResult(const CMemoSendResult &r) override
    {
        Touch(r.clientKey);
        g_touched += r.sent ? 1 : 0;
    }
    void OnSipCall(const CSipCall &r) override
    {
        Bound(r.sipKey, kMaxKeyUnits);
        Touch(r.sipKey);
        Touch(r.fromKey);
        Touch(r.toKey);
        Touch(r.video);
    }
    void OnSipAnswer(const CSipAnswer &r) override
    {
        g_touched += r.code + r.result;
        Touch(r.sipKey);
        Touch(r.fromKey);
        Touch(r.toKey);
    }
    void OnRunResource(const CRunResource &) override { ++g_touched; }
    void OnCompanyGroup(const CCompanyGroup &r) override
    {
        for (const QString *text : {&r.mode, &r.key, &r.parentKey, &r.name, &r.header})
            Touch(*text);
        Bound(r.name, kMaxNameUnits);
    }
    void OnCompanyUser(const CCompanyUser &r) override
    {
        const USERINFO &u = r.user;
        for (const QString *text :
             {&r.mode, &r.loginType, &u.m_strKey, &u.m_strParentKey, &u.m_strName, &u.m_strLongName, &u.m_strShortName,
              &u.m_strNickname, &u.m_strKanaName, &u.m_strEmail, &u.m_strLongPosition, &u.m_strPosition,
              &u.m_strMobilePhone, &u.m_strPhone, &u.m_strLocalPhone, &u.m_strDutyName, &u.m_strBaseGroup,
              &u.m_strPhotoTime})
            Touch(*text);
        Bound(u.m_strName, kMaxNameUnits);
        Bound(u.m_strEmail, kMaxShortTextUnits);
        g_touched += u.m_nStatus + u.m_nSex + u.m_nKind;
    }
};

// The transfers are read through and dropped, as with no window to take them.
void TouchTransfer(const FILETRANSINFO &r)
{
    Bound(r.m_strFileName, kMaxFileNameUnits);
    Bound(r.m_strReceiver, kMaxKeyListUnits);
    Bound(r.m_strRoomKey, kMaxKeyUnits);
    Bound(r.m_strLocalPath, kMaxFileNameUnits);
    Bound(r.m_strThumbnail, kMaxThumbnailUnits);
    for (const QString *text :
         {&r.m_strFileName, &r.m_strFileSize, &r.m_strFileKey, &r.m_strSender, &r.m_strReceiver, &r.m_strRoomKey,
          &r.m_strLocalPath, &r.m_strIp, &r.m_strSent, &r.m_strStatus, &r.m_strThumbnail, &r.m_strFlag1, &r.m_strFlag2})
        Touch(*text);
    g_touched += r.m_nPort + r.m_bCloudDisk + r.m_nSending + r.m_nReceiving + int(r.m_nTime) + r.m_number.value_or(0);
}

class TouchingFileArrivals : public IFileArrivals
{
public:
    void OnFileRes(CFileRes &&r) override { TouchTransfer(*r.transfer); }
    void OnFileOffer(CFileOffer &&r) override
    {
        g_touched += r.request ? 1 : 0;
        TouchTransfer(*r.transfer);
    }
    void OnFileFinish(const CFileFinish &r) override
    {
        Touch(r.roomKey);
        Touch(r.number);
        g_touched += (r.done ? 1 : 0) + r.cloudDisk;
        g_touched += r.timeStamp.value_or(0);
    }
    void OnFileWant(const CFileWant &r) override
    {
        Touch(r.roomKey);
        Touch(r.number);
        Touch(r.fileKey);
        Touch(r.result);
    }
    void OnFileSave(const CFileSave &r) override { g_touched += r.saved ? 1 : 0; }
};

class TouchingGuestArrivals : public IGuestArrivals
{
public:
    void OnGuestAdd(const CGuestAdd &r) override { Touch(r.key); }
    void OnGuestList(const CGuestList &r) override
    {
        Count(r.guests, kMaxGuests);
        for (const CGuestItem &guest : r.guests) {
            Bound(guest.name, kMaxNameUnits);
            Touch(guest.name);
            Touch(guest.key);
        }
    }
    void OnGuestRoomMember(const CGuestRoomMember &r) override
    {
        g_touched += r.accepted ? 1 : 0;
        Touch(r.roomKey);
        Touch(r.guestKey);
        Touch(r.guestName);
    }
    void OnGuestRoomGuest(const CGuestRoomGuest &r) override
    {
        Touch(r.roomKey);
        Touch(r.userKey);
        Touch(r.userName);
    }
};

TouchingUserArrivals g_userArrivals;
TouchingAlarmArrivals g_alarmArrivals;
TouchingFileArrivals g_fileArrivals;
TouchingGuestArrivals g_guestArrivals;

// Every field of a record is read through; a field longer than the input, or
// a member list with more entries than the input has characters, cannot have
// come from it.
class CheckingChatArrivals : public IChatArrivals
{
public:
    void Begin(qsizetype inputSize) { m_nInputSize = inputSize; }

    void OnChatMsg(const CChatMsg &m) override
    {
        // The number and time are numbers by now: no text of theirs is left to bound.
        Check({&m.roomKey, &m.userKey, &m.readers, &m.font, &m.format, &m.fontSize, &m.clientKey, &m.text});
        Bound(m.roomKey, kMaxKeyUnits);
        Bound(m.readers, kMaxKeyListUnits);
        Bound(m.font, kMaxNameUnits);
        Bound(m.text, kMaxMessageUnits + kBodyNoteRoom);
        ProgramChatArrivals().OnChatMsg(m);
    }
    void OnChatRoomCreate(const CChatRoomCreate &r) override
    {
        Check({&r.roomKey, &r.type});
        ProgramChatArrivals().OnChatRoomCreate(r);
    }
    void OnChatRoomInvite(const CChatRoomInvite &r) override
    {
        Check({&r.roomKey, &r.whos});
        ProgramChatArrivals().OnChatRoomInvite(r);
    }
    void OnChatRoomOne(const CChatRoomOne &r) override
    {
        Check({&r.roomKey, &r.type});
        if (qsizetype(r.members.size()) > m_nInputSize)
            __builtin_trap();
        Count(r.members, kMaxShownRoomMembers);
        for (const CChatRoomMember &member : r.members) {
            Check({&member.userKey, &member.name, &member.userType});
            Bound(member.userKey, kMaxKeyUnits);
            Bound(member.name, kMaxNameUnits);
        }
        ProgramChatArrivals().OnChatRoomOne(r);
    }
    void OnChatMsgRead(const CChatMsgRead &r) override
    {
        Check({&r.roomKey, &r.userKey});
        g_touched += r.number.value_or(0);
        ProgramChatArrivals().OnChatMsgRead(r);
    }
    void OnChatAllRead(const CChatAllRead &r) override
    {
        Check({&r.roomKey, &r.userKey});
        g_touched += r.timeStamp;
        ProgramChatArrivals().OnChatAllRead(r);
    }
    void OnChatTyping(const CChatTyping &r) override
    {
        Check({&r.roomKey, &r.userKey, &r.status, &r.userName});
        Bound(r.userName, kMaxNameUnits);
        ProgramChatArrivals().OnChatTyping(r);
    }
    void OnChatRoomOut(const CChatRoomOut &r) override
    {
        Check({&r.roomKey, &r.userKey});
        ProgramChatArrivals().OnChatRoomOut(r);
    }
    void OnChatRemote(const CChatRemote &r) override
    {
        Check({&r.roomKey, &r.myKey, &r.otherKey, &r.ip, &r.port});
        ProgramChatArrivals().OnChatRemote(r);
    }
    void OnChatRemoteResult(const CChatRemoteResult &r) override
    {
        Check({&r.roomKey, &r.ip, &r.port, &r.myKey, &r.otherKey, &r.result});
        ProgramChatArrivals().OnChatRemoteResult(r);
    }
    void OnChatRemoteStart(const CChatRemoteStart &r) override
    {
        Check({&r.roomKey, &r.myKey, &r.otherKey});
        ProgramChatArrivals().OnChatRemoteStart(r);
    }
    void OnChatRoomName(const CChatRoomName &r) override
    {
        Check({&r.roomKey, &r.name});
        Bound(r.name, kMaxNameUnits);
        ProgramChatArrivals().OnChatRoomName(r);
    }
    void OnChatRoomList(const CChatRoomList &r) override
    {
        if (qsizetype(r.rooms.size()) > m_nInputSize)
            __builtin_trap();
        Count(r.rooms, kMaxRooms);
        for (const CChatRoomRow &row : r.rooms) {
            Check({&row.roomKey, &row.alias, &row.msg, &row.liveChat, &row.guestChat, &row.name, &row.userKey,
                   &row.type, &row.users});
            Bound(row.alias, kMaxNameUnits);
            Bound(row.msg, kMaxMessageUnits + kBodyNoteRoom);
            Bound(row.users, kMaxKeyListUnits);
        }
        ProgramChatArrivals().OnChatRoomList(r);
    }
    void OnChatTalkPage(const CChatTalkPage &r) override
    {
        if (qsizetype(r.rows.size()) > m_nInputSize)
            __builtin_trap();
        Count(r.rows, kMaxTalkRows);
        Check({&r.roomKey, &r.sort, &r.talkCount});
        for (const CChatTalkRow &row : r.rows) {
            Check({&row.userKey, &row.font, &row.unread, &row.text, &row.fileName, &row.fileSize, &row.fileKey,
                   &row.revUserKey, &row.sendUserKey, &row.ip, &row.thumbnail});
            Bound(row.text, kMaxMessageUnits + kBodyNoteRoom);
            Bound(row.fileName, kMaxFileNameUnits);
            Bound(row.thumbnail, kMaxThumbnailUnits);
        }
        ProgramChatArrivals().OnChatTalkPage(r);
    }

private:
    void Check(std::initializer_list<const QString *> fields)
    {
        for (const QString *field : fields) {
            if (field->size() > m_nInputSize)
                __builtin_trap();
            // Reading every character lets the sanitizers see a field that is not whole.
            m_nTouched = m_nTouched + qHash(*field);
        }
    }

    qsizetype m_nInputSize = 0;
    volatile size_t m_nTouched = 0;
};

CheckingChatArrivals g_chatArrivals;

class ReceivedState : public kctest::ReplyFixture
{
public:
    void Begin()
    {
        SetUp();
        // The users and the room the test documents name.
        for (const char *key : {"u0", "u1", "u2", "me"})
            AddNamedUser(QLatin1String(key), QLatin1String(key));
        OpenWindow(QStringLiteral("r1"));
        g_ServerInfo.m_bSaveLog = 0;
        g_MainData.m_Setting.m_strSendFilePath = g_receiveFolder;
    }
    void End() { TearDown(); }
    int Parse(const QString &text) { return m_work.ParseReceived(text); }
    void TestBody() override {}
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QGuiApplication app(*argc, *argv);
    Arrivals().pUser = &g_userArrivals;
    Arrivals().pAlarm = &g_alarmArrivals;
    Arrivals().pFile = &g_fileArrivals;
    Arrivals().pGuest = &g_guestArrivals;
    ReceivedState state;
    state.Begin();
    g_receiveFolder = g_MainData.GetReceiveFolder(QString());
    state.End();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    ReceivedState state;
    state.Begin();
    for (int kind = 0; kind < kAskedAnswerKinds; ++kind)
        NoteRequestOut(AskedAnswer(kind));
    // Member lists are asked room by room: the one the seeds name is asked for.
    NoteRequestOut(AskedAnswer::RoomOne, QLatin1String(kSeedRoomKey));
    g_chatArrivals.Begin(text.size());
    Arrivals().pChat = &g_chatArrivals;
    state.Parse(text);
    Arrivals().pChat = nullptr;
    state.End();
    return 0;
}
