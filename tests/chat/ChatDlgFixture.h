// Set-up of the chat window tests: the application data with a few users, a
// talk list, a recording messenger connection and a silent sound, and chat
// windows made the way the application data makes them.
#pragma once

#include "chat/ChatDialogs.h"
#include "chat/ChatDlg.h"
#include "chat/ChatDlgFactory.h"
#include "chat/ChatSound.h"
#include "chat/ChatTalkPage.h"
#include "chat/DlgFont.h"
#include "common/FakeConnection.h"
#include "common/TestUtil.h"
#include "core/MainData.h"
#include "core/MessengerConnection.h"
#include "core/RoomRegistry.h"
#include "core/ServerInfo.h"
#include "platform/ShellOpen.h"
#include "protocol/Arrivals.h"
#include "protocol/ChatRecords.h"
#include "protocol/RequestsOut.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QWidget>

#include <gtest/gtest.h>

namespace kcchat {

class CRecordingSound : public IChatSound
{
public:
    void PlayFile(const QString &path) override { m_played.append(path); }
    QStringList m_played;
};

// Records what the window hands to the desktop's opener.
class CRecordingOpener : public platform::CShellOpener
{
public:
    BOOL Open(const QString &target) override
    {
        m_opened.append(target);
        return TRUE;
    }
    QStringList m_opened;
};

// Answers the window's questions as a test says and records them.
class CScriptedDialogs : public DLG_UI::IChatDialogs
{
public:
    struct CShown
    {
        QString kind; // "ask", "warn" or "notify"
        QString text;
        QString caption;
    };
    int AskYesNo(const QString &text, const QString &caption, QWidget *) override
    {
        m_shown.append({QStringLiteral("ask"), text, caption});
        return m_nAnswer;
    }
    void Warn(const QString &text, const QString &caption, QWidget *) override
    {
        m_shown.append({QStringLiteral("warn"), text, caption});
    }
    void Notify(const QString &text, const QString &caption, QWidget *) override
    {
        m_shown.append({QStringLiteral("notify"), text, caption});
    }
    QStringList ChooseFiles(const QString &startFolder, QWidget *) override
    {
        m_strStartFolder = startFolder;
        return m_files;
    }
    int RunFontDialog(DLG_UI::CDlgFont &dlg) override
    {
        ++m_nFontRuns;
        m_strFontFaceGiven = dlg.m_strFace;
        m_nFontSizeGiven = dlg.m_nSize;
        if (m_fnFontChoice)
            m_fnFontChoice(dlg);
        return m_nFontResult;
    }

    QString SaveFileAs(const QString &fileName, const QString &startFolder, QWidget *) override
    {
        m_saveAsAsked.append(fileName + u'|' + startFolder);
        if (m_fnSaveAsShown)
            m_fnSaveAsShown();
        return m_strSaveAs;
    }
    QString ChooseOpenFile(const QString &, const QString &filter, QWidget *) override
    {
        m_openFilters.append(filter);
        return m_strOpenFile;
    }

    int m_nAnswer = 1;
    QList<CShown> m_shown;
    QString m_strSaveAs;   // the save dialog's answer; empty: cancelled
    QString m_strOpenFile; // the open-file chooser's answer; empty: cancelled
    QStringList m_openFilters;
    QStringList m_saveAsAsked;             // "name|folder" of each save dialog
    std::function<void()> m_fnSaveAsShown; // runs while the save dialog is up
    QStringList m_files;
    QString m_strStartFolder;
    int m_nFontRuns = 0;
    int m_nFontResult = DLG_UI::IDCANCEL;
    QString m_strFontFaceGiven;
    int m_nFontSizeGiven = 0;
    std::function<void(DLG_UI::CDlgFont &)> m_fnFontChoice;
};

// The talk list as the records see it: rows of the room registry's records.
class CFakeTalkList : public ITalkList
{
public:
    ~CFakeTalkList() override { Clear(); }
    void Clear()
    {
        for (CListTalkBoxItem *item : std::as_const(m_items))
            CRoomRegistry::Instance().ReleaseRow(item);
        m_items.clear();
    }
    BOOL IsWindow() const override { return TRUE; }
    CListTalkBoxItem *FindItem(const QString &roomKey) const override
    {
        for (CListTalkBoxItem *item : m_items)
            if (item->m_strRoomKey == roomKey)
                return item;
        return nullptr;
    }
    int AddItem(CListTalkBoxItem *item) override
    {
        if (FindItem(item->m_strRoomKey) || !CRoomRegistry::Instance().Contains(item))
            return 0;
        item->m_pList = this;
        m_items.append(item);
        CRoomRegistry::Instance().HoldRow(item);
        return 1;
    }
    int RemoveItem(const QString &roomKey) override
    {
        ++m_nRemoved;
        for (qsizetype i = 0; i < m_items.size(); ++i) {
            if (m_items[i]->m_strRoomKey == roomKey) {
                m_items[i]->m_pChatDlg = nullptr;
                CRoomRegistry::Instance().ReleaseRow(m_items.takeAt(i));
                break;
            }
        }
        return 1;
    }
    void InsertItem(CListTalkBoxItem *item, int index) override
    {
        if (!CRoomRegistry::Instance().Contains(item))
            return;
        m_items.insert(qBound(0, index, int(m_items.size())), item);
        CRoomRegistry::Instance().HoldRow(item);
    }
    int FindReadPosition(CListTalkBoxItem *) override { return int(m_items.size()); }
    int HasUnread() const override { return 0; }

    QList<CListTalkBoxItem *> m_items;
    int m_nRemoved = 0;
};

// The value of one attribute in a request document; empty when missing.
inline QString Attr(const QString &doc, const QString &name)
{
    const QRegularExpression re(QStringLiteral("\\b%1=\"([^\"]*)\"").arg(name));
    const QRegularExpressionMatch match = re.match(doc);
    return match.hasMatch() ? match.captured(1) : QString();
}

// The chat section's receiver of these tests: history pages are written into
// the room's window as the program's receiver writes them; the other records
// are the shell's business and are dropped here.
class CTalkPageArrivals : public IChatArrivals
{
public:
    void OnChatMsg(const CChatMsg &) override {}
    void OnChatRoomCreate(const CChatRoomCreate &) override {}
    void OnChatRoomInvite(const CChatRoomInvite &) override {}
    void OnChatRoomOne(const CChatRoomOne &) override {}
    void OnChatMsgRead(const CChatMsgRead &) override {}
    void OnChatAllRead(const CChatAllRead &) override {}
    void OnChatTyping(const CChatTyping &) override {}
    void OnChatRoomOut(const CChatRoomOut &) override {}
    void OnChatRemote(const CChatRemote &) override {}
    void OnChatRemoteResult(const CChatRemoteResult &) override {}
    void OnChatRemoteStart(const CChatRemoteStart &) override {}
    void OnChatRoomName(const CChatRoomName &) override {}
    void OnChatRoomList(const CChatRoomList &) override {}
    void OnChatTalkPage(const CChatTalkPage &page) override { WriteTalkPage(page); }
};

class CChatDlgFixture : public ::testing::Test
{
protected:
    static constexpr char kRoom[] = "room1";

    void SetUp() override
    {
        CMainData::Destroy();
        CMainData::Create();
        ForgetRequestsOut(); // none of an earlier test's requests is answered here
        g_ServerInfo.m_bCapture = 1;
        g_ServerInfo.m_bRemoteControl = 1;
        g_ServerInfo.m_bSupportAlertRoom = 0;
        g_MainData.m_MyInfo.m_strKey = QStringLiteral("me");
        g_MainData.m_MyInfo.m_strName = QStringLiteral("Me");
        m_me = AddUser(QStringLiteral("me"), QStringLiteral("Me"));
        m_other = AddUser(QStringLiteral("u1"), QStringLiteral("Una"));
        g_MainData.m_pTalkList = &m_talk;
        SetMessengerConnection(&m_connection);
        SetChatSound(&m_sound);
        DLG_UI::SetChatDialogs(&m_dialogs);
        InstallChatDlgFactory();
        Arrivals().pChat = &m_pageArrivals;
    }

    void TearDown() override
    {
        Arrivals().pChat = nullptr;
        g_MainData.DeleteAllChatDlgs();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The rooms of the test go with it, as a session's at log-out.
        m_talk.Clear();
        CRoomRegistry::Instance().Clear();
        g_MainData.m_pTalkList = nullptr;
        g_MainData.m_pMainDlg = nullptr;
        g_MainData.m_pChatDlgFactory = nullptr;
        SetMessengerConnection(nullptr);
        SetChatSound(nullptr);
        DLG_UI::SetChatDialogs(nullptr);
        CMainData::Destroy();
    }

    TreeCtrlItem *AddUser(const QString &key, const QString &name)
    {
        auto node = std::make_unique<TreeCtrlItem>(name);
        node->m_UserInfo.m_strKey = key;
        node->m_UserInfo.m_strName = name;
        node->m_UserInfo.m_nKind = 1;
        return g_MainData.AddUserItem(std::move(node));
    }

    // A hidden window of the room, made and bound by the application data.
    DLG_UI::CChatDlg *Open(const QString &room = QLatin1String(kRoom))
    {
        return dynamic_cast<DLG_UI::CChatDlg *>(g_MainData.GetChatDlg(room, 2, TRUE, 0, 0));
    }

    // A message of a user at a time (milliseconds).
    static CHATMESSAGE Message(const QString &text, int number, qint64 time)
    {
        CHATMESSAGE message;
        message.mText = text;
        message.mNumber = number > 0 ? ChatNumber(number) : ChatNumber();
        message.mTime = time;
        return message;
    }

    kctest::CFakeConnection m_connection;
    CRecordingSound m_sound;
    CScriptedDialogs m_dialogs;
    CFakeTalkList m_talk;
    CTalkPageArrivals m_pageArrivals;
    TreeCtrlItem *m_me = nullptr;
    TreeCtrlItem *m_other = nullptr;
};

} // namespace kcchat
