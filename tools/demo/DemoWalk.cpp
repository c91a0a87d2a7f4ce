/*
 * Drives the messenger through one demo session, from start-up and auto login through presence,
 * talk list and chat to log-out, and records steps, screenshots and message boxes in the CDemoWalk
 * that started it. CRun takes its steps in a fixed order, since later ones use what earlier ones
 * set up: the owner window, then the main panel, then the chat window. Events are handled while a
 * step waits, as no event loop runs around the walk. The settings document must already hold an
 * auto login, which WriteAutoLoginSettings stores.
 */
#include "tools/demo/DemoWalk.h"
#include "core/UserInfo.h"

#include "chat/ChatDlg.h"
#include "chat/ChatDlgFactory.h"
#include "chat/ChatItem.h"
#include "chat/ChatViewDefs.h"
#include "chat/QChatView.h"
#include "contacts/DlgMain.h"
#include "contacts/ListTalkBox.h"
#include "contacts/SimpleTreeCtrl.h"
#include "controls/QHtmlEdit.h"
#include "controls/TabWindows.h"
#include "controls/VEdit.h"
#include "core/MainData.h"
#include "core/ServerInfo.h"
#include "platform/HttpClient.h"
#include "shell/DlgLogin.h"
#include "shell/OwnerMenus.h"
#include "shell/QuillonApp.h"
#include "shell/QuillonDlg.h"
#include "shell/ShellArrivals.h"
#include "transport/SocketConnection.h"

#include <QDateTime>
#include <QDir>
#include <QTest>

#include <algorithm>
#include <memory>

namespace {

// Longest wait of one step: a sign-in fetches the server description first.
constexpr int kStepLimitMs = 20000;
// The owner window's first size, as the program starts it.
constexpr int kOwnerWidth = 360;
constexpr int kOwnerHeight = 650;
// The answer of the skinned message box that means yes.
constexpr int kAnswerYes = 1;
// Presence the demo data keeps: haeun online, jiwoo in a meeting.
constexpr char kOnlineKey[] = "u302";
constexpr char kMeetingKey[] = "u204";
// The demo company's departments; every one gets a row in the tree.
constexpr const char *kGroupKeys[] = {"g100", "g200", "g300"};
// The signed-in user's department and its caption's count while only that
// user of the four there is signed in on a computer.
constexpr char kOwnGroupKey[] = "g100";
constexpr char kOwnGroupCount[] = " (1/4)";
// The demo rooms the talk list shows.
constexpr const char *kRoomKeys[] = {"r1", "r2"};
// Protocol version the peer's documents carry.
constexpr char kProtocolVersion[] = "20150915";

int StatusOf(const char *userKey)
{
    const TreeCtrlItem *node = g_MainData.FindUserItem(QLatin1String(userKey));
    return node ? node->m_UserInfo.m_nStatus : -1;
}

// Stops at the first window with the room's key and gives null if that one is not a CChatDlg. The
// pointer is borrowed, not owned by the caller.
DLG_UI::CChatDlg *FindChatDlg(const QString &roomKey)
{
    for (IChatWindow *window : std::as_const(g_MainData.m_arrChatDlgs)) {
        if (window->GetRoomKey() == roomKey)
            return dynamic_cast<DLG_UI::CChatDlg *>(window);
    }
    return nullptr;
}

// The colleague's row in the organisation tree (not a favourites copy).
TreeCtrlItem *FindTreeUser(COM_CONTROL::CSimpleTreeCtrl *tree, const QString &userKey)
{
    // A user may have several nodes. The one wanted belongs to this tree and has a row handle,
    // which OpenChat needs to scroll to it.
    QList<TreeCtrlItem *> nodes;
    g_MainData.FindUserItems(userKey, nodes);
    for (TreeCtrlItem *node : std::as_const(nodes)) {
        if (node->m_pTree == static_cast<ITreeView *>(tree) && node->m_hItem)
            return node;
    }
    return nullptr;
}

const COM_CONTROL::CHATITEM *FindItem(DLG_UI::CChatDlg *dlg, int kind, const QString &text)
{
    const auto &model = dlg->ChatView()->Model();
    // Goes from the last item back, so among equal texts the one added last is found.
    for (int i = model.GetItemCount() - 1; i >= 0; --i) {
        const COM_CONTROL::CHATITEM *item = model.GetItem(i);
        if (item->mKind == kind && item->mText == text)
            return item;
    }
    return nullptr;
}

// A chat message from the colleague, as the server delivers one.
QString BuildColleagueMessage(const QString &roomKey, const QString &userKey, int number, const QString &text)
{
    // The first arg call fills %1 to %3 in one pass; the single calls then fill the lowest place
    // left: number, time and, last, the text, so a percent sign in the text is not taken for a
    // place. Escaping keeps angle brackets, ampersands and quotes from breaking the document.
    return QStringLiteral("<XML><VER>%1</VER><CHAT><MSG ROOMKEY=\"%2\" USERKEY=\"%3\" NUMBER=\"%4\" TIME=\"%5\" "
                          "FONT=\"DejaVu Sans|10|RGB(0,0,128)\" FORMAT=\"\" FONTSIZE=\"\" CLIENTKEY=\"\" READ=\"\">%6"
                          "</MSG></CHAT></XML>")
        .arg(QLatin1String(kProtocolVersion), roomKey.toHtmlEscaped(), userKey.toHtmlEscaped())
        .arg(number)
        .arg(QDateTime::currentMSecsSinceEpoch())
        .arg(text.toHtmlEscaped());
}

} // namespace

// QTest types this one char at a time, so it stays within plain ASCII; the injected text travels
// as UTF-8 and has no such limit.
const QString CDemoWalk::kTypedText = QStringLiteral("Hi Minjun, the launch slides are ready.");
const QString CDemoWalk::kInjectedText = QStringLiteral("고마워요! Let's go through them at 3.");

bool WriteAutoLoginSettings(const QString &server, const QString &id, const QString &password, QString &error)
{
    if (!CMainData::Exists())
        CMainData::Create();
    // Written as on a first start: before any server description is known,
    // the document is the local one.
    g_ServerInfo.m_bServerSetting = 0;
    CMainSetting &setting = g_MainData.m_Setting;
    // Loaded first so that Save writes the other settings back as they were read; only server, id,
    // password and auto login change.
    setting.Load();
    setting.m_strDomain = server;
    setting.m_strId = id;
    setting.m_strPass = password;
    setting.m_bAutoLogin = 1;
    if (setting.Save())
        return true;
    error = setting.GetLastError();
    return false;
}

// One walk: the application object's start-up, the owner window and the
// steps, in order; each step waits within a bound for what the user would see.
class CDemoWalk::CRun
{
public:
    explicit CRun(CDemoWalk &walk) : m_walk(walk) {}

    // The window goes first, so a box it raises while closing still finds the function set in
    // StartUp. That function captures this object and must be taken out before the object is gone.
    // m_pApp is destroyed only after this body.
    ~CRun()
    {
        m_pOwner.reset();
        CQuillonDlg::SetMessageBoxFunction({});
    }

    // The chain ends at the first step that returns false, so after a failed walk the last
    // recorded step is the one that failed.
    bool Run()
    {
        return StartUp() && LoginWindow() && SignIn() && TreeWithPresence() && TalkList() && OpenChat() && TypeMessage()
               && ReceiveMessage() && LogOut();
    }

private:
    bool Step(const QString &name, bool ok, const QString &detail = QString())
    {
        m_walk.m_arrSteps.append(CWalkStep{name, ok, detail});
        if (m_walk.m_options.fnStepDone)
            m_walk.m_options.fnStepDone(m_walk.m_arrSteps.last());
        return ok;
    }

    // Handles events while it polls, which lets the connection and the windows make progress. The
    // condition may run many times, so it has to cope with panels or windows that are not there
    // yet; after 20 seconds the answer is false.
    static bool WaitFor(const std::function<bool()> &done) { return QTest::qWaitFor(done, kStepLimitMs); }

    // Pictures are a by-product: an empty folder name turns them off, and one that cannot be saved
    // is left out of the list without failing the step.
    void Shoot(QWidget *window, const QString &name)
    {
        if (m_walk.m_options.strShotDir.isEmpty())
            return;
        QDir().mkpath(m_walk.m_options.strShotDir);
        const QString path = QDir(m_walk.m_options.strShotDir).absoluteFilePath(name + QStringLiteral(".png"));
        if (window->grab().save(path))
            m_walk.m_arrShots.append(path);
    }

    bool StartUp()
    {
        if (!CMainData::Exists())
            CMainData::Create();
        platform::CHttpClient::GlobalInit();
        InstallChatDlgFactory();
        InstallShellArrivals();
        InstallMessengerConnection();
        // Set before Prepare, so that a box during start-up is answered too. Answering yes at once
        // keeps the walk from waiting for a click; the kept texts become the detail of the sign-in
        // step.
        CQuillonDlg::SetMessageBoxFunction([this](const QString &text, const QString &caption, UINT) {
            m_walk.m_arrBoxes.append(caption + u'|' + text);
            return kAnswerYes;
        });
        // The same steps as the program's start-up, without its event loop.
        m_pApp = std::make_unique<CQuillonApp>();
        // A negative value means that the start-up may go on; zero or more is an early end, and
        // the number goes into the detail.
        const int prepared = m_pApp->Prepare(QString());
        if (prepared >= 0)
            return Step(QStringLiteral("start-up"), false,
                        QStringLiteral("the start-up ended early (%1)").arg(prepared));
        if (g_MainData.m_Setting.m_bAutoLogin != 1)
            return Step(QStringLiteral("start-up"), false, QStringLiteral("the settings document has no auto login"));
        return Step(QStringLiteral("start-up"), true, g_MainData.m_strDomain);
    }

    bool LoginWindow()
    {
        m_pOwner = std::make_unique<CQuillonDlg>();
        m_pOwner->resize(kOwnerWidth, kOwnerHeight);
        m_pOwner->OnInitDialog(); // auto login starts here
        m_pOwner->show();
        DLG_UI::CDlgLogin *login = m_pOwner->GetLoginDlg();
        // Looked at right after show() and without a wait, since a finished sign-in hides the form
        // again.
        const bool shown = login && login->isVisible() && login->IdEdit()->text() == g_MainData.m_Setting.m_strId;
        Shoot(m_pOwner.get(), QStringLiteral("1-login"));
        return Step(QStringLiteral("login window"), shown, login ? login->ServerEdit()->text() : QString());
    }

    bool SignIn()
    {
        // GetMainPanel() may be null until the sign-in is through, hence the test before
        // isVisible(). Both sides count: the panel shown and the login form hidden.
        const bool signedIn = WaitFor([this] {
            return m_pOwner->GetMainPanel() && m_pOwner->GetMainPanel()->isVisible()
                   && !m_pOwner->GetLoginDlg()->isVisible();
        });
        return Step(QStringLiteral("sign-in"), signedIn, m_walk.m_arrBoxes.join(u'\n'));
    }

    bool TreeWithPresence()
    {
        COM_CONTROL::CSimpleTreeCtrl *tree = m_pOwner->GetMainPanel()->GetOrgTree();
        bool groups = tree != nullptr;
        // Each department needs both an item and a row. The key of ownGroup is one of these, so
        // once groups holds, the wait below can use its m_hItem without a check.
        for (const char *key : kGroupKeys) {
            const TreeCtrlItem *group = g_MainData.FindGroupItem(QLatin1String(key));
            groups = groups && group && group->m_hItem;
        }
        const TreeCtrlItem *ownGroup = g_MainData.FindGroupItem(QLatin1String(kOwnGroupKey));
        const bool presence =
            groups && WaitFor([tree, ownGroup] {
                return StatusOf(kOnlineKey) == kStatusOnline && StatusOf(kMeetingKey) == kStatusMeeting
                       && tree->GetItemText(ownGroup->m_hItem).endsWith(QLatin1String(kOwnGroupCount));
            });
        // Done even if the presence never came, so the picture shows the tree in the state that
        // failed the step.
        if (groups) {
            ShowOrgTab();
            for (const char *key : kGroupKeys) // every department open, as the user opens them
                tree->ExpandNode(g_MainData.FindGroupItem(QLatin1String(key)));
        }
        Shoot(m_pOwner.get(), QStringLiteral("2-main-panel"));
        return Step(QStringLiteral("tree with presence"), groups && presence,
                    groups ? QString() : QStringLiteral("the demo company's departments are not in the tree"));
    }

    // Clicks the tab's header as the user would.
    void ClickTab(COM_CONTROL::CTabWindows *tabs, int index)
    {
        // Aims at the middle of a header of fixed width: index 2 is clicked two and a half tab
        // widths from the left.
        const QPoint at(index * COM_CONTROL::CTabWindows::kTabWidth + COM_CONTROL::CTabWindows::kTabWidth / 2,
                        COM_CONTROL::CTabWindows::kHeaderHeight / 2);
        QTest::mouseClick(tabs, Qt::LeftButton, {}, at);
    }

    int TabIndexOf(COM_CONTROL::CTabWindows *tabs, const COM_CONTROL::CTabWindows::TabItem *tab) const
    {
        for (int i = 0; i < tabs->GetTabCount(); ++i) {
            if (tabs->GetTab(i) == tab)
                return i;
        }
        return -1;
    }

    // Clicks the organisation tree's tab.
    void ShowOrgTab()
    {
        // If the tree's tab is not found, the -1 is raised to 0, so the click lands on the first
        // tab instead of left of the header.
        DLG_UI::CDlgMain *panel = m_pOwner->GetMainPanel();
        COM_CONTROL::CTabWindows *tabs = panel->GetTabWindows();
        if (tabs)
            ClickTab(tabs, std::max(0, TabIndexOf(tabs, tabs->FindTab(panel->GetOrgTree()))));
    }

    bool TalkList()
    {
        DLG_UI::CDlgMain *panel = m_pOwner->GetMainPanel();
        COM_CONTROL::CTabWindows *tabs = panel->GetTabWindows();
        const int talk = tabs ? TabIndexOf(tabs, panel->GetTalkTab()) : -1;
        if (talk < 0)
            return Step(QStringLiteral("talk list"), false, QStringLiteral("the panel has no talk tab"));
        ClickTab(tabs, talk);
        COM_CONTROL::CListTalkBox *list = m_pOwner->GetTalkList();
        // The rooms may arrive after the tab is shown, so the wait asks for both rows, r1 and r2,
        // in a visible list.
        const bool listed = list && WaitFor([list] {
                                for (const char *key : kRoomKeys) {
                                    if (!list->FindItem(QLatin1String(key)))
                                        return false;
                                }
                                return list->isVisible();
                            });
        Shoot(m_pOwner.get(), QStringLiteral("3-talk-list"));
        // The tree must be in front again even if the list failed to fill, because OpenChat waits
        // for it and double-clicks one of its rows.
        ShowOrgTab();
        return Step(QStringLiteral("talk list"), listed);
    }

    bool OpenChat()
    {
        const CWalkOptions &options = m_walk.m_options;
        COM_CONTROL::CSimpleTreeCtrl *tree = m_pOwner->GetMainPanel()->GetOrgTree();
        const bool treeShown = WaitFor([tree] { return tree->isVisible(); });
        TreeCtrlItem *colleague = FindTreeUser(tree, options.strColleagueKey);
        if (!treeShown || !colleague)
            return Step(QStringLiteral("chat window"), false, QStringLiteral("the colleague has no row in the tree"));
        // The order matters: the department is opened, the row is scrolled into view, and only
        // then is its rectangle read for the double click, as scrolling moves it.
        if (colleague->m_pParent)
            tree->ExpandNode(colleague->m_pParent);
        // A node's item handle is its row in the tree's model.
        tree->scrollTo(tree->Model()->IndexOf(static_cast<const COM_CONTROL::CTreeRow *>(colleague->m_hItem)));
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, tree->NodeRect(colleague).center());
        // Each poll looks the window up again and stores it in m_pChat, which the typing and
        // receiving steps use. Being visible is not enough; GetReady() must be 1.
        const bool opened = WaitFor([this, &options] {
            m_pChat = FindChatDlg(options.strRoomKey);
            return m_pChat && m_pChat->isVisible() && m_pChat->GetReady() == 1;
        });
        return Step(QStringLiteral("chat window"), opened);
    }

    bool TypeMessage()
    {
        // Typing that is switched off counts as passed, so the walk goes on to the received
        // message.
        if (!m_walk.m_options.bTypeMessage)
            return Step(QStringLiteral("typed message"), true, QStringLiteral("skipped"));
        QWidget *editor = m_pChat->Editor();
        // The editor takes input once the window is ready for it.
        if (!WaitFor([editor] { return editor->isEnabled(); }))
            return Step(QStringLiteral("typed message"), false, QStringLiteral("the editor stays disabled"));
        editor->setFocus();
        QTest::keyClicks(editor, kTypedText);
        QTest::keyClick(editor, Qt::Key_Return);
        DLG_UI::CChatDlg *chat = m_pChat;
        // The text showing up in the chat is not enough: its item must also reach send state 1.
        const bool confirmed = WaitFor([chat] {
            const COM_CONTROL::CHATITEM *item = FindItem(chat, COM_CONTROL::CHATKIND_SEND_TEXT, kTypedText);
            return item && item->mSendState == 1;
        });
        return Step(QStringLiteral("typed message"), confirmed);
    }

    bool ReceiveMessage()
    {
        const CWalkOptions &options = m_walk.m_options;
        if (!options.fnControl)
            return Step(QStringLiteral("received message"), false, QStringLiteral("no control channel"));
        // The message gets the number after the highest one the chat knows, 8 after 7.
        const QString doc =
            BuildColleagueMessage(options.strRoomKey, options.strColleagueKey, m_pChat->mMaxNumber + 1, kInjectedText);
        // Base64 holds no spaces or quotes, so the whole document fits as the last word of the
        // command, after the signed-in user's key. Only the last line of the answer decides
        // whether it was accepted.
        const QStringList answer = options.fnControl(QStringLiteral("inject64 ") + g_MainData.m_MyInfo.m_strKey + u' '
                                                     + QString::fromLatin1(doc.toUtf8().toBase64()));
        if (answer.isEmpty() || !answer.last().startsWith(QStringLiteral("OK")))
            return Step(QStringLiteral("received message"), false, answer.join(u'\n'));
        DLG_UI::CChatDlg *chat = m_pChat;
        const bool shown =
            WaitFor([chat] { return FindItem(chat, COM_CONTROL::CHATKIND_RECEIVE_TEXT, kInjectedText) != nullptr; });
        Shoot(m_pChat, QStringLiteral("4-chat"));
        return Step(QStringLiteral("received message"), shown);
    }

    bool LogOut()
    {
        m_pOwner->OnCommand(ID_MENU_LOGOUT);
        // The main panel has to be gone, not just hidden, and the status back at 0.
        const bool back = WaitFor([this] {
            return m_pOwner->GetLoginDlg()->isVisible() && !m_pOwner->GetMainPanel() && CQuillonDlg::GetStatus() == 0;
        });
        // Chat windows still listed fail the step as well. After a log-out m_pChat may point to a
        // window that is gone, and it is not used again.
        return Step(QStringLiteral("log-out"), back && g_MainData.m_arrChatDlgs.isEmpty(),
                    g_MainData.m_arrChatDlgs.isEmpty() ? QString() : QStringLiteral("chat windows are left open"));
    }

    CDemoWalk &m_walk;
    std::unique_ptr<CQuillonApp> m_pApp;
    std::unique_ptr<CQuillonDlg> m_pOwner;
    DLG_UI::CChatDlg *m_pChat = nullptr; // owned by the application data
};

CDemoWalk::CDemoWalk(CWalkOptions options) : m_options(std::move(options))
{}

CDemoWalk::~CDemoWalk() = default;

bool CDemoWalk::Run()
{
    m_arrSteps.clear();
    m_arrShots.clear();
    m_arrBoxes.clear();
    // Lives only for this call: its destructor closes the window and removes the message box
    // function before the result reaches the caller.
    CRun run(*this);
    return run.Run();
}
