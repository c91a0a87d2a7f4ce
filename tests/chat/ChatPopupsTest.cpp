// The chat window's popups: a click on the member strip shows the members
// beside the pointer, the link under a cut message shows the whole text as
// plain text (bounded for texts of megabytes), and the long-message popup's
// page, place and height; Escape closes a popup, not the window under it; a
// message longer than the popup shows is copied and saved whole.
#include "ChatDlgFixture.h"
#include "common/ChildRun.h"
#include "common/ProcessMemory.h"
#include "common/ScaledScreen.h"
#include "common/StallDetector.h"
#include "common/XvfbSide.h"
#include "tests/TestDirs.h"

#include "chat/PopChatUserList.h"
#include "chat/PopMessageView.h"
#include "controls/CloudDiskListBox.h"
#include "controls/OutsideText.h"
#include "controls/PopUpCloudDisk.h"
#include "controls/QHtmlView.h"
#include "core/ReceivedFolder.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace kcchat {

using COM_CONTROL::CHATITEM;
using COM_CONTROL::CPopMessageView;
using DLG_UI::CChatDlg;

namespace {

// The half under a window manager, start to end, on a loaded machine.
constexpr int kXSideLimitMs = 120000;
constexpr char kXSideFilter[] = "--gtest_filter=CChatPopupsTest.DISABLED_EscapeOnTheWholeMessageUnderOpenbox";
// openbox runs its start-up command (this echo) just before its event loop:
// the half starts only then, so that its windows are managed.
constexpr char kOpenboxStartedLine[] = "kc-openbox-started";
constexpr int kToolMs = 10000; // xdotool to answer

// A key typed at the X server, to the window that has the keyboard.
bool TypeKey(const QString &key)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("key"), key});
    return xdotool.waitForFinished(kToolMs) && xdotool.exitCode() == 0;
}

// Chooses an entry of the next menu that shows, with the keys as a user
// may, once it shows; Escape when it has no such entry.
class CMenuChoice : public QObject
{
public:
    explicit CMenuChoice(const QString &entry) : m_strEntry(entry)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~CMenuChoice() override { QCoreApplication::instance()->removeEventFilter(this); }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *menu = qobject_cast<QMenu *>(watched);
        if (!menu || event->type() != QEvent::Show || m_bShown)
            return false;
        m_bShown = true;
        for (QAction *action : menu->actions())
            m_entries << action->text();
        QPointer<QMenu> guard(menu);
        QMetaObject::invokeMethod(
            menu,
            [guard, entry = m_strEntry] {
                if (!guard)
                    return;
                QAction *chosen = nullptr;
                for (QAction *action : guard->actions())
                    chosen = action->text() == entry ? action : chosen;
                guard->setActiveAction(chosen);
                QTest::keyClick(guard, chosen ? Qt::Key_Return : Qt::Key_Escape);
            },
            Qt::QueuedConnection);
        return false;
    }

    QStringList m_entries;

private:
    QString m_strEntry;
    bool m_bShown = false;
};

// The desktop asks the view under the pointer for its menu, as a right click does.
void RightClick(QWidget *viewport, const QPoint &at)
{
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QCoreApplication::sendEvent(viewport, &event);
}

QByteArray FileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void Shoot(QWidget *widget, const QString &name)
{
    QDir().mkpath(kctest::BinaryPath("/screenshots"));
    widget->grab().save(kctest::BinaryPath("/screenshots/") + name + QStringLiteral(".png"));
}

QString Repeated(const QString &unit, qsizetype length)
{
    QString text;
    text.reserve(length + unit.size());
    while (text.size() < length)
        text += unit;
    return text;
}

} // namespace

class CChatPopupsTest : public CChatDlgFixture
{
protected:
    // Shows the whole-text popup of a message cut in the transcript, as the link under it does.
    COM_CONTROL::CPopMessageView *ShowWholeText(const QString &text)
    {
        m_dlg->SendChatText(text);
        CHATITEM *item = m_dlg->ChatView()->GetLastItem();
        EXPECT_TRUE(item && item->mCut == 1);
        if (!item)
            return nullptr;
        COM_CONTROL::LINK link;
        link.code = COM_CONTROL::LINKCODE_WHOLE_TEXT;
        link.itemId = item->Id();
        QCursor::setPos(QPoint(300, 200));
        m_dlg->OnMessage(COM_CONTROL::UWM_CHATITEM_CLICK, reinterpret_cast<WPARAM>(&link), 0);
        if (!QTest::qWaitFor([&] { return m_dlg->MessagePopup() && m_dlg->MessagePopup()->isVisible(); },
                             kctest::kHangMs))
            return nullptr;
        return m_dlg->MessagePopup();
    }

    void SetUp() override
    {
        CChatDlgFixture::SetUp();
        m_dlg = Open();
        ASSERT_NE(m_dlg, nullptr);
        AddUser(QStringLiteral("u2"), QStringLiteral("Ivo"));
        m_dlg->AddMember(QStringLiteral("u1"), QStringLiteral("Una"), QString());
        m_dlg->AddMember(QStringLiteral("u2"), QStringLiteral("Ivo"), QString());
        m_dlg->AddMember(QStringLiteral("me"), QStringLiteral("Me"), QString());
        m_dlg->mReady = 1;
        m_dlg->show();
        m_connection.m_sent.clear();
    }

    CChatDlg *m_dlg = nullptr;
};

TEST_F(CChatPopupsTest, MemberStripClickShowsTheMembersBesideThePointer)
{
    COM_CONTROL::CListUserBox *strip = m_dlg->MemberList();
    ASSERT_NE(strip, nullptr);
    const QPoint click(20, 10);
    const QPoint global = strip->viewport()->mapToGlobal(click);
    QCursor::setPos(global);
    QTest::mouseClick(strip->viewport(), Qt::LeftButton, {}, click);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return m_dlg->MemberPopup() && m_dlg->MemberPopup()->isVisible(); }, kctest::kHangMs));
    COM_CONTROL::CPopChatUserList *popup = m_dlg->MemberPopup();
    EXPECT_EQ(popup->geometry(), QRect(global - QPoint(10, 10), QSize(196, 273)));
    COM_CONTROL::CListUserBox *list = popup->GetList();
    EXPECT_EQ(list->geometry(), QRect(3, 3, 190, 267));
    ASSERT_EQ(list->GetCount(), strip->GetCount());
    for (int i = 0; i < list->GetCount(); ++i)
        EXPECT_EQ(list->GetItemData(i)->userKey, strip->GetItemData(i)->userKey);
    EXPECT_FALSE(popup->isActiveWindow());
    Shoot(popup, QStringLiteral("member-popup"));

    // The popup keeps its own rows: the room losing members takes none from under it.
    m_dlg->MemberList()->ResetContent();
    EXPECT_EQ(list->GetCount(), 3);
    popup->grab();
}

TEST_F(CChatPopupsTest, WholeTextLinkShowsTheFullMessageAsPlainText)
{
    const QString longText = QString(600, u'x') + QStringLiteral("\n<b>bold?</b> &lt;");
    m_dlg->SendChatText(longText);
    CHATITEM *item = m_dlg->ChatView()->GetLastItem();
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(item->mCut, 1);
    COM_CONTROL::LINK link;
    link.code = COM_CONTROL::LINKCODE_WHOLE_TEXT;
    link.itemId = item->Id();
    QCursor::setPos(QPoint(300, 200));
    m_dlg->OnMessage(COM_CONTROL::UWM_CHATITEM_CLICK, reinterpret_cast<WPARAM>(&link), 0);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return m_dlg->MessagePopup() && m_dlg->MessagePopup()->isVisible(); }, kctest::kHangMs));
    CPopMessageView *popup = m_dlg->MessagePopup();
    const QString shown = popup->GetView()->toPlainText();
    EXPECT_TRUE(shown.contains(QString(600, u'x'))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("<b>bold?</b> &lt;"))) << shown.toStdString();
    EXPECT_EQ(popup->x(), 200); // beside the pointer at 290, slid onto the 800-pixel-wide screen
    EXPECT_EQ(popup->y(), 170);
    EXPECT_EQ(popup->width(), 600);
    EXPECT_EQ(popup->GetView()->geometry(), QRect(5, 5, 590, popup->height() - 15));
    Shoot(popup, QStringLiteral("message-popup"));
}

// Texts a colleague chose, shown through the link under their cut message:
// a normal long message shows whole and looks as the page always drew it;
// texts of megabytes, of hundreds of thousands of lines, one long word or one
// letter with a hundred thousand marks show their start with a line saying
// the rest is cut, without holding the window or taking much memory. Such
// texts once held the window for minutes: the test runs in a child process
// it can end.
TEST_F(CChatPopupsTest, WholeTextsOfAnySizeShowWithoutHoldingTheWindow)
{
    constexpr int kChildLimitMs = 120000;
    if (!kctest::IsChildRun()) {
        kctest::RunCurrentTestInChild(kChildLimitMs);
        return;
    }
    // Growth of the resident size while the popup shows one text: it holds
    // what it shows, not the megabytes (the address sanitizer pads every
    // block and keeps freed ones).
#if defined(__SANITIZE_ADDRESS__)
    constexpr qint64 kMaxGrowthKb = 600 * 1024;
#else
    constexpr qint64 kMaxGrowthKb = 200 * 1024;
#endif
    constexpr qsizetype kMegabyte = 1024 * 1024;
    constexpr int kLongMarks = 120000;
    constexpr int kNewLines = 600000;
    g_MainData.m_LangTable.m_strLanguage = QStringLiteral("en");
    g_MainData.m_LangTable.Load();
    const QString cutNote = g_MainData.GetLangText(QStringLiteral("BIGMESSAGE_CUT"));
    ASSERT_FALSE(cutNote.isEmpty());

    // Prose in several scripts and an emoji sequence, lines of it.
    const QString prose = QStringLiteral("Quarterly numbers are in the shared folder, see chapter 3 & 4. "
                                         "\uD55C\uAD6D\uC5B4 \u6F22\u5B57 \u0627\u0644\u0639\u0631\u0628\u064A\u0629 "
                                         "\U0001F468\u200D\U0001F469\u200D\U0001F467 caf\u00E9 <b>not bold</b>\n");
    const QString normal = Repeated(prose, 10000);
    const QString mixedUnit = prose + QString(2000, u'w') + u' ' + u'a' + QString(40, QChar(0x0301))
                              + QStringLiteral(" &lt; \n\n") + QString(300, u'<');
    const struct
    {
        const char *name;
        QString text;
        bool cut;
    } cases[] = {
        {"a normal long message", normal, false},
        {"600 bytes, then 600,000 new lines", QString(600, u'x') + QString(kNewLines, u'\n'), true},
        {"a word of a megabyte", QString(kMegabyte, u'w'), true},
        {"4 MB of mixed text", Repeated(mixedUnit, 4 * kMegabyte), true},
        {"a letter with 120,000 marks", u'a' + QString(kLongMarks, QChar(0x0301)), true},
    };
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_dlg));
    QWidget *transcript = m_dlg->ChatView()->viewport();
    kctest::StallDetector stall;
    int number = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ++number;
        CHATMESSAGE message = Message(c.text, number, 1773000000000 + number);
        m_dlg->WriteMessage(m_other, &message, -1, CHATALERT{});
        CHATITEM *item = m_dlg->ChatView()->GetLastItem();
        ASSERT_NE(item, nullptr);
        ASSERT_EQ(item->mCut, 1);
        QCoreApplication::processEvents();
        transcript->repaint();
        const COM_CONTROL::LINK *link = nullptr;
        for (const COM_CONTROL::LINK &drawn : m_dlg->ChatView()->Painter().mLinks) {
            if (drawn.code == COM_CONTROL::LINKCODE_WHOLE_TEXT && drawn.itemId == item->Id())
                link = &drawn;
        }
        ASSERT_NE(link, nullptr) << m_dlg->ChatView()->Painter().mLinks.size() << " links, transcript "
                                 << transcript->width() << " x " << transcript->height();
        const COM_CONTROL::CLinkRect &area = link->rects.first();
        const QPoint at((area.left + area.right) / 2, (area.top + area.bottom) / 2);
        QCursor::setPos(transcript->mapToGlobal(at));
        kctest::ResetPeakResident();
        const qint64 startKb = kctest::StatusKb("VmRSS:");
        stall.Reset();

        QTest::mouseClick(transcript, Qt::LeftButton, {}, at);
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_dlg->MessagePopup() && m_dlg->MessagePopup()->isVisible(); },
                                    kChildLimitMs));
        CPopMessageView *popup = m_dlg->MessagePopup();
        COM_CONTROL::CQHtmlView *view = popup->GetView();
        popup->grab();
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
        popup->grab();
        EXPECT_LT(stall.LongestMs(), kctest::kHangTurnMs) << stall.LongestTurn().toStdString();
        EXPECT_LT(kctest::StatusKb("VmHWM:") - startKb, kMaxGrowthKb);

        const QString shown = view->toPlainText();
        EXPECT_EQ(shown.endsWith(cutNote), c.cut);
        EXPECT_LE(shown.size(), CPopMessageView::kMaxShownChars + cutNote.size() + 2);
        EXPECT_LE(shown.count(u'\n'), CPopMessageView::kMaxShownLines + 2);
        // The start shows as written (a letter keeps its first marks).
        EXPECT_TRUE(shown.startsWith(c.text.left(COM_CONTROL::kMaxOutsideMarks + 1))) << shown.left(80).toStdString();
        if (&c == &cases[0]) {
            // Whole, and drawn as the page draws the text it is given.
            EXPECT_EQ(shown, c.text);
            CPopMessageView reference;
            reference.CreatePopup(m_dlg);
            reference.resize(popup->size());
            QString escaped = c.text;
            escaped.replace(u'&', QStringLiteral("&amp;")).replace(u'<', QStringLiteral("&lt;"));
            reference.SetText(escaped.replace(u'>', QStringLiteral("&gt;")));
            reference.grab(); // lays the view out at the popup's size
            ASSERT_EQ(reference.GetView()->size(), view->size());
            for (const int top : {0, view->verticalScrollBar()->maximum() / 2}) {
                view->verticalScrollBar()->setValue(top);
                reference.GetView()->verticalScrollBar()->setValue(top);
                EXPECT_EQ(view->grab().toImage(), reference.GetView()->grab().toImage()) << top;
            }
        }
        Shoot(popup, QStringLiteral("message-popup-") + QString::number(number));
        popup->HidePopup();
    }
}

// Escape while one of the window's popups shows closes that popup and
// leaves the chat window open under it, whichever part of the window has
// the keyboard; the next Escape is the window's again.
TEST_F(CChatPopupsTest, EscapeOnAPopupClosesThePopupAndNotTheWindow)
{
    m_dlg->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_dlg, kctest::kHangMs));
    const QString longText = QString(700, u'y');
    const struct
    {
        const char *name;
        std::function<void()> show;
        std::function<QWidget *()> popup;
        QWidget *keys;
    } cases[] = {
        {"whole message", [&] { ShowWholeText(longText); }, [&] { return m_dlg->MessagePopup(); }, m_dlg->Editor()},
        {"members",
         [&] {
             QCursor::setPos(m_dlg->MemberList()->viewport()->mapToGlobal(QPoint(20, 10)));
             QTest::mouseClick(m_dlg->MemberList()->viewport(), Qt::LeftButton, {}, QPoint(20, 10));
         },
         [&] { return m_dlg->MemberPopup(); }, m_dlg->ChatView()},
        {"cloud disk",
         [&] {
             QCursor::setPos(QPoint(320, 240));
             m_dlg->OnMessage(COM_CONTROL::UWM_CHATVIEW_MENU, 2, 0);
         },
         [&] { return m_dlg->CloudDiskPopup(); }, m_dlg},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.keys->setFocus();
        c.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return c.popup() && c.popup()->isVisible(); }, kctest::kHangMs));
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : c.keys, Qt::Key_Escape);
        EXPECT_FALSE(c.popup()->isVisible());
        ASSERT_TRUE(m_dlg->isVisible());
    }
    m_dlg->Editor()->setFocus();
    QTest::keyClick(m_dlg->Editor(), Qt::Key_Escape);
    EXPECT_FALSE(m_dlg->isVisible());
}

// The same on a real X server with a window manager (openbox on a private
// Xvfb): the key comes from the server to the window that has the keyboard.
TEST(ChatPopupsUnderX, EscapeOnTheWholeMessageClosesItAndNotTheWindow)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is not installed (Debian package xdotool)";
    const QStringList openbox{QStringLiteral("--startup"),
                              QStringLiteral("echo ") + QLatin1String(kOpenboxStartedLine)};
    kctest::ExpectSidePassesUnderXvfb(
        QStringLiteral("1024x768x24"), QLatin1String(kXSideFilter), {}, kXSideLimitMs,
        kctest::CXvfbHelper{QStringLiteral("openbox"), openbox, QStringLiteral("openbox"), kOpenboxStartedLine});
}

TEST_F(CChatPopupsTest, DISABLED_EscapeOnTheWholeMessageUnderOpenbox)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "the other half of ChatPopupsUnderX";
    m_dlg->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_dlg, kctest::kHangMs));
    m_dlg->Editor()->setFocus();
    CPopMessageView *popup = ShowWholeText(QString(700, u'y'));
    ASSERT_NE(popup, nullptr);
    EXPECT_FALSE(popup->isActiveWindow());
    ASSERT_TRUE(TypeKey(QStringLiteral("Escape")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !popup->isVisible() || !m_dlg->isVisible(); }, kctest::kHangMs));
    EXPECT_FALSE(popup->isVisible());
    ASSERT_TRUE(m_dlg->isVisible());
    // The window still has the keyboard: the next Escape is its own.
    ASSERT_TRUE(TypeKey(QStringLiteral("Escape")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_dlg->isVisible(); }, kctest::kHangMs));
}

// A colleague's message longer than the popup shows: the transcript's Copy
// (Ctrl+C or its menu) after a double click takes the whole message, not the
// start it shows; the popup shows its bounded start and its menu copies the
// whole text or saves it as UTF-8 to the file the user names. A save the
// user cancels writes nothing; one that fails says so in the user's words,
// without the path.
TEST_F(CChatPopupsTest, AMessageLongerThanThePopupShowsIsCopiedAndSavedWhole)
{
    g_MainData.m_LangTable.m_strLanguage = QStringLiteral("en");
    g_MainData.m_LangTable.Load();
    g_MainData.m_Setting.m_bTalkUserCopy = 0;
    const QString prose = QStringLiteral("Numbers for the quarter & the plan <b>as agreed</b> "
                                         "\uD55C\uAD6D\uC5B4 \u6F22\u5B57 \U0001F468\u200D\U0001F469 caf\u00E9\n");
    const QString whole = Repeated(prose, CPopMessageView::kMaxShownChars + 4000) + QStringLiteral("the very end");
    CHATMESSAGE message = Message(whole, 1, 1773000000001);
    m_dlg->WriteMessage(m_other, &message, -1, CHATALERT{});
    CHATITEM *item = m_dlg->ChatView()->GetLastItem();
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(item->mCut, 1);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_dlg));
    QWidget *transcript = m_dlg->ChatView()->viewport();
    transcript->repaint();
    const COM_CONTROL::LINK *link = nullptr;
    for (const COM_CONTROL::LINK &drawn : m_dlg->ChatView()->Painter().mLinks) {
        if (drawn.code == COM_CONTROL::LINKCODE_WHOLE_TEXT && drawn.itemId == item->Id())
            link = &drawn;
    }
    ASSERT_NE(link, nullptr);
    const COM_CONTROL::CLinkRect area = link->rects.first();
    const QPoint onLink((area.left + area.right) / 2, (area.top + area.bottom) / 2);
    const QPoint onText(onLink.x(), area.top - 10); // the message's last shown line, above its link

    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    QTest::mouseDClick(transcript, Qt::LeftButton, {}, onText);
    QTest::keyClick(m_dlg->ChatView(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(clipboard->text() == whole + QStringLiteral("\n")) << clipboard->text().size();
    clipboard->clear();
    m_dlg->ChatView()->OnCommand(COM_CONTROL::ID_CHATVIEW_COPY);
    EXPECT_TRUE(clipboard->text() == whole + QStringLiteral("\n")) << clipboard->text().size();

    QCursor::setPos(transcript->mapToGlobal(onLink));
    QTest::mouseClick(transcript, Qt::LeftButton, {}, onLink);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return m_dlg->MessagePopup() && m_dlg->MessagePopup()->isVisible(); }, kctest::kHangMs));
    CPopMessageView *popup = m_dlg->MessagePopup();
    QWidget *view = popup->GetView()->viewport();
    EXPECT_LT(popup->GetView()->toPlainText().size(), whole.size()) << "the view stays bounded";
    const QString copyAll = g_MainData.GetLangText(QStringLiteral("BIGMESSAGE_COPYALL"));
    const QString saveAs = g_MainData.GetLangText(QStringLiteral("BIGMESSAGE_SAVEAS"));
    EXPECT_EQ(copyAll, QStringLiteral("Copy all"));
    EXPECT_EQ(saveAs, QStringLiteral("Save as\u2026"));
    clipboard->clear();
    {
        CMenuChoice choice(copyAll);
        RightClick(view, QPoint(40, 40));
        EXPECT_EQ(choice.m_entries, QStringList({copyAll, saveAs}));
    }
    EXPECT_TRUE(clipboard->text() == whole) << clipboard->text().size();
    EXPECT_TRUE(popup->isVisible());

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("whole.txt"));
    ASSERT_TRUE(QFile(path).open(QIODevice::WriteOnly)); // an older file of that name is replaced
    m_dialogs.m_strSaveAs = path;
    {
        CMenuChoice choice(saveAs);
        RightClick(view, QPoint(40, 40));
    }
    ASSERT_EQ(m_dialogs.m_saveAsAsked, QStringList{g_MainData.GetLangText(QStringLiteral("BIGMESSAGE_FILENAME")) + u'|'
                                                   + ReceivedFilesFolder()});
    EXPECT_TRUE(kctest::WaitFor([&] { return FileBytes(path) == whole.toUtf8(); }));

    // Cancelled: nothing is written. A folder's path cannot be written: the
    // user is told, in their words.
    QFile::remove(path);
    m_dialogs.m_strSaveAs.clear();
    popup->OnCommand(CPopMessageView::ID_MESSAGEVIEW_SAVEAS);
    m_dialogs.m_strSaveAs = folder.path();
    popup->OnCommand(CPopMessageView::ID_MESSAGEVIEW_SAVEAS);
    ASSERT_TRUE(kctest::WaitFor([&] { return !m_dialogs.m_shown.isEmpty(); }));
    EXPECT_EQ(m_dialogs.m_shown.size(), 1);
    EXPECT_EQ(m_dialogs.m_shown[0].kind, QStringLiteral("notify"));
    EXPECT_EQ(m_dialogs.m_shown[0].text, g_MainData.GetLangText(QStringLiteral("BIGMESSAGE_SAVE_FAIL")));
    EXPECT_FALSE(m_dialogs.m_shown[0].text.contains(folder.path()));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(m_dialogs.m_saveAsAsked.size(), 3);
}

// The popup stays above every window, so the save dialog would open under
// it, its buttons hidden, until the pointer went in and out of the popup.
TEST_F(CChatPopupsTest, SaveAsDialogOpensWithTheWholeTextPopupOutOfItsWay)
{
    g_MainData.m_LangTable.m_strLanguage = QStringLiteral("en");
    g_MainData.m_LangTable.Load();
    const QString whole(700, u'z'); // longer than the transcript shows
    CPopMessageView *popup = ShowWholeText(whole);
    ASSERT_NE(popup, nullptr);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("whole.txt"));
    for (const QString &answer : {QString(), path}) { // cancelled, then saved
        m_dialogs.m_strSaveAs = answer;
        bool popupInSight = true;
        m_dialogs.m_fnSaveAsShown = [&] { popupInSight = popup->isVisible(); };
        {
            CMenuChoice choice(g_MainData.GetLangText(QStringLiteral("BIGMESSAGE_SAVEAS")));
            RightClick(popup->GetView()->viewport(), QPoint(40, 40));
        }
        m_dialogs.m_fnSaveAsShown = nullptr;
        ASSERT_FALSE(m_dialogs.m_saveAsAsked.isEmpty());
        EXPECT_FALSE(popupInSight) << qPrintable(answer);
        EXPECT_FALSE(popup->isVisible()) << qPrintable(answer);
        m_dialogs.m_saveAsAsked.clear();
        popup = ShowWholeText(whole);
        ASSERT_NE(popup, nullptr);
    }
    EXPECT_TRUE(kctest::WaitFor([&] { return FileBytes(path) == whole.toUtf8(); }));
}

TEST_F(CChatPopupsTest, TranscriptMenuCloudDiskShowsTheListOnTopAtThePointer)
{
    QCursor::setPos(QPoint(320, 240));
    m_dlg->OnMessage(COM_CONTROL::UWM_CHATVIEW_MENU, 2, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_dlg->CloudDiskPopup() && m_dlg->CloudDiskPopup()->isVisible(); },
                                kctest::kHangMs));
    COM_CONTROL::CPopUpCloudDisk *popup = m_dlg->CloudDiskPopup();
    EXPECT_EQ(popup->geometry(), QRect(310, 230, 300, 400));
    EXPECT_TRUE(popup->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_NE(qobject_cast<COM_CONTROL::CCloudDiskListBox *>(popup->GetContent()), nullptr);

    // A second choice shows the same popup and list again.
    QWidget *list = popup->GetContent();
    m_dlg->OnMessage(COM_CONTROL::UWM_CHATVIEW_MENU, 2, 0);
    EXPECT_EQ(m_dlg->CloudDiskPopup(), popup);
    EXPECT_EQ(popup->GetContent(), list);
}

// The bounds of what the popup shows, at their edges: a text at a bound shows
// whole, one past it is cut there with the note under it, never inside a
// surrogate pair; a run too long to wrap at words wraps anywhere, and the
// next text wraps at words again; a letter keeps its first marks.
TEST(CPopMessageViewTest, TextsShowWholeUpToTheirBoundsAndCutPastThem)
{
    CMainData::Create();
    g_MainData.m_LangTable.m_strLanguage = QStringLiteral("en");
    g_MainData.m_LangTable.Load();
    const QString note = QStringLiteral("\n\n") + g_MainData.GetLangText(QStringLiteral("BIGMESSAGE_CUT"));
    constexpr qsizetype kChars = CPopMessageView::kMaxShownChars;
    constexpr int kLines = CPopMessageView::kMaxShownLines;
    constexpr qsizetype kLongestWordWrapRun = CPopMessageView::kMaxWordWrapRunChars;
    constexpr qsizetype kKeptMarks = COM_CONTROL::kMaxOutsideMarks;
    const QString pair = QStringLiteral("\U0001F600");
    const QString lines = QStringLiteral("a\n").repeated(kLines) + u'a';
    const QString marks(40, QChar(0x0301));
    const struct
    {
        const char *name;
        QString text;
        QString shown;
        QTextOption::WrapMode wrap;
    } cases[] = {
        {"at the length", QStringLiteral("x ").repeated(kChars / 2 - 1) + QStringLiteral("xx"),
         QStringLiteral("x ").repeated(kChars / 2 - 1) + QStringLiteral("xx"),
         QTextOption::WrapAtWordBoundaryOrAnywhere},
        {"past the length", QStringLiteral("x ").repeated(kChars / 2 - 1) + QStringLiteral("xxy"),
         QStringLiteral("x ").repeated(kChars / 2 - 1) + QStringLiteral("xx") + note,
         QTextOption::WrapAtWordBoundaryOrAnywhere},
        {"a pair across the length", QString(kChars - 1, u'x') + pair, QString(kChars - 1, u'x') + note,
         QTextOption::WrapAnywhere},
        {"at the lines", lines, lines, QTextOption::WrapAtWordBoundaryOrAnywhere},
        {"past the lines", lines + QStringLiteral("\nb"), lines + note, QTextOption::WrapAtWordBoundaryOrAnywhere},
        {"the longest run wrapped at words", QString(kLongestWordWrapRun, u'w'), QString(kLongestWordWrapRun, u'w'),
         QTextOption::WrapAtWordBoundaryOrAnywhere},
        {"a longer run", QString(kLongestWordWrapRun + 1, u'w'), QString(kLongestWordWrapRun + 1, u'w'),
         QTextOption::WrapAnywhere},
        {"marks", QStringLiteral("a") + marks + QStringLiteral(" b") + marks.left(5),
         QStringLiteral("a") + marks.left(kKeptMarks) + QStringLiteral(" b") + marks.left(5),
         QTextOption::WrapAtWordBoundaryOrAnywhere},
    };
    QWidget owner;
    CPopMessageView popup;
    popup.CreatePopup(&owner);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        popup.ShowText(c.text);
        EXPECT_EQ(popup.GetView()->wordWrapMode(), c.wrap);
        EXPECT_EQ(popup.GetView()->toPlainText(), c.shown);
        popup.HidePopup();
    }
    CMainData::Destroy();
}

TEST(CPopMessageViewTest, PageTemplateAndPlaceNearTheScreensBottom)
{
    EXPECT_EQ(CPopMessageView::BuildPage(QStringLiteral("a\nb")),
              QStringLiteral("<html><head>   <style>html,BODY,p,font { margin:0;padding:0; line-height:1.5em; "
                             "FONT-FAMILY: verdana; FONT-SIZE: 12px;word-break:break-all }  </style>  <meta "
                             "content=ie=6 http-equiv=x-ua-compatible></head> ")
                  + QString(12, u'\t') + QStringLiteral("<body scroll=auto > <p>a<br>b</p> </body></html>"));

    QWidget owner;
    CPopMessageView popup;
    popup.CreatePopup(&owner);
    EXPECT_EQ(popup.size(), QSize(600, 450));
    EXPECT_EQ(popup.GetView()->objectName(), QStringLiteral("809"));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const int bottom = screen.bottom() + 1;
    struct CASE
    {
        int y;
        int height;
        int top;
    };
    // min(500, screen bottom - y - 50); never less than 100, then lifted onto the screen.
    const CASE cases[] = {{screen.top() + 40, 500, screen.top() + 10},
                          {bottom - 350, 300, bottom - 380},
                          {bottom - 60, 100, bottom - 100}};
    for (const CASE &c : cases) {
        const QPoint pointer(screen.left() + 200, c.y);
        QCursor::setPos(pointer);
        popup.ShowText(QStringLiteral("line"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return popup.isVisible(); }, kctest::kHangMs));
        EXPECT_EQ(popup.geometry(), QRect(pointer.x() - 10, c.top, 600, c.height)) << c.y;
        popup.HidePopup();
    }
}

// Beside a chat window at the right edge of the screen the popup slides left
// to stand whole on the screen's available area, at scale 1 and again, in a
// child process, on a small screen at scale 2.
TEST(CPopMessageViewTest, BesideAWindowAtTheScreensRightEdgeItStaysOnTheScreen)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    if (kctest::InScaledScreenChild()) {
        ASSERT_EQ(screen->devicePixelRatio(), kctest::kScaledScreenScale);
    }
    const QRect area = screen->availableGeometry();
    QWidget window;
    window.setGeometry(area.right() + 1 - area.width() / 3, area.top() + area.height() / 4, area.width() / 3,
                       area.height() / 2);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    CPopMessageView popup;
    popup.CreatePopup(&window);
    const QPoint pointer = window.geometry().center();
    QCursor::setPos(pointer);
    popup.ShowText(QStringLiteral("A message longer than the transcript shows"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return popup.isVisible(); }, kctest::kHangMs));
    const QRect placed = popup.frameGeometry();
    EXPECT_TRUE(area.contains(placed)) << placed.x() << "," << placed.y() << " " << placed.width() << "x"
                                       << placed.height() << " on " << area.width() << "x" << area.height();
    EXPECT_EQ(placed.width(), 600); // it fits: only its place changes
    EXPECT_EQ(placed.top(), pointer.y() - 30);
    popup.HidePopup();
    if (!kctest::InScaledScreenChild())
        kctest::RunInScaledScreen();
}

} // namespace kcchat
