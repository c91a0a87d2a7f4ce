// Writing into the chat window: live and history messages, system lines and
// date separators, with sound, flashing and the talk list's line.
#include "chat/ChatDlg.h"
#include "core/ChatWindowHost.h"

#include "chat/ChatSound.h"
#include "chat/ChatTalkLine.h"
#include "chat/ChatTimeText.h"
#include "core/DebugTrace.h"
#include "core/MainData.h"
#include "core/StringUtil.h"
#include "protocol/XmlWork.h"

#include <QFileInfo>

#include <algorithm>

namespace DLG_UI {

namespace {

// The separator's text, the system's own (11 characters).
const QString kDateLineText = QStringLiteral("날짜표시 되었습니다.");
// A room's first message carries this number.
constexpr int kFirstNumber = 1;
constexpr int kSent = 1;
constexpr BYTE kSoundOn = 1;

} // namespace

QString CChatDlg::UserPhotoPath(const QString &userKey)
{
    const QString path = g_MainData.GetUserPhotoCachePath(userKey);
    return !path.isEmpty() && QFileInfo(path).isFile() ? path : QString();
}

void CChatDlg::OnUserPhotoChanged(const QString &userKey)
{
    if (!m_pChatView)
        return;
    const QString path = UserPhotoPath(userKey);
    COM_CONTROL::CChatViewModel &model = m_pChatView->Model();
    for (int i = 0; i < model.GetItemCount(); ++i) {
        CHATITEM *item = model.GetItem(i);
        if (item->mUserKey == userKey)
            item->mPhotoPath = path;
    }
    if (IsMember(userKey))
        UpdateRoomPhotos();
    m_pChatView->viewport()->update();
}

void CChatDlg::WriteMessage(TreeCtrlItem *sender, CHATMESSAGE *msg, int position, const CHATALERT &alert)
{
    if (!msg || (g_MainData.m_bGuestMode == 0 && !GetRoomItem()))
        return;
    const bool bOwn = sender && sender->m_UserInfo.m_strKey == OwnKey();
    if (alert.sound) {
        // A history page's rows sound once, when the page is written; rows
        // read again to fill what the window misses do not.
        if (!mPageOpen)
            PlayMessageSound();
        else if (m_answer.ask.kind != CTalkAsk::Kind::Gap)
            mPageSoundDue = true;
    }
    if (!m_listUser || m_listUser->GetCount() == 0)
        AskForMembers();
    if (mReady == 0) {
        WriteNotReady(msg, alert.flash);
        return;
    }
    if (!sender || TakenAsHeld(sender, msg, position, bOwn))
        return;
    const int number = msg->mNumber.value_or(0);
    const qint64 time = msg->mTime;
    if (msg->mNumber && position == -1 && m_pChatView && m_pChatView->Model().GetItemCount() > 0
        && m_pChatView->Model().GetItem(0)->mNumber.value_or(0) > number)
        mMinNumber = number;
    const QString listTime = ChatListTimeText(time);
    const bool live = position == -1 && !mPageOpen;
    if (live && number > 0)
        m_pager.OnLastNumber(number);
    // Rows stored after the newest one held, once the newest rows left
    // memory, are read from there in order when the user comes back down;
    // as they come they only sound, flash and show in the strip.
    const bool beyondHeld = live && msg->mNumber && m_pChatView && !m_pager.HoldsNewest();
    // A stored row goes where the server's order puts it: before own messages
    // still waiting, and among the rows shown when it came late; a row of a
    // history answer anywhere among the rows held.
    const int inside = position == -1 && msg->mNumber && !beyondHeld ? InnerLivePlace(number, time, true, !live) : -1;
    if (inside < 0 && !beyondHeld)
        WriteDateLine(time, msg, position);
    if (unsigned(mMaxNumber) < unsigned(number))
        mMaxNumber = number;
    std::unique_ptr<CHATITEM> item = MakeMessageItem(sender, msg);
    if (bOwn) {
        if (!beyondHeld)
            PlaceOwnItem(std::move(item), msg, position, inside);
    } else {
        item->mKind = COM_CONTROL::CHATKIND_RECEIVE_TEXT;
        // A sender outside the organisation shows under the key.
        const QString &name = sender->m_UserInfo.m_strName;
        item->mName = name.isEmpty() ? sender->m_UserInfo.m_strKey : name;
        mFlashCount = 0;
        // Whether an arriving message flashes is the caller's rule (the chat
        // receiver's); history rows never do.
        if (alert.flash)
            StartFlash("[WINDOWFLASH]  CChatDlg::WriteMessage2");
        if (beyondHeld)
            m_pChatView->Model().ShowOnStrip(*item);
        else
            PlaceItem(std::move(item), position, inside);
    }
    if (number == mMaxNumber && GetRoomItem())
        UpdateTalkLine(msg, listTime, position);
    if (live) {
        TrimTranscript();
        AskNext(); // a row missing before it is asked for
    }
}

bool CChatDlg::TakenAsHeld(const TreeCtrlItem *sender, CHATMESSAGE *msg, int position, bool bOwn)
{
    if (!msg->mNumber || !m_pChatView)
        return false;
    // After a reconnection the catch-up brings rows the transcript may
    // already hold, and the server's copy of own items still waiting.
    if (const CHATITEM *held = m_pChatView->Model().FindText(msg->mNumber)) {
        // Another message under a number held, as it comes: the server
        // gives its numbers again (its log went back to an older copy).
        const QString &heldText = held->mCut == 1 ? held->mFullText : held->mText;
        if (position == -1 && !mPageOpen && sender
            && (heldText != msg->mText || held->mUserKey != sender->m_UserInfo.m_strKey))
            ReloadFromServer();
        return true;
    }
    // Not the live echo rule (the chat receiver confirms an echo the
    // window is still waiting for, by its client key): this is the row
    // the server stored of an own message whose echo never came, because
    // the connection went or the wait ran out first. A stored row carries
    // no client key, so it is matched by its text among the own items
    // never confirmed, and completes that item instead of being written
    // beside it. A late live echo of an item whose wait ran out lands
    // here too and is matched by its client key as well.
    if (CHATITEM *own = bOwn ? FindUnconfirmedOwnItem(msg) : nullptr) {
        ConfirmItem(own, msg, false);
        return true;
    }
    return false;
}

void CChatDlg::PlayMessageSound()
{
    if (g_MainData.m_Setting.m_bSound == kSoundOn)
        GetChatSound()->PlayFile(g_MainData.m_Setting.m_strAlarmSound2);
}

std::unique_ptr<COM_CONTROL::CHATITEM> CChatDlg::MakeMessageItem(const TreeCtrlItem *sender,
                                                                 const CHATMESSAGE *msg) const
{
    auto item = std::make_unique<CHATITEM>();
    const qint64 time = msg->mTime;
    item->mText = msg->mText;
    item->mPhotoPath = UserPhotoPath(sender->m_UserInfo.m_strKey);
    for (const QString &key : msg->mUnreadKeys)
        item->mUnreadMap.SetAt(key, g_MainData.FindUserItem(key));
    item->mTimeText = ChatItemTimeText(time);
    item->mReadByMe = msg->mRead;
    item->mTime = time;
    item->mNumber = msg->mNumber;
    std::copy(std::begin(msg->mColor), std::end(msg->mColor), item->mColor);
    if (!msg->mFontFace.isEmpty()) {
        item->mFontFace = msg->mFontFace;
        item->mFontSize = COM_CONTROL::ChatFontSize(msg->mFontSize);
    }
    item->mUserKey = sender->m_UserInfo.m_strKey;
    return item;
}

void CChatDlg::PlaceOwnItem(std::unique_ptr<CHATITEM> owned, const CHATMESSAGE *msg, int position, int inside)
{
    owned->mKind = COM_CONTROL::CHATKIND_SEND_TEXT;
    owned->mSendState = msg->mSendState;
    owned->mClientKey = msg->mClientKey;
    CHATITEM *item = PlaceItem(std::move(owned), position, inside);
    if (position != -1 || !item)
        return;
    if (msg->mClientKeyText.contains(QLatin1String(kClientKeyPrefix))) {
        m_pChatView->AddPending(item);
        return;
    }
    if (!msg->mClientKeyText.isEmpty() || !m_pChatView->IsPendingMessage(QString(), item->mText))
        return;
    // The same text came back without its client key (sent from another
    // device, or echoed without it): it is delivered, and so is the waiting
    // item with that text, whose wait ends here.
    item->mSendState = kSent;
    for (const COM_CONTROL::SENDTIMEMESSAGE &wait : m_pChatView->Model().GetSendLine()) {
        CHATITEM *waiting = wait.item;
        if (waiting != item && (waiting->mCut == 1 ? waiting->mFullText : waiting->mText) == msg->mText) {
            waiting->mSendState = kSent;
            m_pChatView->RemovePending(waiting);
            break;
        }
    }
    m_pChatView->viewport()->update();
}

COM_CONTROL::CHATITEM *CChatDlg::PlaceItem(std::unique_ptr<CHATITEM> item, int position, int inside)
{
    if (!m_pChatView) {
        mPendingItems.push_back(std::move(item));
        return nullptr;
    }
    // A stored own row of a history answer is read where it stands: it does
    // not take the view to the end as an own text written now does.
    COM_CONTROL::CChatViewModel &model = m_pChatView->Model();
    const int scrolledUp = model.mScrolledUp;
    CHATITEM *placed = inside >= 0 ? PlaceInside(std::move(item), inside)
                                   : m_pChatView->AddItem(std::move(item), position, ScrollOf(position));
    if (mPageOpen && scrolledUp == 1)
        model.mScrolledUp = scrolledUp;
    return placed;
}

void CChatDlg::WriteNotReady(const CHATMESSAGE *msg, bool flash)
{
    CListTalkBoxItem *room = GetRoomItem();
    if (room) {
        SetTalkLastMessage(room, MakeListTitle(), msg->mText, ChatListTimeText(msg->mTime), msg->mTime);
        room->m_nLastMsgNo = msg->mNumber;
        MarkTalkUnread(room);
        room->m_RoomInfo.m_nLastTime = msg->mTime;
        RepaintTalkList();
    }
    const int number = msg->mNumber.value_or(0);
    mMaxNumber = number;
    mMinNumber = ChatWindowMinNumber(number);
    // The first page may have left before it was stored, and older pages
    // follow until the first that came before it is shown.
    m_pager.OnLastNumber(number);
    m_pager.WantOlderTo(number);
    if (room)
        MoveTalkToTop(room);
    if (flash) {
        ResetFlash();
        StartFlash("[WINDOWFLASH]  CChatDlg::WriteMessage1");
    }
    RepaintTalkList();
}

void CChatDlg::UpdateTalkLine(const CHATMESSAGE *msg, const QString &listTime, int position)
{
    DebugTrace(QStringLiteral("GetNameString 6"));
    CListTalkBoxItem *room = GetRoomItem();
    SetTalkLastMessage(room, MakeListTitle(), msg->mText, listTime, msg->mTime);
    RepaintTalkList();
    if (isMinimized()) {
        MarkTalkUnread(room);
        room->m_RoomInfo.m_nLastTime = msg->mTime;
    }
    if (position == -1)
        MoveTalkToTop(room);
    RepaintTalkList();
}

void CChatDlg::WriteDateLine(qint64 time, const CHATMESSAGE *msg, int position)
{
    if (!m_pChatView)
        return;
    const COM_CONTROL::CChatViewModel &model = m_pChatView->Model();
    const CHATITEM *reference = nullptr;
    if (position == -1) {
        reference = model.GetLastItem();
    } else if (model.GetPageCount() > 0 && position < model.GetPageCount() && model.GetItemCount() > 0) {
        const int count = model.GetPage(position).count;
        reference = count > 0 ? model.GetItem(count - 1) : nullptr;
    }
    if (reference && reference->mTime == 0)
        return;
    const QString before = reference ? ChatDayText(reference->mTime) : QStringLiteral("1");
    const QString after = reference ? ChatDayText(time) : QStringLiteral("1");
    if (before != after) {
        AddSeparator(time, position);
        return;
    }
    if ((position == 0 || position == -1) && msg && msg->mNumber == kFirstNumber)
        AddSeparator(time, position);
}

std::unique_ptr<COM_CONTROL::CHATITEM> CChatDlg::MakeDateLine(qint64 time)
{
    auto line = std::make_unique<CHATITEM>();
    line->mKind = COM_CONTROL::CHATKIND_DATE_LINE;
    line->mText = kDateLineText;
    line->mTime = time;
    return line;
}

int CChatDlg::ScrollOf(int position) const
{
    // Rows read again after they left memory leave the view where the user
    // reads; others go as the window always wrote them.
    if (mPageOpen && position == -1 && m_answer.ask.readBack)
        return 0;
    return position == 0 || position == -1 ? 1 : 0;
}

int CChatDlg::BoxScroll() const
{
    // A file box read again after it left memory leaves the view where the
    // user reads, as rows do.
    return mPageOpen && m_answer.ask.readBack ? 0 : 1;
}

void CChatDlg::AddSeparator(qint64 time, int position)
{
    m_pChatView->AddItem(MakeDateLine(time), position, ScrollOf(position));
}

void CChatDlg::WriteSystemMessage(const QString &text, qint64 time, int position)
{
    if (!m_pChatView)
        return; // the system drops a line written before the transcript exists
    // A member's line of a history answer after the newest row held is one
    // of the server's rows: shown once, and placed by its time. Any other
    // line comes now, before nothing but own messages still waiting.
    const bool stored = position == -1 && mPageOpen;
    // An older page asked by number may bring a line the window holds.
    if ((stored || position >= 0) && HoldsSystemLine(text, time))
        return;
    PlaceLine(text, time, position, false);
}

void CChatDlg::WriteLocalLine(const QString &text, qint64 time)
{
    if (m_pChatView)
        PlaceLine(text, time, -1, true);
}

void CChatDlg::PlaceLine(const QString &text, qint64 time, int position, bool local)
{
    auto item = std::make_unique<CHATITEM>();
    item->mText = text;
    item->mKind = COM_CONTROL::CHATKIND_SYSTEM;
    item->mTime = time;
    item->mTimeText = QString::number(time);
    item->mLocal = local;
    const bool stored = position == -1 && mPageOpen;
    const int inside = position == -1 ? InnerLivePlace(0, time, stored, stored) : -1;
    if (inside >= 0) {
        PlaceInside(std::move(item), inside);
        return;
    }
    CHATMESSAGE msg;
    msg.mTime = time;
    WriteDateLine(time, &msg, position);
    m_pChatView->AddItem(std::move(item), position, mPageOpen ? ScrollOf(position) : 1);
}

COM_CONTROL::CHATITEM *CChatDlg::FindItem(const QString &number) const
{
    if (!m_pChatView)
        return nullptr;
    if (CHATITEM *file = m_pChatView->Model().FindFile(number))
        return file;
    return m_pChatView->Model().FindText(number);
}

QString CChatDlg::GetLastMessageTime() const
{
    // Own items still waiting carry this machine's clock, not the server's;
    // after a lost connection the messages missed lie before what came live.
    if (const CHATITEM *settled = LastSettledItem())
        return QString::number(settled->mTime);
    const CHATITEM *last = m_pChatView ? m_pChatView->GetLastItem() : nullptr;
    return last ? QString::number(last->mTime) : QString();
}

} // namespace DLG_UI
