// The settings window on the offscreen platform: its tabs by sign-in state,
// every page loaded from and stored into the settings document, OK and close,
// the pages' own rules (language, start at log-in, proxy, tab order, quick
// texts, browser values, devices) and what the owner window does with them.
#include "shell/ShellTestUtil.h"

#include "common/FakeKeyring.h"
#include "controls/BmpButton.h"
#include "controls/CheckBoxEx.h"
#include "controls/StaticEx.h"
#include "controls/TabWindows.h"
#include "core/Keyring.h"
#include "core/ReceivedFolder.h"
#include "platform/Autostart.h"
#include "platform/NetProxy.h"
#include "platform/Registry.h"
#include "shell/DlgConfig.h"
#include "shell/DlgConfigAlarm.h"
#include "shell/DlgConfigBasic.h"
#include "shell/DlgConfigPerson.h"
#include "shell/OwnerMenus.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <semaphore>

using namespace DLG_UI;

namespace {

// The same bound serves the later waits for the editor to copy its texts and to hide again, so it
// marks a hang and says nothing of how fast the editor ought to be.
constexpr int kEditorShowLimitMs = kctest::kHangMs; // the quick-text editor shows 250 ms after the click (a hang bound)

// The server switches the pages read, saved and put back around each test.
int ServerInfo::*const kSwitches[] = {
    &ServerInfo::m_bSip,       &ServerInfo::m_bSipVideo,      &ServerInfo::m_bNickname,
    &ServerInfo::m_bFileTrans, &ServerInfo::m_bAutoLogonOff,  &ServerInfo::m_bLogonOff,
    &ServerInfo::m_bMail,      &ServerInfo::m_bTabChat,       &ServerInfo::m_bPunch,
    &ServerInfo::m_nIdleTime,  &ServerInfo::m_nLockTime,      &ServerInfo::m_nLogoffTime,
    &ServerInfo::m_bFavTab,    &ServerInfo::m_bGroupwareView, &ServerInfo::m_bServerSetting};

// The pages read and write process-wide state: g_MainData, g_ServerInfo, the proxy in use, the
// keyring and the autostart folder. SetUp puts a known state in place before a window exists and
// TearDown puts the old values back, so a test may change a setting or a switch listed in
// kSwitches freely. Anything else in g_ServerInfo, such as m_strTitle or m_strSipIp, a test has to
// put back itself.
class SettingsWindowTest : public kcshell::CShellFixture
{
protected:
    void SetUp() override
    {
        CShellFixture::SetUp();
        kcshell::UseLanguage("en");
        // Copied before the settings are replaced below; TearDown hands this copy back.
        m_saved = g_MainData.m_Setting;
        for (int ServerInfo::*field : kSwitches)
            m_switches.append(g_ServerInfo.*field);
        // A server that fixes nothing and offers everything but calls.
        for (int ServerInfo::*limit : {&ServerInfo::m_nIdleTime, &ServerInfo::m_nLockTime, &ServerInfo::m_nLogoffTime})
            g_ServerInfo.*limit = -1;
        // With m_bServerSetting at 0 the document on this machine is the one that counts, so a
        // test can read it with Saved() straight after OK, with no upload to wait for.
        for (int ServerInfo::*off : {&ServerInfo::m_bServerSetting, &ServerInfo::m_bTabChat,
                                     &ServerInfo::m_bAutoLogonOff, &ServerInfo::m_bSip, &ServerInfo::m_bGroupwareView})
            g_ServerInfo.*off = 0;
        // Together with the -1 limits above, these keep the controls in kBoxes and kEdits shown
        // and enabled when signed in. m_bSipVideo is the one switch of the table left as it was;
        // tests that look at the camera set it themselves.
        for (int ServerInfo::*on : {&ServerInfo::m_bFavTab, &ServerInfo::m_bNickname, &ServerInfo::m_bFileTrans,
                                    &ServerInfo::m_bLogonOff, &ServerInfo::m_bMail, &ServerInfo::m_bPunch})
            g_ServerInfo.*on = 1;
        // Installed before the settings are loaded or saved, so that the passwords the tests type
        // go to the fake and not to a keyring of the desktop.
        CKeyring::SetInstance(std::make_unique<kctest::CFakeKeyring>());
        // An earlier test may have left a document or an autostart entry. The file goes first,
        // then a fresh object takes the place of the old settings, and only then does Load run, so
        // that it finds nothing of the test before.
        QFile::remove(CMainSetting::GetFilePath());
        platform::RemoveAutostartEntry(RunAtStartupFileName());
        g_MainData.m_Setting = CMainSetting();
        g_MainData.m_Setting.Load();
    }
    void TearDown() override
    {
        // The window may have m_pOwner as its owner, so it goes before the base fixture is taken
        // down, and before the settings it works on are put back.
        m_pDlg.reset();
        CShellFixture::TearDown();
        g_MainData.m_MyInfo.m_nStatus = 0;
        g_MainData.m_Setting = m_saved;
        // Goes by position: m_switches was filled in the order of kSwitches, so entry i belongs to
        // switch i.
        for (int i = 0; i < int(std::size(kSwitches)); ++i)
            g_ServerInfo.*kSwitches[i] = m_switches[i];
        // The listers are local objects of the tests, so the registered pointer is dropped before
        // another test can open a call page.
        SetDeviceLister(nullptr);
        platform::SetProxySettings({});
        kcshell::UseLanguage("en");
    }

    // Replaces the window of an earlier call. The new window is built before the old one is
    // destroyed, and pages, controls and references taken from the old one are invalid afterwards.
    // A test that calls this in a loop therefore fetches its page again each time.
    CDlgConfig &Open(bool signedIn, CQuillonDlg *owner = nullptr)
    {
        // Set before the window is made, because the sign-in state decides which tabs it gets.
        g_MainData.m_MyInfo.m_nStatus = signedIn ? 1 : 0;
        m_pDlg = std::make_unique<CDlgConfig>(owner);
        m_pDlg->show(); // makes the window and its pages
        return *m_pDlg;
    }
    // The captions from left to right, in the language loaded at the time. A window must have been
    // opened first.
    QStringList Captions() const
    {
        QStringList captions;
        for (int i = 0; i < m_pDlg->GetTab()->GetTabCount(); ++i)
            captions << m_pDlg->GetTab()->GetTab(i)->caption;
        return captions;
    }
    // The settings as the document on disk holds them.
    static CMainSetting Saved()
    {
        // A fresh object, so that the values compared come from the document and not from
        // g_MainData.m_Setting, which OK changes too.
        CMainSetting saved;
        saved.Load();
        return saved;
    }

    std::unique_ptr<CDlgConfig> m_pDlg;
    CMainSetting m_saved;
    // The values of kSwitches before the test, in the table's order.
    QList<int> m_switches;
};

using PageOf = CDlgConfigPage *(*)(const CDlgConfig &);
// The getters return each page's own class, while the case tables need one function type. These
// four functions turn the result into the common base pointer, and they take the window as an
// argument so that a table row works on whichever window is open.
CDlgConfigPage *BasicOf(const CDlgConfig &d)
{
    return d.GetBasic();
}
CDlgConfigPage *PersonOf(const CDlgConfig &d)
{
    return d.GetPerson();
}
CDlgConfigPage *AlarmOf(const CDlgConfig &d)
{
    return d.GetAlarm();
}
CDlgConfigPage *ConnectOf(const CDlgConfig &d)
{
    return d.GetConnect();
}

// Ties a check box to the one-byte setting it stands for. The page is part of the key because an
// id is unique only within its page: 33174 is m_bFileUser on the basic page and m_bTalkLivePopup
// on the personal one.
struct CBoxCase
{
    PageOf page;
    int id;
    BYTE CMainSetting::*setting;
};
// A row added here is covered at once by three tests: loaded and saved on OK, discarded on close,
// and put back after a failed save. The setting must be a BYTE holding 0 or 1; boxes stored as a
// number or a text have a test of their own.
const CBoxCase kBoxes[] = {
    {BasicOf, 33105, &CMainSetting::m_bWindowStart},    {BasicOf, 33107, &CMainSetting::m_bTopWindows},
    {BasicOf, 33164, &CMainSetting::m_bNickView},       {BasicOf, 33174, &CMainSetting::m_bFileUser},
    {BasicOf, 33180, &CMainSetting::m_bMultiMessenger}, {PersonOf, 33170, &CMainSetting::m_bFullScreenCheck},
    {PersonOf, 33169, &CMainSetting::m_bSeatCheck},     {PersonOf, 33229, &CMainSetting::m_bMessengerLockCheck},
    {PersonOf, 33171, &CMainSetting::m_bTalkPopup},     {PersonOf, 33172, &CMainSetting::m_bTalkUserCopy},
    {PersonOf, 33174, &CMainSetting::m_bTalkLivePopup}, {PersonOf, 33173, &CMainSetting::m_bFirstTalkListSort},
    {AlarmOf, 33162, &CMainSetting::m_bLoginOnAlarm},   {AlarmOf, 33163, &CMainSetting::m_bLogoffAlarm},
    {AlarmOf, 33165, &CMainSetting::m_bDocAlarm},       {AlarmOf, 33232, &CMainSetting::m_bMailAlarm},
    {AlarmOf, 33234, &CMainSetting::m_bReAlarm},        {AlarmOf, 33235, &CMainSetting::m_bContinueChatAlarm},
    {AlarmOf, 33175, &CMainSetting::m_bSound},          {ConnectOf, 33168, &CMainSetting::m_bProxy},
    {ConnectOf, 33155, &CMainSetting::m_bAutoLogin},
};

// What is typed and what must be stored are kept apart because a page may change the text: the
// folder "/srv/in" is stored as "/srv/in/".
struct CEditCase
{
    PageOf page;
    int id;
    const char *typed;
    QString CMainSetting::*setting;
    const char *stored;
};
// The rows run in order on the same settings. The three folder rows show that a missing slash is
// added, that an empty text stays empty, and that a slash already there is not doubled.
const CEditCase kEdits[] = {
    {BasicOf, 33109, "/srv/in", &CMainSetting::m_strSendFilePath, "/srv/in/"},
    {BasicOf, 33109, "", &CMainSetting::m_strSendFilePath, ""}, // the default folder
    {BasicOf, 33109, "/srv/in/", &CMainSetting::m_strSendFilePath, "/srv/in/"},
    {ConnectOf, 33149, "carol", &CMainSetting::m_strId, "carol"},
    {ConnectOf, 33151, "chat.example.org", &CMainSetting::m_strDomain, "chat.example.org"},
    {ConnectOf, 33223, "proxy.example.org", &CMainSetting::m_strProxyServer, "proxy.example.org"},
    {ConnectOf, 33106, "1080", &CMainSetting::m_strProxyServerPort, "1080"},
    {ConnectOf, 33108, "pxuser", &CMainSetting::m_strProxyUser, "pxuser"},
    {ConnectOf, 33110, "pxsecret", &CMainSetting::m_strProxyUserPass, "pxsecret"},
    {AlarmOf, 33131, "/snd/a.wav", &CMainSetting::m_strAlarmSound1, "/snd/a.wav"},
    {AlarmOf, 33132, "/snd/b.wav", &CMainSetting::m_strAlarmSound2, "/snd/b.wav"},
};

// Hidden on its page: stays out of sight when the page shows.
bool Hidden(const CDlgConfigPage *page, int id)
{
    // isVisible() would be false for every control of a tab that is not in front. isVisibleTo()
    // asks whether the control would show if its page did, which is what a server switch decides.
    return !page->GetDlgItem(id)->isVisibleTo(page);
}

} // namespace

// Signed out, only the pages that make sense without an account appear; the call page depends on
// the server's switch alone, in both states.
TEST_F(SettingsWindowTest, TabsFollowTheSignInStateAndTheServersCalls)
{
    const struct
    {
        bool signedIn;
        int sip;
        QStringList captions;
    } cases[] = {
        {false, 0, {"Connection"}},
        {false, 1, {"Connection", "Call"}},
        {true, 0, {"General", "Personal", "Notifications", "Connection", "Groupware"}},
        {true, 1, {"General", "Personal", "Notifications", "Connection", "Groupware", "Call"}},
    };
    for (const auto &c : cases) {
        g_ServerInfo.m_bSip = c.sip;
        Open(c.signedIn);
        EXPECT_EQ(Captions(), c.captions) << c.signedIn << c.sip;
        // Without calls the page is not made at all, so GetSip() is null and code using it has to
        // check.
        EXPECT_EQ(m_pDlg->GetSip() != nullptr, c.sip == 1);
        EXPECT_EQ(m_pDlg->GetTab()->GetTabWidth(), 75);
        EXPECT_EQ(m_pDlg->windowTitle(), QStringLiteral("Settings"));
        EXPECT_EQ(m_pDlg->CaptionButtons().size(), 3u); // close, maximise, minimise, once
        EXPECT_EQ(m_pDlg->GetOkButton()->GetCaption(), QStringLiteral("OK"));
    }
}

// Each box starts at 1 if its id is odd and at 0 if it is even, and must end the other way round.
// 33105 goes from 1 to 0 and 33164 from 0 to 1, so both directions are tried, and a box tied to
// the setting of a neighbour with the other parity is noticed.
TEST_F(SettingsWindowTest, EveryBoxIsLoadedAndItsFlipSavedOnOk)
{
    CMainSetting &s = g_MainData.m_Setting;
    // Written before the window opens, because the pages take their values when they are made.
    for (const CBoxCase &c : kBoxes)
        s.*c.setting = (c.id % 2) ? 1 : 0;
    Open(true);
    for (const CBoxCase &c : kBoxes) {
        COM_CONTROL::CCheckBoxEx *box = c.page(*m_pDlg)->Check(c.id);
        ASSERT_NE(box, nullptr) << c.id;
        EXPECT_EQ(box->m_nCheck, (c.id % 2) ? 1 : 0) << c.id;
        box->click();
    }
    // Pressed through the button here, so its connection to OnOK is tested as well; most other
    // tests call OnOK directly.
    m_pDlg->GetOkButton()->click();
    EXPECT_TRUE(m_pDlg->IsDestroyed());
    EXPECT_FALSE(m_pDlg->isVisible());
    const CMainSetting saved = Saved();
    for (const CBoxCase &c : kBoxes) {
        // Checked twice, in the settings in use and in the document, since OK has to reach both.
        EXPECT_EQ(s.*c.setting, (c.id % 2) ? 0 : 1) << c.id;
        EXPECT_EQ(saved.*c.setting, (c.id % 2) ? 0 : 1) << c.id;
    }
}

// These three settings are an int and two strings, so they cannot stand in kBoxes with its BYTE
// members. A tick must become 1 or "1" in the document and be read back as a tick.
TEST_F(SettingsWindowTest, BoxesKeptAsNumbersOrTextsRoundTripThroughOk)
{
    CMainSetting &s = g_MainData.m_Setting;
    s.m_nPopupStart = 0;
    s.m_strAutoPunch = QStringLiteral("0");
    s.m_strGroupwareView = QStringLiteral("0");
    Open(true);
    const struct
    {
        PageOf page;
        int id;
    } boxes[] = {{BasicOf, 33179},
                 {[](const CDlgConfig &d) -> CDlgConfigPage * { return d.GetGroupware(); }, 33230},
                 {[](const CDlgConfig &d) -> CDlgConfigPage * { return d.GetGroupware(); }, 33231}};
    for (const auto &box : boxes) {
        EXPECT_EQ(box.page(*m_pDlg)->GetCheck(box.id), 0) << box.id;
        box.page(*m_pDlg)->Check(box.id)->click();
    }
    m_pDlg->GetOkButton()->click();
    const CMainSetting saved = Saved();
    EXPECT_EQ(saved.m_nPopupStart, 1);
    EXPECT_EQ(saved.m_strAutoPunch, QStringLiteral("1"));
    EXPECT_EQ(saved.m_strGroupwareView, QStringLiteral("1"));
    // The values read from disk become the settings in use, so the second window shows what the
    // document holds and not what the first window left in memory.
    s = saved;
    Open(true);
    for (const auto &box : boxes)
        EXPECT_EQ(box.page(*m_pDlg)->GetCheck(box.id), 1) << "loaded back " << box.id;
}

// Every row goes the whole way: type, OK, compare, then open again and compare what the edit
// shows. The loaded text can differ from the typed one, as "/srv/in" comes back with its slash.
TEST_F(SettingsWindowTest, EditsAreStoredAsTheirRulesSay)
{
    for (const CEditCase &c : kEdits) {
        Open(true);
        QLineEdit *edit = c.page(*m_pDlg)->Edit(c.id);
        ASSERT_NE(edit, nullptr) << c.id;
        edit->setText(QString::fromUtf8(c.typed));
        m_pDlg->OnOK();
        EXPECT_EQ(g_MainData.m_Setting.*c.setting, QString::fromUtf8(c.stored)) << c.id << c.typed;
        // The proxy password is compared in the settings in use and on the reopened page, but not
        // in a copy loaded from the document.
        if (c.setting != &CMainSetting::m_strProxyUserPass) {
            EXPECT_EQ(Saved().*c.setting, QString::fromUtf8(c.stored)) << c.id << c.typed;
        }
        Open(true);
        // An empty folder is the default one, and the page shows where that is.
        const bool defaultFolder = c.setting == &CMainSetting::m_strSendFilePath && !*c.stored;
        // For the empty folder row the stored value stays "" while the edit shows the path from
        // ReceivedFilesFolder(); the other rows show just what was stored.
        EXPECT_EQ(c.page(*m_pDlg)->Edit(c.id)->text(),
                  defaultFolder ? ReceivedFilesFolder() : QString::fromUtf8(c.stored))
            << "loaded back " << c.id;
    }
}

// Digits are taken up to the first other character, so "12x" gives 12, and a text with no leading
// digit gives 0. The empty row comes after 7 on purpose of order: it must store 0 and not keep the
// 7 of the row before.
TEST_F(SettingsWindowTest, MinutesTakeTheLeadingNumber)
{
    const struct
    {
        const char *typed;
        int stored;
    } cases[] = {{"12x", 12}, {"abc", 0}, {"7", 7}, {"", 0}};
    for (const auto &c : cases) {
        Open(true);
        m_pDlg->GetPerson()->Edit(33226)->setText(QString::fromLatin1(c.typed));
        m_pDlg->GetPerson()->Edit(33228)->setText(QString::fromLatin1(c.typed));
        m_pDlg->OnOK();
        // The two edits share their input but are checked in different places, one in memory and
        // one on disk.
        EXPECT_EQ(g_MainData.m_Setting.m_nSeatCheckMin, c.stored) << c.typed;
        EXPECT_EQ(Saved().m_nMessengerLockMin, c.stored) << c.typed;
    }
}

TEST_F(SettingsWindowTest, ClosingDiscardsEveryPageAndWhatTheyChangedAtOnce)
{
    CMainSetting &s = g_MainData.m_Setting;
    s.m_strAutoText[0] = QStringLiteral("hello");
    // Saved first so that there is a document to compare with; the window must leave its bytes as
    // they are.
    s.Save();
    const CMainSetting loaded = s;
    const QByteArray before = [] {
        QFile file(CMainSetting::GetFilePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    Open(true);
    for (const CBoxCase &c : kBoxes)
        c.page(*m_pDlg)->Check(c.id)->click();
    CDlgAutoText *editor = m_pDlg->GetPerson()->GetAutoText();
    // The editor's fields are numbered by their key while the settings count from 0: field 1 is
    // m_strAutoText[0], and field 0 comes last, as m_strAutoText[9].
    editor->TextEdit(1)->setPlainText(QStringLiteral("typed but discarded"));
    // The timer's handler is called directly, so the copy into the settings has happened by the
    // next line and does not depend on the event loop. It also shows that the quick texts reach
    // the settings before OK, which is why a close has to put them back.
    editor->OnTimer(CDlgAutoText::kTimerWatch); // the editor copies while it is open
    EXPECT_EQ(s.m_strAutoText[0], QStringLiteral("typed but discarded"));
    m_pDlg->close();
    EXPECT_TRUE(m_pDlg->IsDestroyed());
    // The pages can no longer be reached after a close, so the editor pointer taken from one of
    // them is not used from here on.
    EXPECT_EQ(m_pDlg->GetPerson(), nullptr);
    EXPECT_EQ(s.m_strAutoText[0], QStringLiteral("hello"));
    for (const CBoxCase &c : kBoxes)
        EXPECT_EQ(s.*c.setting, loaded.*c.setting) << c.id;
    QFile file(CMainSetting::GetFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Compared byte by byte, so a close that wrote the document with any other content would show.
    EXPECT_EQ(file.readAll(), before);
    // A later save elsewhere does not keep what the window discarded.
    s.Save();
    EXPECT_EQ(Saved().m_strAutoText[0], QStringLiteral("hello"));
}

// A click near the screen's corner opens the quick texts whole on the screen.
TEST_F(SettingsWindowTest, QuickTextsOpenedAtTheScreensCornerStayOnTheScreen)
{
    Open(true);
    CDlgConfig_Person *person = m_pDlg->GetPerson();
    CDlgAutoText *editor = person->GetAutoText();
    const QRect area = m_pDlg->screen()->availableGeometry();
    // Two pixels from the corner, an editor placed at the click as usual would run off the right
    // and bottom edges, so its position has to be corrected.
    QCursor::setPos(area.bottomRight() - QPoint(2, 2));
    person->ClickButton(1073);
    ASSERT_TRUE(kctest::WaitFor([editor] { return editor->isVisible(); }, kEditorShowLimitMs));
    // The frame is compared, not only the client area, and with the available area, so no part may
    // lie outside the screen or under a panel.
    EXPECT_TRUE(area.contains(editor->frameGeometry()))
        << editor->frameGeometry().x() << "," << editor->frameGeometry().y() << " in " << area.width() << "x"
        << area.height();
    editor->hide();
}

// The editor is its own window, driven by timers: it shows some time after the click, copies its
// texts while open, and hides once the cursor has moved away. The test moves the real cursor
// position and waits for each step.
TEST_F(SettingsWindowTest, QuickTextsOpenBesideTheClickAndAreSavedOnOk)
{
    Open(true);
    CDlgConfig_Person *person = m_pDlg->GetPerson();
    CDlgAutoText *editor = person->GetAutoText();
    EXPECT_EQ(editor->size(), QSize(CDlgAutoText::kWidth, CDlgAutoText::kHeight));
    EXPECT_FALSE(editor->isVisible());
    const QPoint click(300, 200);
    QCursor::setPos(click);
    person->ClickButton(1073);
    ASSERT_TRUE(kctest::WaitFor([editor] { return editor->isVisible(); }, kEditorShowLimitMs));
    // Ten pixels up and to the left of the click: (300, 200) opens it at (290, 190), so the cursor
    // already rests inside it and does not close it at once.
    EXPECT_EQ(editor->pos(), click - QPoint(10, 10));
    editor->TextEdit(1)->setPlainText(QStringLiteral("On my way"));
    editor->TextEdit(0)->setPlainText(QStringLiteral("Ctrl zero"));
    // Resting on the click point keeps it open even outside the editor.
    QTest::qWait(200);
    EXPECT_TRUE(editor->isVisible());
    // The editor copies on its watch timer, which a loaded machine may run late.
    EXPECT_TRUE(kctest::WaitFor([] { return g_MainData.m_Setting.m_strAutoText[0] == QStringLiteral("On my way"); },
                                kEditorShowLimitMs));
    EXPECT_EQ(g_MainData.m_Setting.m_strAutoText[9], QStringLiteral("Ctrl zero"));
    // Far from both the editor at (290, 190) and the click point at (300, 200), so the watch finds
    // no reason to keep it open.
    QCursor::setPos(QPoint(5, 5));
    EXPECT_TRUE(kctest::WaitFor([editor] { return !editor->isVisible(); }, kEditorShowLimitMs));
    // Until now the texts are only in memory; OK is what writes them to the document.
    m_pDlg->OnOK();
    EXPECT_EQ(Saved().m_strAutoText[0], QStringLiteral("On my way"));
    EXPECT_EQ(Saved().m_strAutoText[9], QStringLiteral("Ctrl zero"));
}

// Without auto login the typed password must be dropped both in memory and on disk. The round
// without it comes first, so the second round cannot pass on a value left over from the first.
TEST_F(SettingsWindowTest, PasswordIsKeptOnlyWithAutoLogin)
{
    for (const int autoLogin : {0, 1}) {
        Open(true);
        CDlgConfigPage *page = m_pDlg->GetConnect();
        // Sets the state outright instead of clicking, since a click would depend on what the
        // round before stored.
        page->SetCheck(33155, autoLogin);
        page->Edit(33153)->setText(QStringLiteral("s3cret"));
        m_pDlg->OnOK();
        EXPECT_EQ(g_MainData.m_Setting.m_strPass, autoLogin ? QStringLiteral("s3cret") : QString()) << autoLogin;
        EXPECT_EQ(Saved().m_strPass, autoLogin ? QStringLiteral("s3cret") : QString()) << autoLogin;
    }
}

// The box can be changed only when signed in to a server that leaves the choice to the user. A
// disabled box must still count as ticked on OK; read as unticked it would turn auto login off and
// lose the kept password with it.
TEST_F(SettingsWindowTest, AutoLoginBoxIsFixedSignedOutOrWhenTheServerSaysSo)
{
    const struct
    {
        bool signedIn;
        int autoLogonOff;
        bool enabled;
    } cases[] = {{false, 0, false}, {true, 1, false}, {true, 0, true}};
    for (const auto &c : cases) {
        g_ServerInfo.m_bAutoLogonOff = c.autoLogonOff;
        g_MainData.m_Setting.m_bAutoLogin = 1;
        g_MainData.m_Setting.m_strPass = QStringLiteral("kept");
        Open(c.signedIn);
        EXPECT_EQ(m_pDlg->GetConnect()->Check(33155)->isEnabled(), c.enabled);
        m_pDlg->OnOK();
        EXPECT_EQ(g_MainData.m_Setting.m_bAutoLogin, 1);
        EXPECT_EQ(g_MainData.m_Setting.m_strPass, QStringLiteral("kept"));
    }
}

TEST_F(SettingsWindowTest, ProxyControlsFollowTheBoxAndTheKind)
{
    // With no kind stored the list falls back to SOCKS5, its second entry; SOCKS4 is the first.
    g_MainData.m_Setting.m_strProxyKind.clear();
    Open(true);
    CDlgConfig_Connect *page = m_pDlg->GetConnect();
    EXPECT_EQ(page->Combo(33224)->count(), 2);
    EXPECT_EQ(page->Combo(33224)->currentText(), QStringLiteral("SOCKS5")); // searched from the second entry
    // The five ids are the kind, host, port, user and password, and with the box off none of them
    // can be edited.
    for (const int id : {33224, 33223, 33106, 33108, 33110})
        EXPECT_FALSE(page->GetDlgItem(id)->isEnabled()) << id;
    page->Check(33168)->click();
    for (const int id : {33224, 33223, 33106, 33108, 33110})
        EXPECT_TRUE(page->GetDlgItem(id)->isEnabled()) << id;
    page->Combo(33224)->setCurrentIndex(0);
    // The handler is called by hand, because setting the index from code does not run it here: the
    // exact count of one message box below depends on that.
    page->OnProxyKindChange();
    // The recorded box is title, bar, text. The title is empty because the test sets no server
    // title.
    EXPECT_EQ(m_boxes, QStringList{QStringLiteral("|현재 SOCKS5만 지원됩니다.")});
    EXPECT_TRUE(page->GetDlgItem(33223)->isEnabled());
    // SOCKS4 leaves the host open but closes the user and the password; going back to SOCKS5 opens
    // them again without another message.
    EXPECT_FALSE(page->GetDlgItem(33108)->isEnabled());
    EXPECT_FALSE(page->GetDlgItem(33110)->isEnabled());
    page->Combo(33224)->setCurrentIndex(1);
    page->OnProxyKindChange();
    EXPECT_EQ(m_boxes.size(), 1);
    EXPECT_TRUE(page->GetDlgItem(33110)->isEnabled());
    // Chosen without calling the handler, so no second notice appears. OK stores the kind as
    // picked, in spite of the notice.
    page->Combo(33224)->setCurrentIndex(0);
    m_pDlg->OnOK();
    EXPECT_EQ(Saved().m_strProxyKind, QStringLiteral("SOCKS4"));
}

// OK must do more than store: the process-wide proxy settings change at once, with the port turned
// from text into a number, and unticking the box takes the proxy out of use again.
TEST_F(SettingsWindowTest, SavedProxyIsWhatConnectionsUse)
{
    Open(true);
    CDlgConfig_Connect *page = m_pDlg->GetConnect();
    page->Check(33168)->click();
    page->Combo(33224)->setCurrentIndex(1);
    page->Edit(33223)->setText(QStringLiteral("127.0.0.1"));
    page->Edit(33106)->setText(QStringLiteral("1080"));
    page->Edit(33108)->setText(QStringLiteral("u"));
    page->Edit(33110)->setText(QStringLiteral("p"));
    m_pDlg->OnOK();
    const platform::CProxySettings proxy = platform::GetProxySettings();
    EXPECT_EQ(proxy.m_kind, platform::ProxyKind::Socks5);
    EXPECT_EQ(proxy.m_strHost, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(proxy.m_nPort, 1080);
    EXPECT_EQ(proxy.m_strUser, QStringLiteral("u"));
    EXPECT_EQ(proxy.m_strPass, QStringLiteral("p"));
    Open(true);
    // The box comes up ticked from the stored settings, so this click unticks it.
    m_pDlg->GetConnect()->Check(33168)->click();
    m_pDlg->OnOK();
    EXPECT_FALSE(platform::GetProxySettings().IsSet());
}

TEST_F(SettingsWindowTest, LanguageChoiceReloadsTheTexts)
{
    // List entry 0 is Korean and is stored as 1; entry 1 is English and is stored as 2. A value
    // outside those two is kept through OK when nothing is picked, so 11 stays 11 and 9 stays 9.
    // The exception is -1, which shows the first entry and is stored as 18.
    const struct
    {
        int stored;
        int pick; // -1 keeps the shown selection
        QString shown;
        int after;
        const char *code;
        const char *inUse = "en"; // the texts loaded when the page opens
    } cases[] = {
        {2, 0, QStringLiteral("English"), 1, "ko"},
        {1, 1, QStringLiteral("한국어"), 2, "en", "ko"},
        {-1, -1, QStringLiteral("한국어"), 18, nullptr},
        {11, -1, QStringLiteral("English"), 11, nullptr}, // not offered: kept, not dropped
        // Following the system language: the language in use shows, OK keeps the value.
        {9, -1, QStringLiteral("English"), 9, nullptr},
        {18, -1, QStringLiteral("한국어"), 18, nullptr, "ko"},
        {18, 1, QStringLiteral("한국어"), 2, "en", "ko"},
    };
    for (const auto &c : cases) {
        kcshell::UseLanguage("en");
        // Only the name of the language in use is changed; the English texts stay loaded. For the
        // rows with 9 and 18 the page goes by this name, so the same stored 18 can be tried with
        // Korean in use.
        g_MainData.m_strLanguage = QLatin1String(c.inUse);
        g_MainData.m_Setting.m_nLanguage = c.stored;
        Open(true);
        QComboBox *languages = m_pDlg->GetBasic()->Combo(33127);
        EXPECT_EQ(languages->currentText(), c.shown) << c.stored;
        if (c.pick >= 0)
            languages->setCurrentIndex(c.pick);
        m_pDlg->OnOK();
        EXPECT_EQ(g_MainData.m_Setting.m_nLanguage, c.after) << c.stored;
        EXPECT_EQ(Saved().m_nLanguage, c.after) << c.stored;
        // Rows without a code pick nothing, so there is no switch of language to check.
        if (c.code) {
            EXPECT_EQ(g_MainData.m_strLanguage, QLatin1String(c.code)) << c.stored;
        }
    }
    // The last row picked English while Korean was in use, so an English title here shows that the
    // texts were really loaded and not just the name changed. The switch to Korean that follows
    // shows the other direction.
    EXPECT_EQ(g_MainData.GetLangText(QStringLiteral("CONFIG_TITLE")), QStringLiteral("Settings"));
    g_MainData.m_Setting.m_nLanguage = 2;
    Open(true);
    m_pDlg->GetBasic()->Combo(33127)->setCurrentIndex(0);
    m_pDlg->OnOK();
    EXPECT_NE(g_MainData.GetLangText(QStringLiteral("CONFIG_TITLE")), QStringLiteral("Settings"));
}

TEST_F(SettingsWindowTest, StartAtLogInWritesAndRemovesTheDesktopEntry)
{
    const QString entry = QDir(platform::GetAutostartFolder()).filePath(RunAtStartupFileName());
    // The folder must lie under the test's own home, or the test would write to and delete from
    // the autostart folder of the user running it.
    EXPECT_TRUE(entry.startsWith(qEnvironmentVariable("KESTRUN_HOME")));
    Open(true);
    m_pDlg->GetBasic()->Check(33105)->click();
    m_pDlg->OnOK();
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.startsWith(QStringLiteral("[Desktop Entry]\n"))) << text.toStdString();
    // The program's path stands in quotation marks, so a path with a space in it stays one
    // argument.
    EXPECT_TRUE(text.contains(QStringLiteral("\nExec=\"%1\"\n").arg(QCoreApplication::applicationFilePath())))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\nName=Kestrun Messenger\n")));
    Open(true);
    EXPECT_EQ(m_pDlg->GetBasic()->GetCheck(33105), 1);
    m_pDlg->GetBasic()->Check(33105)->click();
    m_pDlg->OnOK();
    EXPECT_FALSE(QFile::exists(entry));
    Open(true);
    m_pDlg->OnOK(); // removing a missing entry is no failure
    EXPECT_FALSE(QFile::exists(entry));
}

// A switch either hides a control or disables it, and OK must not take such a control for an empty
// or unticked one. The values set here before opening are the ones compared after OK.
TEST_F(SettingsWindowTest, ServerSwitchesHideOrFixControlsAndKeepTheirValues)
{
    g_ServerInfo.m_bNickname = 0;
    g_ServerInfo.m_bFileTrans = 0;
    g_ServerInfo.m_bLogonOff = 0;
    g_ServerInfo.m_bMail = 0;
    g_ServerInfo.m_bTabChat = 1;
    g_ServerInfo.m_nLockTime = 5;
    g_ServerInfo.m_nIdleTime = -1;
    g_ServerInfo.m_bPunch = 0;
    g_MainData.m_Setting.m_strAutoPunch = QStringLiteral("1");
    g_MainData.m_Setting.m_bLoginOnAlarm = 1;
    g_MainData.m_Setting.m_strSendFilePath = QStringLiteral("/data/in/");
    Open(true);
    EXPECT_TRUE(Hidden(m_pDlg->GetBasic(), 33164));
    for (const int id : {33109, 33174, 33142, 33112, 33113})
        EXPECT_FALSE(m_pDlg->GetBasic()->GetDlgItem(id)->isEnabled()) << id;
    EXPECT_TRUE(Hidden(m_pDlg->GetAlarm(), 33162));
    EXPECT_TRUE(Hidden(m_pDlg->GetAlarm(), 33232));
    EXPECT_TRUE(Hidden(m_pDlg->GetAlarm(), 33235));
    for (const int id : {33229, 33228, 33125})
        EXPECT_TRUE(Hidden(m_pDlg->GetPerson(), id)) << id;
    // The idle limit is still -1, so the server does not fix it and its box stays in sight while
    // the lock controls are hidden.
    EXPECT_FALSE(Hidden(m_pDlg->GetPerson(), 33169));
    EXPECT_TRUE(Hidden(m_pDlg->GetGroupware(), 33230));
    m_pDlg->OnOK();
    // The exception to keeping the value: where the server offers no punch, OK turns a stored "1"
    // into "0". The hidden log-in alarm and the disabled folder below keep theirs.
    EXPECT_EQ(Saved().m_strAutoPunch, QStringLiteral("0"));
    EXPECT_EQ(Saved().m_bLoginOnAlarm, 1);
    EXPECT_EQ(Saved().m_strSendFilePath, QStringLiteral("/data/in/"));
    // With m_bTabChat back at 0 the lock controls appear again, but they stay disabled because the
    // server still fixes the lock time at 5.
    g_ServerInfo.m_bTabChat = 0;
    Open(true);
    EXPECT_FALSE(Hidden(m_pDlg->GetPerson(), 33229));
    EXPECT_FALSE(m_pDlg->GetPerson()->GetDlgItem(33229)->isEnabled());
    EXPECT_FALSE(m_pDlg->GetPerson()->GetDlgItem(33228)->isEnabled());
}

// The list shows translated captions while the settings hold names such as ORG and TLIST, so every
// move and save has to carry the name along with its text.
TEST_F(SettingsWindowTest, TabOrderKeepsNamesAndMovesByTheRules)
{
    // Unknown names are left out of the list, and GROUPWARE is left out too unless the server
    // offers that view; the order of the rest is kept.
    const struct
    {
        QStringList stored;
        int groupwareView;
        QStringList listed;
    } loads[] = {
        {{"ORG", "FAV", "TLIST"}, 0, {"Organisation", "Favourites", "Chats"}},
        {{"GROUPWARE", "TLIST", "ORG"}, 0, {"Chats", "Organisation"}},
        {{"GROUPWARE", "TLIST", "BOGUS", "ORG"}, 1, {"Groupware", "Chats", "Organisation"}},
    };
    for (const auto &c : loads) {
        g_ServerInfo.m_bGroupwareView = c.groupwareView;
        g_MainData.m_Setting.m_arrTabMenu = c.stored;
        Open(true);
        QListWidget *list = m_pDlg->GetPerson()->GetTabList();
        QStringList listed;
        for (int i = 0; i < list->count(); ++i)
            listed << list->item(i)->text();
        EXPECT_EQ(listed, c.listed);
    }
    g_ServerInfo.m_bGroupwareView = 0;
    g_MainData.m_Setting.m_arrTabMenu = {"ORG", "FAV", "TLIST"};
    Open(true);
    CDlgConfig_Person *person = m_pDlg->GetPerson();
    QListWidget *list = person->GetTabList();
    person->OnTabUp(); // nothing selected
    list->setCurrentRow(0);
    person->OnTabUp(); // at the top
    list->setCurrentRow(1);
    // ORG, FAV, TLIST becomes ORG, TLIST, FAV. A move clears the selection, so pressing again
    // without selecting a row does nothing.
    person->OnTabDown();
    EXPECT_EQ(list->currentRow(), -1);
    person->OnTabDown(); // not reselected: nothing
    list->setCurrentRow(2);
    person->OnTabDown(); // at the bottom
    list->setCurrentRow(0);
    // Swaps the first two rows, from ORG, TLIST, FAV to TLIST, ORG, FAV, which is the order
    // expected on disk. The moves at the ends and without a selection left no trace.
    person->OnTabDown();
    m_pDlg->OnOK();
    EXPECT_EQ(Saved().m_arrTabMenu, (QStringList{"TLIST", "ORG", "FAV"}));
    // Texts that repeat (missing language keys) still keep each name.
    kcshell::UseLanguage("none");
    // If OK looked a name up by its caption, equal captions would turn the three tabs into one;
    // the order must come back unchanged.
    g_MainData.m_Setting.m_arrTabMenu = {"TLIST", "FAV", "ORG"};
    Open(true);
    m_pDlg->OnOK();
    EXPECT_EQ(g_MainData.m_Setting.m_arrTabMenu, (QStringList{"TLIST", "FAV", "ORG"}));
}

// OK tells the owner window to set its timer again: 0 while the reminder is off, and 7 minutes as
// 7 * 60000 = 420000 milliseconds once it is on. The minutes alone, without the tick, start
// nothing.
TEST_F(SettingsWindowTest, RepeatReminderReArmsTheOwnersTimer)
{
    MakeOwner();
    g_MainData.m_Setting.m_nReAlarmMin = 7;
    g_MainData.m_Setting.m_bReAlarm = 0;
    Open(true, m_pOwner.get());
    m_pDlg->OnOK();
    EXPECT_EQ(m_pOwner->GetReAlarmMs(), 0u);
    Open(true, m_pOwner.get());
    m_pDlg->GetAlarm()->Check(33234)->click();
    m_pDlg->OnOK();
    EXPECT_EQ(m_pOwner->GetReAlarmMs(), 7u * 60000u);
}

TEST_F(SettingsWindowTest, BrowserValuesRoundTripWithoutWeakeningTheZone)
{
    using platform::CRegKey;
    using platform::RegRoot;
    const QString setup = QStringLiteral("SOFTWARE\\Microsoft\\Internet Explorer\\PageSetup");
    const QString backup = setup + QStringLiteral("_1");
    const QString zone = QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Zones\\3");
    // A backup left by an earlier run would count as the first one and be restored at the end in
    // place of the values written here.
    CRegKey::DeleteKey(RegRoot::CurrentUser, backup);
    {
        CRegKey key;
        ASSERT_TRUE(key.Create(RegRoot::CurrentUser, setup));
        key.SetString(QStringLiteral("margin_top"), QStringLiteral("0.75"));
        key.SetString(QStringLiteral("header"), QStringLiteral("&w&bPage &p"));
        ASSERT_TRUE(key.Create(RegRoot::CurrentUser, zone));
        // The value starts at 3 and the clipboard box at unticked. An OK that leaves the box alone
        // must not touch the 3; ticking the box later stores 0, and unticking it then stores 1.
        key.SetDword(QStringLiteral("1407"), 3);
    }
    Open(true);
    CDlgConfigPage *page = m_pDlg->GetGroupware();
    EXPECT_EQ(page->GetCheck(33240), 0);
    EXPECT_EQ(page->GetCheck(33241), 0);
    page->Check(33176)->click();
    page->Check(33240)->click();
    m_pDlg->OnOK();
    EXPECT_EQ(GetPrintBackground(), QStringLiteral("yes"));
    EXPECT_TRUE(HasPageSetupBackup());
    DWORD value = 0;
    ASSERT_TRUE(GetClipboardAccess(value));
    EXPECT_EQ(value, 3u); // a stricter value set elsewhere stays
    QString text;
    CRegKey key;
    // Stays open on the page setup key, so the reads after the later OKs see the current values
    // through the same handle.
    ASSERT_TRUE(key.Open(RegRoot::CurrentUser, setup));
    key.QueryString(QStringLiteral("margin_top"), text);
    EXPECT_EQ(text, QStringLiteral("0.39370"));
    Open(true); // a second OK keeps the first backup
    EXPECT_EQ(m_pDlg->GetGroupware()->GetCheck(33240), 1);
    // The box is still ticked, and the margin now holds 0.39370. If this OK made a new backup it
    // would save that changed margin, and the user's 0.75 would be lost.
    m_pDlg->OnOK();
    Open(true);
    // Unticking copies the backup back, header included, and then removes it, so a later tick
    // starts with a new backup.
    m_pDlg->GetGroupware()->Check(33240)->click();
    m_pDlg->GetGroupware()->Check(33241)->click();
    m_pDlg->OnOK();
    EXPECT_FALSE(HasPageSetupBackup());
    key.QueryString(QStringLiteral("margin_top"), text);
    EXPECT_EQ(text, QStringLiteral("0.75"));
    key.QueryString(QStringLiteral("header"), text);
    EXPECT_EQ(text, QStringLiteral("&w&bPage &p"));
    ASSERT_TRUE(GetClipboardAccess(value));
    EXPECT_EQ(value, 0u);
    Open(true);
    EXPECT_EQ(m_pDlg->GetGroupware()->GetCheck(33241), 1);
    m_pDlg->GetGroupware()->Check(33241)->click();
    m_pDlg->OnOK();
    ASSERT_TRUE(GetClipboardAccess(value));
    EXPECT_EQ(value, 1u);
}

namespace {

// Gives fixed device lists in the softphone's form: names separated by bars, ended by the first
// empty name. The speakers therefore count as two, and "Hidden C" after the double bar must not be
// offered.
class CFakeLister : public IDeviceLister
{
public:
    void GetDeviceNameInfo(QString &speakers, QString &microphones) override
    {
        speakers = QStringLiteral("Speakers A|Headset B||Hidden C");
        microphones = QStringLiteral("Mic only");
    }
    void GetVideoDeviceNameInfo(QString &cameras) override { cameras = QStringLiteral("Cam 1|Cam 2"); }
};

// A softphone slow to answer (its SIP stack still loading): answers once let go.
class CHeldLister : public CFakeLister
{
public:
    // First reports that the question has arrived, then blocks until the test lets go. This works
    // only while the page asks from a thread other than the user interface's; asked on that
    // thread, opening the window would never return.
    void GetDeviceNameInfo(QString &speakers, QString &microphones) override
    {
        m_asked.release();
        m_letGo.acquire();
        CFakeLister::GetDeviceNameInfo(speakers, microphones);
    }
    // Both start at 0, so the test waits until it is asked, and the lister waits until it is
    // released. One release lets one call through.
    std::binary_semaphore m_asked{0};
    std::binary_semaphore m_letGo{0};
};

} // namespace

TEST_F(SettingsWindowTest, CallDevicesListUpToTheFirstEmptyName)
{
    // An empty name ends the list wherever it stands: "a|b||c" gives two names and "|a" gives
    // none.
    const struct
    {
        const char *list;
        QStringList names;
    } cases[] = {{"a|b||c", {"a", "b"}}, {"one", {"one"}}, {"", {}}, {"|a", {}}};
    for (const auto &c : cases)
        EXPECT_EQ(DeviceNames(QString::fromLatin1(c.list)), c.names) << c.list;

    CFakeLister lister;
    SetDeviceLister(&lister);
    g_ServerInfo.m_bSip = 1;
    g_ServerInfo.m_bSipVideo = 0;
    g_MainData.m_Setting.m_strVideoName = QStringLiteral("Old camera");
    g_MainData.m_Setting.m_strAudioOutput = QStringLiteral("Gone speaker");
    Open(true);
    CDlgConfig_Sip *sip = m_pDlg->GetSip();
    // The lists are filled some time after the page opens, so counting entries before this point
    // would find empty boxes.
    ASSERT_TRUE(kctest::WaitFor([sip] { return sip->DevicesListed(); }));
    EXPECT_EQ(sip->Combo(1088)->count(), 2);
    // A saved device that is not plugged in stays shown as the choice although it is not among the
    // two entries, so opening the page does not silently change it.
    EXPECT_EQ(sip->Combo(1088)->currentText(), QStringLiteral("Gone speaker"));
    EXPECT_EQ(sip->Combo(1089)->count(), 1);
    EXPECT_TRUE(Hidden(sip, 1092));
    sip->Combo(1089)->setCurrentIndex(0);
    m_pDlg->OnOK();
    EXPECT_EQ(Saved().m_strAudioInput, QStringLiteral("Mic only"));
    // The camera box is hidden without video, and OK must leave the saved name alone instead of
    // storing an empty one.
    EXPECT_EQ(Saved().m_strVideoName, QStringLiteral("Old camera"));
}

// A note appears beside each kind of device whose list came back empty. The camera's note also
// needs the server to offer video, as the second row shows.
TEST_F(SettingsWindowTest, CallDevicePageSaysWhereNoDeviceWasFound)
{
    const struct
    {
        bool found;
        int video;
        bool speakerNote, micNote, cameraNote;
    } cases[] = {{false, 1, true, true, true}, {false, 0, true, true, false}, {true, 1, false, false, false}};
    CFakeLister found;
    for (const auto &c : cases) {
        SetDeviceLister(c.found ? &found : nullptr); // none: the lists come back empty
        g_ServerInfo.m_bSip = 1;
        g_ServerInfo.m_bSipVideo = c.video;
        Open(true);
        CDlgConfig_Sip *sip = m_pDlg->GetSip();
        ASSERT_TRUE(kctest::WaitFor([sip] { return sip->DevicesListed(); }));
        const std::pair<int, bool> notes[] = {{1093, c.speakerNote}, {1094, c.micNote}, {1095, c.cameraNote}};
        for (const auto &[id, shown] : notes) {
            EXPECT_EQ(sip->GetDlgItem(id)->isVisibleTo(sip), shown) << id << " found " << c.found;
            EXPECT_EQ(static_cast<COM_CONTROL::CStaticEx *>(sip->GetDlgItem(id))->text(),
                      QStringLiteral("No device found"));
        }
        // The window goes before the next round changes the lister behind its page.
        m_pDlg.reset();
    }
}

namespace {

// A machine with a sound card: the softphone names its default devices.
class CDefaultsLister : public CFakeLister
{
public:
    // Both names also occur in the lists of the base class, so the defaults are devices that could
    // have been picked by hand.
    void GetDefaultDeviceInfo(QString &speaker, QString &microphone) override
    {
        speaker = QStringLiteral("Headset B");
        microphone = QStringLiteral("Mic only");
    }
};

} // namespace

TEST_F(SettingsWindowTest, DefaultCallDevicesBecomeTheChoiceOnlyWhereNoneWasMade)
{
    CDefaultsLister lister;
    SetDeviceLister(&lister);
    g_ServerInfo.m_bSip = 1;
    // Kept by hand, because the SIP address is not among the switches TearDown puts back.
    const QString sipIp = g_ServerInfo.m_strSipIp;
    g_ServerInfo.m_strSipIp = QStringLiteral("127.0.0.1");
    QObject context;
    PickDefaultCallDevices(&context);
    // The choice arrives later, through the event loop. It has to be in the document as well,
    // since no settings window is open to save it.
    ASSERT_TRUE(kctest::WaitFor([] { return !g_MainData.m_Setting.m_strAudioInput.isEmpty(); }));
    EXPECT_EQ(g_MainData.m_Setting.m_strAudioOutput, QStringLiteral("Headset B"));
    EXPECT_EQ(Saved().m_strAudioInput, QStringLiteral("Mic only"));
    EXPECT_EQ(Saved().m_strAudioOutput, QStringLiteral("Headset B"));

    // A speaker the user chose keeps the microphone as the user left it.
    g_MainData.m_Setting.m_strAudioInput.clear();
    g_MainData.m_Setting.m_strAudioOutput = QStringLiteral("Chosen speaker");
    PickDefaultCallDevices(&context);
    // Nothing happening cannot be waited for, so the event loop runs for a while to give a wrong
    // choice the time to arrive.
    QTest::qWait(200);
    EXPECT_TRUE(g_MainData.m_Setting.m_strAudioInput.isEmpty());
    g_ServerInfo.m_strSipIp = sipIp;
}

// The devices are listed in the background: the page opens with empty lists, stays usable, and
// fills them when the answer comes.
TEST_F(SettingsWindowTest, CallDevicePageOpensWhileTheSoftphoneIsStillListing)
{
    CHeldLister lister;
    SetDeviceLister(&lister);
    g_ServerInfo.m_bSip = 1;
    g_ServerInfo.m_bSipVideo = 1;
    g_MainData.m_Setting.m_strAudioInput = QStringLiteral("Saved mic");
    Open(true);
    CDlgConfig_Sip *sip = m_pDlg->GetSip();
    // This wait blocks the user-interface thread without running its events, so it succeeds only
    // if another thread asks the lister. The time limit turns a question that never comes into a
    // failure instead of a hang.
    ASSERT_TRUE(lister.m_asked.try_acquire_for(std::chrono::milliseconds(kctest::kHangMs)));
    // The window is up and answers while the softphone has not answered yet.
    EXPECT_TRUE(m_pDlg->isVisible());
    QCoreApplication::processEvents();
    EXPECT_FALSE(sip->DevicesListed());
    EXPECT_EQ(sip->Combo(1089)->count(), 0);
    lister.m_letGo.release();
    ASSERT_TRUE(kctest::WaitFor([sip] { return sip->DevicesListed(); }));
    EXPECT_EQ(sip->Combo(1089)->count(), 1);
    // The held call covers the speakers and microphones; by the time DevicesListed() is true the
    // two cameras are in their list too.
    EXPECT_EQ(sip->Combo(1092)->count(), 2);
    EXPECT_EQ(sip->Combo(1089)->currentText(), QStringLiteral("Saved mic")); // the saved choice stays
}

// Both keys would end a plain Qt dialog, and Escape would throw away what was typed on all pages.
// They are sent to an edit and then to a page itself, as the key can reach the window by either
// way.
TEST_F(SettingsWindowTest, EnterAndEscapeNeverEndTheWindowFromAPage)
{
    Open(true);
    for (const int key : {Qt::Key_Return, Qt::Key_Escape}) {
        QLineEdit *edit = m_pDlg->GetBasic()->Edit(33109);
        QTest::keyClick(edit, Qt::Key(key));
        EXPECT_FALSE(m_pDlg->IsDestroyed()) << key;
        EXPECT_TRUE(m_pDlg->isVisible()) << key;
    }
    // The groupware page too: Escape there would drop every page's edits.
    m_pDlg->GetTab()->SelectTab(m_pDlg->GetTab()->GetTabCount() - 1);
    CDlgConfigPage *groupware = m_pDlg->GetGroupware();
    ASSERT_TRUE(groupware->isVisible());
    for (const int key : {Qt::Key_Return, Qt::Key_Escape}) {
        QTest::keyClick(groupware, Qt::Key(key));
        EXPECT_FALSE(m_pDlg->IsDestroyed()) << key;
        EXPECT_TRUE(m_pDlg->isVisible()) << key;
    }
}

// The box of a save that failed says so in the user's language; why it
// failed (a developer's text naming the folder) goes to the log, not to the box.
TEST_F(SettingsWindowTest, ASaveThatFailsSaysSoInTheUsersLanguageAndKeepsTheWindowToRetry)
{
    g_ServerInfo.m_strTitle = QStringLiteral("Kestrun Messenger");
    // A folder where the settings document goes: it cannot be written.
    const QString path = CMainSetting::GetFilePath();
    for (const char *code : {"en", "ko"}) {
        SCOPED_TRACE(code);
        kcshell::UseLanguage(code);
        m_boxes.clear();
        Open(true);
        m_pDlg->GetBasic()->Edit(33109)->setText(QStringLiteral("7"));
        // A folder cannot be made where a file stands. In the second round the file is there, left
        // by the save that ended the first.
        QFile::remove(path);
        ASSERT_TRUE(QDir().mkpath(path));
        m_pDlg->OnOK();
        ASSERT_EQ(m_boxes.size(), 1);
        const QString text = g_MainData.GetLangText(QStringLiteral("CONFIG_SAVE_NOT_SAVED"));
        // Guards the next comparison: with a missing text on both sides, an empty message would
        // pass for the right one.
        ASSERT_FALSE(text.isEmpty());
        EXPECT_EQ(m_boxes[0], QStringLiteral("Kestrun Messenger|") + text);
        // The reason is still there for the log, while the box itself must not contain a slash and
        // so no path.
        EXPECT_FALSE(g_MainData.m_Setting.GetLastError().isEmpty());
        EXPECT_FALSE(m_boxes[0].contains(u'/')) << m_boxes[0].toStdString();
        EXPECT_FALSE(m_pDlg->IsDestroyed());
        EXPECT_TRUE(m_pDlg->isVisible());
        // The button must be back to its usual caption, ready for another try.
        EXPECT_EQ(m_pDlg->GetOkButton()->GetCaption(), g_MainData.GetLangText(QStringLiteral("TXT_CHECK")));

        // The cause gone, OK again saves and ends the window.
        ASSERT_TRUE(QDir(path).removeRecursively());
        m_pDlg->OnOK();
        EXPECT_EQ(m_boxes.size(), 1);
        EXPECT_TRUE(m_pDlg->IsDestroyed());
        EXPECT_TRUE(QFileInfo(path).isFile());
        // The edit kept its text through the failed save: the "7" typed before it is what the
        // second OK stores, with the slash a folder gets.
        EXPECT_EQ(Saved().m_strSendFilePath, QStringLiteral("7/"));
    }
    // Not among the switches TearDown restores, and other tests expect boxes with an empty title.
    g_ServerInfo.m_strTitle.clear();
}

// Closed after a save that failed, the window leaves nothing of what its
// pages wrote: the settings, the proxy in use and the document on disk are
// as they were when it opened, and the language in use did not change.
TEST_F(SettingsWindowTest, ClosingAfterAFailedSavePutsBackEverythingThePagesWrote)
{
    CMainSetting &s = g_MainData.m_Setting;
    s.m_strAutoText[0] = QStringLiteral("hello");
    ASSERT_TRUE(s.Save());
    // The whole document as one text covers every setting at once, including those the tables here
    // do not name.
    const QString document = s.BuildDocument(true);
    const QByteArray onDisk = [] {
        QFile file(CMainSetting::GetFilePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    const QString language = g_MainData.m_strLanguage;
    Open(true);
    for (const CBoxCase &c : kBoxes)
        c.page(*m_pDlg)->Check(c.id)->click();
    // The added x makes every edit differ from its usual value. The three folder rows write to the
    // same edit, so the last one stays, as "/srv/in/x".
    for (const CEditCase &c : kEdits)
        c.page(*m_pDlg)->Edit(c.id)->setText(QString::fromUtf8(c.typed) + QStringLiteral("x"));
    m_pDlg->GetBasic()->Combo(33127)->setCurrentIndex(0);
    m_pDlg->GetPerson()->Edit(33226)->setText(QStringLiteral("42"));
    m_pDlg->GetPerson()->Edit(33228)->setText(QStringLiteral("43"));
    m_pDlg->GetConnect()->Edit(33153)->setText(QStringLiteral("typed-secret")); // kept with auto login
    for (int id : {33230, 33231, 33179})
        (id == 33179 ? static_cast<CDlgConfigPage *>(m_pDlg->GetBasic()) : m_pDlg->GetGroupware())->Check(id)->click();
    CDlgAutoText *editor = m_pDlg->GetPerson()->GetAutoText();
    editor->TextEdit(1)->setPlainText(QStringLiteral("typed but discarded"));
    editor->OnTimer(CDlgAutoText::kTimerWatch);
    // The document cannot be written: the save fails and the window stays.
    const QString path = CMainSetting::GetFilePath();
    // The real document is moved aside so that a folder can block its place, and comes back later
    // for the comparison.
    const QString kept = path + QStringLiteral(".kept");
    ASSERT_TRUE(QFile::rename(path, kept));
    ASSERT_TRUE(QDir().mkpath(path));
    m_pDlg->OnOK();
    ASSERT_EQ(m_boxes.size(), 1);
    ASSERT_FALSE(m_pDlg->IsDestroyed());
    // Without this the check after the close would prove nothing: the failed save must really have
    // changed the settings in memory.
    EXPECT_NE(s.BuildDocument(true), document) << "the pages wrote into the settings";

    m_pDlg->close();
    EXPECT_TRUE(m_pDlg->IsDestroyed());
    EXPECT_EQ(s.BuildDocument(true), document);
    EXPECT_EQ(g_MainData.m_strLanguage, language);
    // The loop over the boxes had ticked the proxy and the start at log-in, so both would be in
    // effect now if the close only put back the settings.
    EXPECT_FALSE(platform::GetProxySettings().IsSet());
    EXPECT_FALSE(QFile::exists(QDir(platform::GetAutostartFolder()).filePath(RunAtStartupFileName())));
    ASSERT_TRUE(QDir(path).removeRecursively());
    ASSERT_TRUE(QFile::rename(kept, path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), onDisk);
}

// Positions count from the client area, not the window. The strip leaves 40 pixels at the bottom;
// the button starts 5 below it, and being 80 wide at width - 90 and 28 high at height - 35, it
// keeps 10 pixels to the right and 7 below.
TEST_F(SettingsWindowTest, LayoutKeepsTheStripAboveTheButtonBand)
{
    Open(true);
    for (const QSize size : {QSize(470, 540), QSize(600, 620)}) {
        m_pDlg->resize(size);
        QCoreApplication::processEvents();
        const QRect client = m_pDlg->ClientRect();
        EXPECT_EQ(m_pDlg->GetTab()->geometry(), QRect(0, 0, client.width(), client.height() - 40));
        EXPECT_EQ(m_pDlg->GetOkButton()->pos(), QPoint(client.width() - 90, client.height() - 35));
        EXPECT_EQ(m_pDlg->GetOkButton()->size(), QSize(80, 28));
    }
}

TEST_F(SettingsWindowTest, OwnerOpensOneWindowAndAppliesWindowsOnTop)
{
    MakeOwner();
    EXPECT_TRUE(m_pOwner->OnCommand(ID_MENU_CONFIG));
    CDlgConfig *first = m_pOwner->GetConfigDlg();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->parentWidget(), nullptr);
    // Becomes null when the window is deleted, which lets the test see that the second command
    // really destroyed it; the plain pointer must not be used after that.
    QPointer<CDlgConfig> watch(first);
    EXPECT_TRUE(m_pOwner->OnCommand(ID_MENU_CONFIG));
    EXPECT_TRUE(watch.isNull());
    ASSERT_NE(m_pOwner->GetConfigDlg(), nullptr);
    // The basic page exists only when signed in, so the window is opened once more with the new
    // state.
    g_MainData.m_MyInfo.m_nStatus = 1;
    m_pOwner->OnCommand(ID_MENU_CONFIG);
    CDlgConfig *dlg = m_pOwner->GetConfigDlg();
    dlg->GetBasic()->Check(33107)->click();
    dlg->OnOK();
    EXPECT_EQ(g_MainData.m_Setting.m_bTopWindows, 1);
    // OK only stores the choice; the owner applies it when it is next activated.
    m_pOwner->OnActivate(DLG_UI::WA_ACTIVE, nullptr, FALSE);
    EXPECT_TRUE(m_pOwner->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // Qt hides a window whose flags change, so the owner has to show itself again afterwards.
    EXPECT_TRUE(m_pOwner->isVisible());
    g_MainData.m_Setting.m_bTopWindows = 0;
    m_pOwner->OnActivate(DLG_UI::WA_ACTIVE, nullptr, FALSE);
    EXPECT_FALSE(m_pOwner->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

TEST_F(SettingsWindowTest, ReopeningEndsTheOpenWindowAsAClose)
{
    MakeOwner();
    g_MainData.m_MyInfo.m_nStatus = 1;
    CMainSetting &s = g_MainData.m_Setting;
    s.m_strAutoText[0] = QStringLiteral("hello");
    s.m_strAlarmSound1 = QStringLiteral("/snd/kept.wav");
    m_pOwner->OnCommand(ID_MENU_CONFIG);
    CDlgAutoText *editor = m_pOwner->GetConfigDlg()->GetPerson()->GetAutoText();
    editor->TextEdit(1)->setPlainText(QStringLiteral("typed but discarded"));
    editor->OnTimer(CDlgAutoText::kTimerWatch);
    s.m_strAlarmSound1 = QStringLiteral("/snd/picked.wav"); // as a browse does at once
    // The old window must put its changes back before the new one loads its pages, or the new one
    // would take "typed but discarded" and the picked sound for the saved values, and its OK would
    // keep them.
    m_pOwner->OnCommand(ID_MENU_CONFIG);
    EXPECT_EQ(s.m_strAutoText[0], QStringLiteral("hello"));
    EXPECT_EQ(s.m_strAlarmSound1, QStringLiteral("/snd/kept.wav"));
    m_pOwner->GetConfigDlg()->OnOK();
    EXPECT_EQ(Saved().m_strAutoText[0], QStringLiteral("hello"));
    EXPECT_EQ(Saved().m_strAlarmSound1, QStringLiteral("/snd/kept.wav"));
}

TEST_F(SettingsWindowTest, AWindowWithAFileDialogOpenOutlivesIt)
{
    MakeOwner();
    g_MainData.m_MyInfo.m_nStatus = 1;
    QTemporaryDir folder; // the pick's own folder: parallel runs never share the file
    ASSERT_TRUE(folder.isValid());
    const QString sound = folder.filePath(QStringLiteral("kc-settings-pick.wav"));
    // The file must exist, because the dialog is asked to select and accept it.
    QFile(sound).open(QIODevice::WriteOnly);
    g_MainData.m_Setting.m_strAlarmSound1 = QStringLiteral("/snd/kept.wav");
    m_pOwner->OnCommand(ID_MENU_CONFIG);
    QPointer<CDlgConfig> first(m_pOwner->GetConfigDlg());
    QPointer<CDlgConfig_Alarm> page(first->GetAlarm());
    bool sameWhileBrowsing = false;
    bool pageAliveAfterClose = false;
    // Queued before the browse starts, because OnBrowseSound1 does not return until its dialog
    // ends; this function runs inside the dialog's own event loop.
    QTimer::singleShot(0, [&] {
        QFileDialog *dialog = nullptr;
        if (!kctest::WaitFor([&] { return (dialog = page->findChild<QFileDialog *>()) && dialog->isVisible(); })) {
            ADD_FAILURE() << "no file dialog came up";
            // Closes whatever is holding the loop, so the test ends with a failure instead of
            // waiting for good.
            if (QWidget *modal = QApplication::activeModalWidget())
                modal->close();
            return;
        }
        // Asked for again while the dialog runs: the same window comes to the front.
        m_pOwner->OnCommand(ID_MENU_CONFIG);
        sameWhileBrowsing = m_pOwner->GetConfigDlg() == first;
        // Closed and replaced while the dialog runs: its pages wait for the dialog.
        first->close();
        m_pOwner->OnCommand(ID_MENU_CONFIG);
        // The page's browse function is still running at this point, so deleting the page with its
        // window would pull the object from under it.
        pageAliveAfterClose = !page.isNull();
        dialog->selectFile(sound);
        QMetaObject::invokeMethod(dialog, "accept");
    });
    page->OnBrowseSound1();
    EXPECT_TRUE(sameWhileBrowsing);
    EXPECT_TRUE(pageAliveAfterClose);
    // What was picked in a window that has ended is not taken.
    EXPECT_EQ(g_MainData.m_Setting.m_strAlarmSound1, QStringLiteral("/snd/kept.wav"));
    // The closed window is deleted once the dialog has ended, through the event loop, so it takes
    // a wait to see it gone.
    EXPECT_TRUE(kctest::WaitFor([&] { return first.isNull(); }));
    ASSERT_NE(m_pOwner->GetConfigDlg(), nullptr);
    EXPECT_FALSE(m_pOwner->GetConfigDlg()->IsDestroyed());
    QFile::remove(sound);
}

// Checks that each page can be shown and drawn with either language loaded; how it looks is left
// to the saved pictures. The switches above make the call page and the punch controls appear too.
TEST_F(SettingsWindowTest, EveryPageIsDrawnInEachLanguage)
{
    // KC_SHOTS_DIR keeps the pictures for a look.
    const QString shots = qEnvironmentVariable("KC_SHOTS_DIR");
    g_ServerInfo.m_bSip = 1;
    g_ServerInfo.m_bSipVideo = 1;
    g_ServerInfo.m_bPunch = 1;
    for (const char *code : {"en", "ko"}) {
        kcshell::UseLanguage(code);
        Open(true);
        for (int i = 0; i < m_pDlg->GetTab()->GetTabCount(); ++i) {
            m_pDlg->GetTab()->SelectTab(i);
            // Lets the tab change and its layout take effect before the picture is taken.
            QCoreApplication::processEvents();
            const QImage picture = m_pDlg->grab().toImage();
            ASSERT_FALSE(picture.isNull());
            EXPECT_TRUE(m_pDlg->GetTab()->GetTab(i)->page->isVisible());
            if (!shots.isEmpty())
                picture.save(QStringLiteral("%1/settings-%2-%3.png").arg(shots, QLatin1String(code)).arg(i));
        }
        if (!shots.isEmpty()) {
            // The quick-text editor is a window of its own, so the pictures of the pages do not
            // include it.
            CDlgAutoText *editor = m_pDlg->GetPerson()->GetAutoText();
            editor->show();
            editor->grab().save(QStringLiteral("%1/quicktext-%2.png").arg(shots, QLatin1String(code)));
        }
    }
}
