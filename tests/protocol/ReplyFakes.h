// Fake chat windows with the reply operations, a fake reply host, and the
// fixture the CHAT, ALARM, FILE and GUEST reply tests start from.
#pragma once

#include "ProtocolTestUtil.h"

#include "core/ChatMessage.h"
#include "protocol/ChatRecords.h"
#include "protocol/FileTransInfo.h"
#include "protocol/ReplyWindows.h"
#include "protocol/XmlWork.h"

#include <QPointer>

#include <memory>
#include <vector>

namespace kctest {

// Answers the window calls a reply makes by noting them, so a test can parse a document and then
// compare what was called. Most operations append one line to m_arrCalls, the name and then the
// arguments joined by "|", so that single list also shows the order between different operations.
// The getters and BeginTalkPage answer from plain fields which a test sets beforehand.
// ReplyFixture installs the factory that makes these windows, and FakeReplyHost plays the same
// part for calls that go to the host rather than to a window.
class FakeReplyChatWindow : public FakeChatWindow, public IChatReplyWindow
{
public:
    using FakeChatWindow::FakeChatWindow;

    void SetTypingStatus(const QString &room, const QString &user, const QString &status, const QString &name) override
    {
        m_arrCalls.append(QStringList{"typing", room, user, status, name}.join(u'|'));
    }
    void RemoveMember(const QString &userKey) override { m_arrCalls.append("remove|" + userKey); }
    void AttachRoom() override { BindRoom(); }
    void RequestNewTalk(int count, int lastNumber) override
    {
        // A last number of 0 is left out of the line: count 20 gives "newtalk|20", while count 20
        // after number 15 gives "newtalk|20|15".
        m_arrCalls.append(lastNumber == 0 ? QStringLiteral("newtalk|%1").arg(count)
                                          : QStringLiteral("newtalk|%1|%2").arg(count).arg(lastNumber));
    }
    void PostDestroy() override
    {
        // Deletion waits for the event loop, so the caller may still use the window after this
        // returns. A test must read the count before deferred deletes are processed.
        ++m_nDestroyPosts;
        deleteLater();
    }
    int GetReady() const override { return m_nReady; }
    void SetReady(int ready) override { m_nReady = ready; }
    void WriteSystemMessage(const QString &text, qint64 time, int position) override
    {
        m_arrCalls.append(QStringLiteral("system|%1|%2|%3").arg(text).arg(time).arg(position));
    }
    bool BeginTalkPage(const CChatTalkPage &page, std::vector<CTalkSlot> &order) override
    {
        // A refused page leaves both m_nReady and order untouched. Accepting one does not clear
        // m_bAsked, so later pages are accepted too until the test sets it to false.
        if (!m_bAsked)
            return false;
        m_nReady = 1;
        // Unless told otherwise, every row in order: an ascending page by
        // number, another at the page after the items.
        const int position = page.sort == QLatin1String("ASC") ? kAppendByNumber : m_nItems;
        // All rows share one position. With three rows, m_nItems at 5 and a sort other than ASC,
        // order gains {0,5}, {1,5}, {2,5}.
        for (size_t row = 0; row < page.rows.size(); ++row)
            order.push_back({row, position});
        // The test's slots replace the whole of order, not just the rows added above. An empty
        // m_arrSlots means the default order, so it cannot stand for a page with no rows.
        if (!m_arrSlots.empty())
            order = m_arrSlots;
        return true;
    }
    void EndTalkPage() override { m_arrCalls.append(QStringLiteral("end")); }
    qint64 GetKeptTime() const override { return m_nKeptTime; }
    void WriteFileItem(std::unique_ptr<FILETRANSINFO> info, int position, int noSend) override
    {
        m_arrCalls.append(QStringLiteral("fileitem|%1|%2").arg(position).arg(noSend));
        // The window takes ownership and keeps the info for the test to inspect. WriteRevFile and
        // UpdateFileProgress add to the same list, so its indexes follow the order of these three
        // calls together, not the indexes of m_arrCalls.
        m_arrFiles.push_back(std::move(info));
    }
    void WriteRevFile(std::unique_ptr<FILETRANSINFO> info, int position) override
    {
        m_arrCalls.append(QStringLiteral("revfile|%1").arg(position));
        m_arrFiles.push_back(std::move(info));
    }
    void UpdateFileProgress(std::unique_ptr<FILETRANSINFO> info) override
    {
        m_arrCalls.append(QStringLiteral("progress"));
        m_arrFiles.push_back(std::move(info));
    }
    void OnFileFinish(const QString &number, int cloudDisk, std::optional<qint64> timeStamp) override
    {
        // A missing time stamp leaves the last field empty, which keeps it apart from a stamp of
        // 0: "finish|7|0|" against "finish|7|0|0".
        m_arrCalls.append(QStringLiteral("finish|%1|%2|%3")
                              .arg(number)
                              .arg(cloudDisk)
                              .arg(timeStamp ? QString::number(*timeStamp) : QString()));
    }
    void OnFileWant(const QString &number, const QString &fileKey, const QString &result) override
    {
        m_arrCalls.append(QStringList{"want", number, fileKey, result}.join(u'|'));
    }
    void WriteRemoteSystem(const QString &my, const QString &other, const QString &ip, const QString &port) override
    {
        m_arrCalls.append(QStringList{"remote", my, other, ip, port}.join(u'|'));
    }
    void OnRemoteResult(const QString &ip, const QString &port, const QString &my, const QString &other,
                        const QString &result) override
    {
        // The address and port come first here, unlike in the "remote" line, where they follow the
        // two users.
        m_arrCalls.append(QStringList{"remoteresult", ip, port, my, other, result}.join(u'|'));
    }
    void StartRemoteViewer(const QString &room, const QString &my, const QString &other) override
    {
        m_arrCalls.append(QStringList{"remotestart", room, my, other}.join(u'|'));
    }
    void WriteMessage(TreeCtrlItem *sender, CHATMESSAGE *message, int position, const CHATALERT &alert) override
    {
        // The message is copied after the base call, so the base must leave it alive, and it may
        // not be null. A null sender still adds an empty entry, which keeps m_arrSenderKeys and
        // m_arrMessages in step by index. Nothing goes into m_arrCalls.
        FakeChatWindow::WriteMessage(sender, message, position, alert);
        m_arrSenderKeys.append(sender ? sender->m_UserInfo.m_strKey + u'|' + sender->m_UserInfo.m_strName : QString());
        m_arrMessages.append(*message);
    }

    QStringList m_arrCalls;
    int m_nDestroyPosts = 0;
    int m_nReady = 0;
    int m_nItems = 0;
    bool m_bAsked = true;              // the window has a history request out
    std::vector<CTalkSlot> m_arrSlots; // the rows it names, when not every row in order
    qint64 m_nKeptTime = 0;
    std::vector<std::unique_ptr<FILETRANSINFO>> m_arrFiles;
    QStringList m_arrSenderKeys;
    QList<CHATMESSAGE> m_arrMessages;
};

using FakeReplyChatFactory = FakeChatFactoryOf<FakeReplyChatWindow>;

class FakeReplyHost : public IReplyHost
{
public:
    void AppendTalkItem(CListTalkBoxItem *item) override
    {
        m_arrAppended.append(item->m_strRoomKey);
        // Without a list only the room key is noted. With one, the item goes in at the end, since
        // the current size is the index after the last item.
        if (m_pList)
            m_pList->InsertItem(item, int(m_pList->m_arrItems.size()));
    }
    void RebuildTalkList(int keepOrder) override { m_arrRebuilds.append(keepOrder); }
    void InvalidateTalkList() override { ++m_nTalkInvalidated; }
    QString GetRoomListStamp() const override { return m_strStamp; }
    void SetRoomListStamp(const QString &stamp) override { m_strStamp = stamp; }
    QString LoadUserPhoto(const QString &userKey, TreeCtrlItem *) override { return "photo/" + userKey; }
    void InsertTreeItem(TreeCtrlItem *node, TreeCtrlItem *parent) override
    {
        // The parent is written as its address in decimal, so a node k1 inserted at the root reads
        // "k1>0".
        m_arrInserted.append(node->m_UserInfo.m_strKey + u'>' + QString::number(quintptr(parent)));
    }
    // Only the pointer is noted; the node is neither freed nor unlinked here. If the calling code
    // frees it afterwards, the entry is good for comparison only.
    void DeleteTreeItem(TreeCtrlItem *node) override { m_arrDeleted.append(node); }
    void InvalidateTree() override { ++m_nTreeInvalidated; }
    void KillLiveTimer() override { ++m_nLiveTimerKills; }
    void OpenMemoRead(const MEMOINFO &memo, int show) override
    {
        // Memo and show flag go into two lists that share an index.
        m_arrMemos.append(memo);
        m_arrMemoShow.append(show);
    }
    void ShowMessageBox(const QString &text) override { m_arrBoxes.append(text); }

    FakeTalkList *m_pList = nullptr;
    QStringList m_arrAppended;
    QList<int> m_arrRebuilds;
    int m_nTalkInvalidated = 0;
    QString m_strStamp;
    QStringList m_arrInserted;
    QList<TreeCtrlItem *> m_arrDeleted;
    int m_nTreeInvalidated = 0;
    int m_nLiveTimerKills = 0;
    QList<MEMOINFO> m_arrMemos;
    QList<int> m_arrMemoShow;
    QStringList m_arrBoxes;
};

class ReplyFixture : public ProtocolFixture
{
protected:
    void SetUp() override
    {
        // The base set-up comes first, then the fakes are put in place. A derived fixture has to
        // call this before it adds its own users or receivers.
        ProtocolFixture::SetUp();
        WirePanel();
        g_MainData.m_pChatDlgFactory = &m_replyFactory;
        m_host.m_pList = &m_talk;
        SetReplyHost(&m_host);
    }
    void TearDown() override
    {
        // The host is a member of the fixture and dies with it, so it is withdrawn before the base
        // tears down the rest.
        SetReplyHost(nullptr);
        ProtocolFixture::TearDown();
    }

    static QString Doc(const char *section, const QString &inner)
    {
        // The inner text is joined on after arg() has run, so a "%1" inside it stays as written.
        // It is not escaped either: callers pass finished XML, with "&amp;" for an ampersand.
        return QStringLiteral("<XML><VER>20150915</VER><%1>").arg(QLatin1String(section)) + inner
               + QStringLiteral("</%1></XML>").arg(QLatin1String(section));
    }
    // Returns the parser's result code for the test to compare. Calls within one test share
    // m_work, so a later document meets the same parser object as the earlier ones.
    int Parse(const char *section, const QString &inner) { return m_work.ParseReceived(Doc(section, inner)); }
    // The document inside a new-data notice, as the server sends one: its
    // UTF-8 in Base64 as the text of USER MNEWDATA (the section to parse is
    // USER).
    static QString InNewData(const char *section, const QString &inner)
    {
        // Base64 text holds no "<" or "&", so the nested document needs no escaping as element
        // text.
        return QStringLiteral(R"(<MNEWDATA TOTAL="1">%1</MNEWDATA>)")
            .arg(QString::fromLatin1(Doc(section, inner).toUtf8().toBase64()));
    }

    TreeCtrlItem *AddNamedUser(const QString &key, const QString &name)
    {
        TreeCtrlItem *node = AddUser(key);
        node->SetName(name);
        return node;
    }
    // An open chat window of the room, as the application data lists it.
    FakeReplyChatWindow *OpenWindow(const QString &roomKey)
    {
        // The dynamic_cast gives null when there is no window or it is not a fake one. The
        // static_cast is unchecked and holds only because SetUp installed m_replyFactory; a test
        // that installs a factory for another window type must not use this helper.
        return static_cast<FakeReplyChatWindow *>(
            dynamic_cast<FakeChatWindow *>(g_MainData.GetChatDlg(roomKey, 0, TRUE, 0, 0)));
    }

    CXmlWork m_work;
    // The factory and the host below are lent out by address in SetUp, so they must outlive each
    // parse of the test.
    FakeReplyChatFactory m_replyFactory;
    FakeReplyHost m_host;
};

} // namespace kctest
