// Fakes of the windows and the protocol seam the application data calls up
// into: each records what it was asked, so tests can check the calls.
#pragma once

#include "core/DebugTrace.h"
#include "core/MainData.h"
#include "core/MessengerConnection.h"
#include "core/RoomRegistry.h"
#include "core/WindowPosition.h"
#include "tests/common/FakeConnection.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <map>
#include <memory>
#include <ostream>
#include <stdexcept>

// Readable failure output for texts (one definition in this test binary).
void PrintTo(const QString &s, std::ostream *os);

namespace kctest {

// A tree control: items are numbered handles with a text each.
class FakeTree : public ITreeView
{
public:
    // Tests clear m_bWindow to play a control whose window is not there; the stored texts stay as
    // they are.
    BOOL IsWindow() const override { return m_bWindow; }
    // An unknown handle gives an empty text, and value() adds no entry for it.
    QString GetItemText(HTREEITEM hItem) const override { return m_texts.value(hItem); }
    BOOL SetItemText(HTREEITEM hItem, const QString &text) override
    {
        // An unknown handle gets a new entry here, so the call succeeds for any handle. The
        // counter goes up even when the text is the same as before, which lets a test notice
        // needless updates.
        m_texts[hItem] = text;
        ++m_nSetText;
        return TRUE;
    }
    void UpdateGroupCount(TreeCtrlItem *group) override { m_arrRecounted.append(group); }
    void ClearSelection() override { ++m_nClearSelection; }
    BOOL DeleteAllItems() override
    {
        // The throw comes before anything changes, so after a failed call both the texts and
        // m_nDeleteAll are as they were.
        if (m_bThrow)
            throw std::runtime_error("tree gone");
        ++m_nDeleteAll;
        m_texts.clear();
        return TRUE;
    }

    // Puts the node in this tree under parent (may be null), as the tree
    // control's insertion does.
    void Insert(TreeCtrlItem *node, TreeCtrlItem *parent)
    {
        // The counter is raised before use, so the first handle is 1 and no item gets a null
        // handle. DeleteAllItems does not reset it, so handles are not reused within one tree.
        node->m_hItem = reinterpret_cast<HTREEITEM>(++m_nNextItem);
        node->m_pTree = this;
        node->m_pParent = parent;
        // With a null parent the node stays a root. The tree stores links but takes no ownership:
        // whoever made the node must keep it alive as long as the links are followed. Inserting
        // the same node twice would list it twice under its parent.
        if (parent)
            parent->m_arrChildren.append(node);
        // The text is a copy taken at insertion. A later change of the node's display text shows
        // up here only through SetItemText.
        m_texts[node->m_hItem] = node->GetDisplayText();
    }

    bool m_bWindow = true;
    bool m_bThrow = false;
    QHash<HTREEITEM, QString> m_texts;
    int m_nSetText = 0;
    int m_nClearSelection = 0;
    int m_nDeleteAll = 0;
    QList<TreeCtrlItem *> m_arrRecounted;

private:
    quintptr m_nNextItem = 0;
};

// A chat window: visibility, flashing, members and what reached its transcript.
class FakeChatWindow : public QObject, public IChatWindow
{
public:
    explicit FakeChatWindow(const QString &roomKey, int skin = 0, int placement = 0)
        : m_strRoomKey(roomKey), m_nSkin(skin), m_nPlacement(placement)
    {}
    // RemoveChatDlg is called while m_strRoomKey is still alive. The check for Exists() keeps a
    // window that outlives the application data from reaching for it.
    ~FakeChatWindow() override
    {
        // As the real window does on destruction.
        if (CMainData::Exists())
            m_bRemovedOnDestroy = g_MainData.RemoveChatDlg(m_strRoomKey);
    }

    QObject *GetObject() override { return this; }
    QString GetRoomKey() const override { return m_strRoomKey; }
    CListTalkBoxItem *GetRoomItem() const override { return m_room.Get(); }
    // The binding goes by the window's own room key, and GetRoomItem answers from the same
    // reference, so what it returns depends on the BindRoom and UnbindRoom calls made before.
    void BindRoom() override { m_room.Bind(m_strRoomKey); }
    void UnbindRoom() override { m_room.Unbind(); }
    void SetMaxNumber(int number) override { m_nMaxNumber = number; }
    void SetMinNumber(int number) override { m_nMinNumber = number; }
    void RefreshTitle() override { ++m_nRefreshTitle; }
    void SetAlarmState(BOOL on) override { m_nAlarmState = on; }

    void ShowWindow(int nCmdShow) override
    {
        // All commands are kept in order, while the two flags follow the last one: SW_HIDE clears
        // both, SW_MINIMIZE leaves the window visible and minimized, and any other command makes
        // it visible and not minimized.
        m_arrShow.append(nCmdShow);
        m_bVisible = nCmdShow != SW_HIDE;
        m_bMinimized = nCmdShow == SW_MINIMIZE;
    }
    void SetForegroundWindow() override { ++m_nForeground; }
    BOOL IsWindowVisible() const override { return m_bVisible; }
    int GetKeepHidden() const override { return m_nKeepHidden; }
    void ResetFlash() override { ++m_nResetFlash; }
    UINT_PTR SetTimer(UINT_PTR id, UINT elapseMs) override
    {
        // Setting a timer again under the same id replaces its interval, so the map holds one
        // entry per id. Nothing ever fires from here; a test can only look at what was asked for.
        m_timers[id] = elapseMs;
        return id;
    }

    QStringList GetMemberKeys() const override { return m_arrMembers; }
    BOOL IsMember(const QString &userKey) const override { return m_arrMembers.contains(userKey); }
    void AddMember(const QString &userKey, const QString &name, const QString &userType) override
    {
        // Members are not checked for duplicates, so adding one twice shows up as two entries in
        // both lists. m_arrAdded joins the arguments, for example "u1|Kim|0", so one comparison
        // covers them all.
        m_arrMembers.append(userKey);
        m_arrAdded.append(userKey + QLatin1Char('|') + name + QLatin1Char('|') + userType);
    }
    void RepaintMemberList() override { ++m_nMemberRepaint; }

    void WriteMessage(TreeCtrlItem *sender, CHATMESSAGE *message, int position, const CHATALERT &alert) override
    {
        m_pLastSender = sender;
        // The key is copied during the call because the node may be deleted afterwards. Later the
        // pointer is good for comparing, not for following, and a null sender gives an empty key.
        m_strLastSenderKey = sender ? sender->m_UserInfo.m_strKey : QString();
        m_arrWritten.append(message->mText);
        // The texts pile up in m_arrWritten, but the unread keys, position and flash are
        // overwritten and describe the last message only.
        m_arrUnreadKeys = message->mUnreadKeys;
        m_nLastPosition = position;
        m_nLastFlash = alert.flash ? 1 : 0;
    }
    void MarkAllRead(int send) override { m_arrMarkAllRead.append(send); }
    void SetReadMark(const ChatNumber &number, const QString &reader, qint64 time) override
    {
        // A time of 0 leaves the last field empty, so a mark by "kim" without a time ends in
        // "|kim|" and cannot be mistaken for one with a time.
        const QString timeText = time ? QString::number(time) : QString();
        m_arrReadMarks.append(ChatNumberText(number) + QLatin1Char('|') + reader + QLatin1Char('|') + timeText);
    }
    QString GetLastMessageTime() const override { return m_strLastTime; }
    void OnCaptureView(const QByteArray &data, int size, int number, const QString &senderKey) override
    {
        // Data "abc" with size 3, number 1 and sender "kim" is kept as "view|3|1|kim|abc". The
        // data is added after the placeholders are filled, so a percent sign in it is not taken
        // for one, and fromLatin1 turns each byte into exactly one character.
        m_arrFrames.append(QStringLiteral("view|%1|%2|%3|").arg(size).arg(number).arg(senderKey)
                           + QString::fromLatin1(data));
    }
    void OnCaptureDraw(const QByteArray &data, const QString &senderKey, int value1, int value2) override
    {
        // Shares m_arrFrames with OnCaptureView, so the order between the two kinds of call can be
        // checked; the leading word tells them apart.
        m_arrFrames.append(QStringLiteral("draw|%1|%2|%3|").arg(senderKey).arg(value1).arg(value2)
                           + QString::fromLatin1(data));
    }
    BOOL HasActiveTransfer() const override { return m_bTransfer; }
    BOOL HasPendingOffer() const override { return m_bOffer; }

    QString m_strRoomKey;
    int m_nSkin = 0;
    int m_nPlacement = 0;
    CRoomRef m_room;
    // Starting at -1 lets a test tell a setter that was never called from one called with 0. The
    // minimum and the alarm state do the same.
    int m_nMaxNumber = -1;
    int m_nMinNumber = -1;
    int m_nRefreshTitle = 0;
    int m_nAlarmState = -1;
    QList<int> m_arrShow;
    bool m_bVisible = false;
    bool m_bMinimized = false;
    int m_nForeground = 0;
    int m_nKeepHidden = 0;
    int m_nResetFlash = 0;
    std::map<UINT_PTR, UINT> m_timers;
    QStringList m_arrMembers;
    QStringList m_arrAdded;
    int m_nMemberRepaint = 0;
    TreeCtrlItem *m_pLastSender = nullptr; // may be gone after the write
    QString m_strLastSenderKey;
    QStringList m_arrWritten;
    QStringList m_arrUnreadKeys;
    int m_nLastPosition = 0;
    int m_nLastFlash = 0;
    QList<int> m_arrMarkAllRead;
    QStringList m_arrReadMarks;
    QString m_strLastTime;
    QStringList m_arrFrames;
    BOOL m_bTransfer = FALSE;
    BOOL m_bOffer = FALSE;
    BOOL m_bRemovedOnDestroy = -1;
};

// Makes fake chat windows of one kind and remembers them (the application
// data owns them).
template <class Window>
class FakeChatFactoryOf : public IChatWindowFactory
{
public:
    IChatWindow *CreateChatDlg(const QString &roomKey, int skin, int placement) override
    {
        auto *window = new Window(roomKey, skin, placement);
        m_arrMade.append(window);
        return window;
    }
    // QPointer turns null when its window is destroyed, so a test can check that the application
    // data deleted a window without touching freed memory. The entry itself stays, and the list
    // size is the number of windows ever made.
    QList<QPointer<Window>> m_arrMade;
};

using FakeChatFactory = FakeChatFactoryOf<FakeChatWindow>;

// A talk list over an array of rows of the room registry's records.
class FakeTalkList : public ITalkList
{
public:
    // Gives back the hold that AddItem, InsertItem or Add took for each row still listed. The
    // registry outlives the list, so a hold left behind would carry over into the next test.
    ~FakeTalkList() override
    {
        for (CListTalkBoxItem *item : std::as_const(m_arrItems))
            CRoomRegistry::Instance().ReleaseRow(item);
    }
    BOOL IsWindow() const override { return m_bWindow; }
    CListTalkBoxItem *FindItem(const QString &roomKey) const override
    {
        // The first match wins. InsertItem and Add do not check keys, so a second row with the
        // same key stays hidden behind the first.
        for (CListTalkBoxItem *item : m_arrItems) {
            if (item->m_strRoomKey == roomKey)
                return item;
        }
        return nullptr;
    }
    int AddItem(CListTalkBoxItem *item) override
    {
        // Four things refuse a row: no window, the m_bRefuse switch, a key already listed, or a
        // record that the registry does not know. Then 0 is returned with neither the list nor the
        // holds changed.
        if (!m_bWindow || m_bRefuse || FindItem(item->m_strRoomKey) || !CRoomRegistry::Instance().Contains(item))
            return 0;
        item->m_pList = this;
        m_arrItems.append(item);
        CRoomRegistry::Instance().HoldRow(item);
        return 1;
    }
    int RemoveItem(const QString &roomKey) override
    {
        // The row leaves the list and the record loses its window pointer before the hold is given
        // back, because the record must not be touched once this list no longer holds it. An
        // unknown key is no error and also returns 1.
        if (CListTalkBoxItem *item = FindItem(roomKey)) {
            m_arrItems.removeOne(item);
            item->m_pChatDlg = nullptr;
            CRoomRegistry::Instance().ReleaseRow(item);
        }
        return 1;
    }
    void InsertItem(CListTalkBoxItem *item, int index) override
    {
        // Only the registry is asked here. Unlike AddItem, this looks at neither the window, nor
        // m_bRefuse, nor a key already listed.
        if (!CRoomRegistry::Instance().Contains(item))
            return;
        item->m_pList = this;
        // QList needs an index from 0 to its size, so others are clamped: with three rows, index 9
        // appends and index -1 puts the row first.
        m_arrItems.insert(qBound(0, index, int(m_arrItems.size())), item);
        CRoomRegistry::Instance().HoldRow(item);
    }
    // The answer is one past the last row whatever the item, so a row inserted at this position
    // lands at the end.
    int FindReadPosition(CListTalkBoxItem *) override { return int(m_arrItems.size()); }
    int HasUnread() const override
    {
        // Only 0 means unread. The first such row settles the answer, and an empty list has none.
        for (const CListTalkBoxItem *item : m_arrItems) {
            if (item->m_bRead == 0)
                return 1;
        }
        return 0;
    }

    // A record of the list, as the room-list reader adds it.
    CListTalkBoxItem *Add(const QString &roomKey, const QString &lastNumber = QString())
    {
        // The registry takes the record over, so only the pointer that Add returns is used
        // afterwards. The checks of AddItem are skipped, which lets a test set up rows for a
        // closed or refusing list.
        auto made = std::make_unique<CListTalkBoxItem>();
        made->m_strRoomKey = roomKey;
        // An empty text leaves the default ChatNumber, which is built differently from the number
        // 0. Text that is not a number becomes 0 through toInt.
        made->m_nLastMsgNo = lastNumber.isEmpty() ? ChatNumber() : ChatNumber(lastNumber.toInt());
        CListTalkBoxItem *item = CRoomRegistry::Instance().Add(std::move(made));
        item->m_pList = this;
        m_arrItems.append(item);
        CRoomRegistry::Instance().HoldRow(item);
        return item;
    }

    bool m_bWindow = true;
    bool m_bRefuse = false;
    QList<CListTalkBoxItem *> m_arrItems;
};

// Keeps one entry per call, so a test sees both how often the list was reported ready and with
// which text.
class FakeOwnerWindow : public IOwnerWindow
{
public:
    void OnUserListReady(const QString &listText) override { m_arrReady.append(listText); }
    QStringList m_arrReady;
};

// Tree and owner start as null and are only borrowed: the test sets them and must keep them alive
// while the panel hands them out. Setters append rather than overwrite, so repeated or needless
// updates are visible.
class FakeMainPanel : public IMainPanel
{
public:
    BOOL IsWindow() const override { return m_bWindow; }
    ITreeView *GetTree() const override { return m_pTree; }
    IOwnerWindow *GetOwnerWindow() const override { return m_pOwner; }
    void SetStatusButton(int status) override { m_arrStatus.append(status); }
    void SetNicknameText(const QString &nickname) override { m_arrNickname.append(nickname); }
    void InvalidateTop(int height) override { m_arrInvalidated.append(height); }
    void UpdateTalkTabMark() override { ++m_nTabMark; }
    QString LoadTreeCache(const QString &stamp) override
    {
        // The stamp is recorded but has no influence on the answer, which is whatever the test put
        // into m_strCache.
        m_arrCacheStamps.append(stamp);
        return m_strCache;
    }

    bool m_bWindow = true;
    ITreeView *m_pTree = nullptr;
    IOwnerWindow *m_pOwner = nullptr;
    QList<int> m_arrStatus;
    QStringList m_arrNickname;
    QList<int> m_arrInvalidated;
    int m_nTabMark = 0;
    QStringList m_arrCacheStamps;
    QString m_strCache = QStringLiteral("update");
};

// The protocol seam and the connection: builders answer readable stand-ins of
// their requests, and every document sent is kept. The connection starts
// down, as the application data's own check sees it before a sign-in.
class FakeRequestSink : public IRequestSink, public CFakeConnection
{
public:
    // The flag belongs to the base class, so it is set in the body and not in an initializer list.
    // A test that wants a live connection has to set it afterwards.
    FakeRequestSink() { m_bConnected = FALSE; }
    QString BuildChatRoomList(const QString &roomKey, const QString &statusTime, const QString &mode) override
    {
        // The three values go in at once, so a "%2" inside a room key is not replaced in turn. Key
        // "r1" with the others empty gives "ROOMLIST|r1||".
        return QStringLiteral("ROOMLIST|%1|%2|%3").arg(roomKey, statusTime, mode);
    }
    QString BuildUserUserList(const QString &domain) override { return QStringLiteral("USERLIST|") + domain; }
    int ParseReceived(const QString &xml) override
    {
        // Nothing is parsed: the text is kept, and the result is the same for any document.
        m_arrParsed.append(xml);
        return 103;
    }
    QStringList m_arrParsed;
};

class FakeGuestWindow : public IGuestWindow
{
public:
    void SetRoomInfo(const QString &roomKey, const QString &userKey, const QString &userName) override
    {
        // The list is replaced, not extended, so it holds the three values of the last call, or
        // nothing if there was none.
        m_arrInfo = {roomKey, userKey, userName};
    }
    QStringList m_arrInfo;
};

class FakeMemoReadWindow : public IMemoReadWindow
{
public:
    void ShowWindow(int nCmdShow) override { m_arrShow.append(nCmdShow); }
    QList<int> m_arrShow;
};

// m_rect is both the starting position a test sets and the result of the last move, so code that
// reads the position back after moving sees its own change. m_arrMoves keeps the steps in between.
class FakePlacedWindow : public IPlacedWindow
{
public:
    QRect GetWindowRect() const override { return m_rect; }
    void MoveWindow(const QRect &rect, BOOL repaint) override
    {
        m_rect = rect;
        m_arrMoves.append(rect);
        m_bRepaint = repaint;
    }
    QRect m_rect;
    QList<QRect> m_arrMoves;
    BOOL m_bRepaint = FALSE;
};

// A node with record kind, key and parent key (and a display name).
inline std::unique_ptr<TreeCtrlItem> MakeNode(int kind, const QString &key, const QString &parentKey = QString(),
                                              int nodeKind = 0, const QString &name = QString())
{
    // Without a name the node shows its key. The caller owns the node, and the parent key is just
    // text: the link to a parent node comes from FakeTree::Insert.
    auto node = std::make_unique<TreeCtrlItem>(name.isEmpty() ? key : name);
    node->m_UserInfo.m_nKind = kind;
    node->m_UserInfo.m_strKey = key;
    node->m_UserInfo.m_strParentKey = parentKey;
    node->m_UserInfo.m_nNodeKind = nodeKind;
    return node;
}

// Collects the debug trace lines written while it lives (user-interface
// thread), with the trace switched on meanwhile.
class TraceCapture
{
public:
    // Installing the handler returns the one before it, which the destructor needs. Lines of an
    // earlier capture are dropped before the trace goes on.
    TraceCapture() : m_previous(qInstallMessageHandler(&TraceCapture::Capture))
    {
        Lines().clear();
        SetDebugTraceEnabled(true);
    }
    ~TraceCapture()
    {
        // Switched off first, so that nothing traced in between reaches the restored handler.
        SetDebugTraceEnabled(false);
        qInstallMessageHandler(m_previous);
    }
    // The list is shared by all captures and outlives them, so it can still be read after one has
    // ended, until the next one clears it. It has no lock, so tracing must stay on one thread, and
    // captures must not be nested.
    static QStringList &Lines()
    {
        static QStringList lines;
        return lines;
    }

private:
    static void Capture(QtMsgType, const QMessageLogContext &context, const QString &message)
    {
        if (qstrcmp(context.category, "kestrun.trace") == 0)
            Lines().append(message);
    }
    QtMessageHandler m_previous;
};

// Runs the deferred deletions that deleteLater queued.
inline void RunDeferredDeletes()
{
    // Deferred deletions normally wait for an event loop, which a plain test does not run. The
    // null receiver covers all objects of this thread, and other kinds of posted events stay
    // queued.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace kctest
