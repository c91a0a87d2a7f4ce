// Features between users through the program as it is put together: every
// client here is wired by WireProgram(), as the program's start does, and
// signs in on its own owner window, whose connection is the one in force; no
// connection, window factory or handler of the test's own stands between.
// Alice runs in this process; minjun is a second run of this program (its own
// home and application data) driven by commands on its input, and a visitor a
// third run in guest mode. Between them and kestrun-peer: a shared capture
// with a stroke each way, a file, a memo with an attachment, a remote-control
// offer, a call offer (where the SIP registrar is installed) and a guest chat.
// Only the screen grabbed is the offscreen platform's, made of the windows on
// it, as the platform has no other screen.
#include "shell/ShellTestUtil.h"
#include "shell/StrokeDrawing.h"

#include "chat/ChatBuMenu.h"
#include "chat/ChatDlg.h"
#include "chat/ChatPainter.h"
#include "chat/ChatViewDefs.h"
#include "chat/QChatView.h"
#include "contacts/ListTalkBox.h"
#include "controls/BmpButton.h"
#include "controls/GuestUserList.h"
#include "controls/QHtmlEdit.h"
#include "core/CallWindowHost.h"
#include "core/CaptureWindowHost.h"
#include "core/FileTransferHost.h"
#include "e2e/RoomWindow.h"
#include "e2e/SecondClient.h"
#include "media/CapDlg.h"
#include "media/DlgCaptureView.h"
#include "media/DlgSipStart.h"
#include "media/DlgWisperRead.h"
#include "media/DlgWisperWrite.h"
#include "media/MemoDialogs.h"
#include "platform/SipRegistrar.h"
#include "shell/DlgGuestLogin.h"
#include "shell/DlgGusetList.h"
#include "shell/ProgramWiring.h"
#include "shell/QuillonApp.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace kcwired {

namespace {

constexpr char kRoomKey[] = "r1"; // alice's room with minjun in the demo data
constexpr char kAliceKey[] = "u101";
constexpr char kMinjunKey[] = "u102";
constexpr int kStepMs = kctest::kHangMs;
// A second client signs in, fetches its page and opens its room: outlasts
// one of its steps that hangs.
constexpr int kClientStartMs = 2 * kctest::kHangMs;
// The second clients: the server they sign in to, and what they run.
constexpr char kServerVariable[] = "KC_WIRED_CLIENT_SERVER";
constexpr char kMinjunFilter[] = "WiredClientsTest.DISABLED_Minjun";
constexpr char kVisitorFilter[] = "WiredClientsTest.DISABLED_Visitor";
// How long a second client waits for its next command before it gives up.
constexpr int kCommandLimitMs = 180000;
// The capture frame over the sender's own owner window: its place there, its size.
const QPoint kFrameOffset(10, 60);
const QSize kFrameSize(300, 260);
// The largest mean difference per colour component between the picture sent
// and the one shown, after its trip through JPEG.
constexpr double kMeanJpegDifference = 12.0;
constexpr char kVisitorName[] = "Sam Visitor";

// The capture offer's accept caption.
constexpr int kCaptureAcceptCode = 700;

QString PointsText(const QList<QPoint> &points)
{
    QStringList parts;
    for (const QPoint &point : points)
        parts.append(QStringLiteral("%1,%2").arg(point.x()).arg(point.y()));
    return parts.join(u';');
}

QList<QPoint> PointsOf(const QString &text)
{
    QList<QPoint> points;
    for (const QString &part : text.split(u';', Qt::SkipEmptyParts))
        points.append(QPoint(part.section(u',', 0, 0).toInt(), part.section(u',', 1, 1).toInt()));
    return points;
}

QByteArray Sha256Of(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// The mean difference per colour component of two pictures of one size.
double MeanDifference(const QImage &a, const QImage &b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        for (int column = 0; column < x.width(); ++column) {
            const QColor p = x.pixelColor(column, row);
            const QColor q = y.pixelColor(column, row);
            sum += std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue());
        }
    }
    return sum / (3.0 * x.width() * x.height());
}

// The last item of the kind in the window's transcript.
const COM_CONTROL::CHATITEM *LastItem(DLG_UI::CChatDlg *chat, int kind)
{
    const COM_CONTROL::CChatViewModel &model = chat->ChatView()->Model();
    for (int i = model.GetItemCount() - 1; i >= 0; --i) {
        if (model.GetItem(i)->mKind == kind)
            return model.GetItem(i);
    }
    return nullptr;
}

bool HasText(DLG_UI::CChatDlg *chat, int kind, const QString &text)
{
    const COM_CONTROL::CChatViewModel &model = chat->ChatView()->Model();
    for (int i = 0; i < model.GetItemCount(); ++i) {
        if (model.GetItem(i)->mKind == kind && model.GetItem(i)->mText == text)
            return true;
    }
    return false;
}

// Clicks the chat window's bar button of the command.
bool ClickBarButton(DLG_UI::CChatDlg *chat, int id)
{
    for (const auto &item : chat->BuMenu()->Buttons()) {
        if (item->id == id && item->button && item->button->isVisible()) {
            QTest::mouseClick(item->button, Qt::LeftButton);
            return true;
        }
    }
    return false;
}

// Types the line into the chat window's editor and sends it with Return.
bool Say(DLG_UI::CChatDlg *chat, const QString &text)
{
    QWidget *editor = chat->Editor();
    if (!kctest::WaitFor([editor] { return editor->isEnabled(); }, kStepMs))
        return false;
    editor->setFocus();
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    return true;
}

// Answers a memo read window's Save dialog with a path in one folder.
class CSaveInFolder : public DLG_UI::IMemoDialogs
{
public:
    explicit CSaveInFolder(const QString &folder) : m_strFolder(folder) { DLG_UI::SetMemoDialogs(this); }
    ~CSaveInFolder() override { DLG_UI::SetMemoDialogs(nullptr); }
    bool AskYesNo(const QString &, QWidget *) override { return true; }
    void Notify(const QString &, QWidget *) override {}
    QStringList ChooseFiles(const QString &, QWidget *) override { return {}; }
    QString ChooseSavePath(const QString &proposed, QWidget *) override
    {
        return QDir(m_strFolder).filePath(QFileInfo(proposed).fileName());
    }

private:
    QString m_strFolder;
};

} // namespace

class WiredClientsTest : public kcshell::CShellFixture
{
protected:
    void SetUp() override
    {
        CShellFixture::SetUp();
        WireProgram();
        // Captions clicked and texts compared are the language's.
        kcshell::UseLanguage("en");
        ASSERT_TRUE(m_dir.isValid());
    }

    void TearDown() override
    {
        m_minjun.Stop();
        m_visitor.Stop();
        if (HasFailure()) {
            std::fprintf(stderr, "--- minjun's client:\n%s\n", m_minjun.Output().constData());
            std::fprintf(stderr, "--- the visitor's client:\n%s\n", m_visitor.Output().constData());
        }
        const QList<ICallWindow *> calls = OpenCallWindows(); // each unlists itself
        for (ICallWindow *window : calls)
            delete dynamic_cast<DLG_UI::CDlgSipStart *>(window);
        if (m_pOwner)
            m_pOwner->Logout(0);
        g_MainData.DeleteAllChatDlgs();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        g_MainData.m_pChatDlgFactory = nullptr;
        g_MainData.m_pMemoWriteFactory = nullptr;
        SetFileTransferFactory(nullptr);
        SetCaptureWindowFactory(nullptr);
        SetCallWindowFactory(nullptr);
        CShellFixture::TearDown();
    }

    // The server, with the SIP registrar where one is installed.
    bool StartServers()
    {
        if (!m_registrar.IsInstalled())
            return StartPeer();
        m_registrar.RequirePassword(QStringLiteral("demo")); // the demo users' SIP password
        return m_registrar.Start() && StartPeer({QStringLiteral("--sip-port"), QString::number(m_registrar.Port())});
    }

    // Signed in through the owner window, the room with minjun open from the talk list.
    DLG_UI::CChatDlg *SignInWithRoom(const QString &id, const QString &server)
    {
        MakeOwner();
        TypeAndLogin(id, QStringLiteral("demo"), server);
        if (!WaitSignedIn())
            return nullptr;
        return kce2e::OpenRoomFromTalkList(*m_pOwner, QLatin1String(kRoomKey), kcshell::kSignInLimitMs);
    }

    bool StartClient(kce2e::CSecondClient &client, const char *filter)
    {
        return client.Start(QLatin1String(filter), {{QLatin1String(kServerVariable), PeerServer()}}, kClientStartMs);
    }

    QString WriteFile(const QString &name, const QByteArray &bytes)
    {
        QFile file(m_dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }

    // The second clients' side.
    void RunMinjun();
    void RunVisitor();

    kctest::CSipRegistrar m_registrar;
    QTemporaryDir m_dir;
    kce2e::CSecondClient m_minjun;
    kce2e::CSecondClient m_visitor;
};

TEST_F(WiredClientsTest, FeaturesBetweenUsersGoThroughTheProgramAsWired)
{
    ASSERT_TRUE(StartServers());
    DLG_UI::CChatDlg *chat = SignInWithRoom(QStringLiteral("alice"), PeerServer());
    ASSERT_NE(chat, nullptr) << m_boxes.join(u'\n').toStdString();
    ASSERT_TRUE(StartClient(m_minjun, kMinjunFilter));
    const QString minjunName = g_MainData.FindUserItem(QLatin1String(kMinjunKey))->m_UserInfo.m_strName;

    // A shared capture: minjun takes an area with the selection frame; alice
    // is offered it and, once she accepts, sees his pixels.
    {
        SCOPED_TRACE("capture");
        const QString sentPath = m_dir.filePath(QStringLiteral("sent.png"));
        ASSERT_EQ(m_minjun.Ask(QStringLiteral("capture ") + sentPath, QStringLiteral("captured"), kStepMs).size(), 1);
        const QImage sent(sentPath);
        ASSERT_FALSE(sent.isNull());
        ASSERT_TRUE(kctest::WaitFor([&] { return LastItem(chat, COM_CONTROL::CHATKIND_CAPTURE_OFFER); }, kStepMs));
        EXPECT_EQ(LastItem(chat, COM_CONTROL::CHATKIND_CAPTURE_OFFER)->mText,
                  minjunName + g_MainData.GetLangText(QStringLiteral("CAPTURE_YESNO")));
        ASSERT_TRUE(kce2e::ClickLink(chat, kCaptureAcceptCode, nullptr, kStepMs));
        DLG_UI::CDlgCaptureView *shown = chat->findChild<DLG_UI::CDlgCaptureView *>();
        ASSERT_NE(shown, nullptr);
        ASSERT_TRUE(kctest::WaitFor([&] { return shown->isVisible() && shown->m_pView->HasImage(); }, kStepMs));
        const QImage picture = shown->m_pView->GetImage();
        ASSERT_EQ(picture.size(), sent.size());
        EXPECT_LT(MeanDifference(picture, sent), kMeanJpegDifference);

        // A stroke each way: minjun's reaches alice's view, alice's his.
        const QStringList drawn = m_minjun.Ask(QStringLiteral("draw"), QStringLiteral("drawn"));
        ASSERT_EQ(drawn.size(), 2);
        ASSERT_TRUE(kctest::WaitFor([&] { return shown->m_pView->StrokeCount() == 1; }, kStepMs));
        EXPECT_EQ(shown->m_pView->GetStroke(0)->points, PointsOf(drawn[1]));
        kcshell::DrawStroke(shown->m_pView, {QPoint(60, 90), QPoint(140, 120), QPoint(220, 90)});
        ASSERT_EQ(shown->m_pView->StrokeCount(), 2);
        const QString aliceStroke = PointsText(shown->m_pView->GetStroke(1)->points);
        EXPECT_TRUE(kctest::WaitFor(
            [&] {
                const QStringList strokes = m_minjun.Ask(QStringLiteral("strokes"), QStringLiteral("strokes"));
                return strokes.value(1) == u"2" && strokes.value(2) == aliceStroke;
            },
            kStepMs));
        // The stroke is drawn over minjun's pixels in alice's view.
        QImage drawnPicture(shown->m_pView->GetScrollSize(), QImage::Format_RGB32);
        {
            QPainter dc(&drawnPicture);
            shown->m_pView->DrawPicture(dc, drawnPicture.size());
        }
        const COM_CONTROL::PLIST *stroke = shown->m_pView->GetStroke(0);
        const QPoint onStroke = (stroke->points[0] + stroke->points[1]) / 2;
        bool penShows = false;
        for (int dy = -1; dy <= 1; ++dy)
            penShows = penShows
                       || kcshell::Near(drawnPicture.pixelColor(onStroke + QPoint(0, dy)),
                                        QColor(stroke->red, stroke->green, stroke->blue));
        EXPECT_TRUE(penShows);
    }

    // A file: minjun drops it on his chat window, alice accepts it in its box.
    {
        SCOPED_TRACE("file");
        const QString source = WriteFile(QStringLiteral("minutes.txt"), "the minutes of the meeting\n");
        const QStringList box = m_minjun.Ask(QStringLiteral("send ") + source, QStringLiteral("box"));
        ASSERT_EQ(box.size(), 2);
        COM_CONTROL::CHATITEM *item = nullptr;
        ASSERT_TRUE(
            kctest::WaitFor([&] { return (item = chat->ChatView()->Model().FindFile(box[1])) != nullptr; }, kStepMs));
        ASSERT_TRUE(kce2e::ClickLink(chat, COM_CONTROL::LINKCODE_FILE_ACCEPT, item, kStepMs));
        const QString arrived =
            QDir(g_MainData.GetReceiveFolder(QLatin1String(kMinjunKey))).filePath(QStringLiteral("minutes.txt"));
        EXPECT_TRUE(kctest::WaitFor([&] { return Sha256Of(arrived) == Sha256Of(source); }, kStepMs));
    }

    // A memo with an attachment: alice writes it in the compose window the
    // program makes, drops a file on it and sends; minjun's read window shows
    // it and saves the attachment.
    {
        SCOPED_TRACE("memo");
        IMemoWriteWindow *made = g_MainData.m_pMemoWriteFactory->CreateMemoWrite();
        auto *write = dynamic_cast<DLG_UI::CDlgWisperWrite *>(made);
        ASSERT_NE(write, nullptr);
        write->AddRecipient(minjunName, g_MainData.FindUserItem(QLatin1String(kMinjunKey)));
        write->ShowWindow(SW_SHOW);
        write->Editor()->setPlainText(QStringLiteral("Budget for next quarter"));
        const QByteArray bytes = "the budget's figures";
        kce2e::DropFiles(write, {WriteFile(QStringLiteral("budget.txt"), bytes)});
        ASSERT_TRUE(kctest::WaitFor(
            [&] { return write->Attachments().size() == 1 && !write->Attachments()[0].strAccessKey.isEmpty(); },
            kStepMs));
        COM_CONTROL::CBmpButton *send = nullptr;
        for (COM_CONTROL::CBmpButton *button : write->findChildren<COM_CONTROL::CBmpButton *>())
            send = button->GetDlgCtrlID() == DLG_UI::CDlgWisperWrite::IDC_SEND ? button : send;
        ASSERT_NE(send, nullptr);
        QTest::mouseClick(send, Qt::LeftButton);
        const QString folder = m_dir.filePath(QStringLiteral("memo"));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QStringList memo = m_minjun.Ask(QStringLiteral("memo ") + folder, QStringLiteral("memo"), kStepMs * 2);
        ASSERT_GE(memo.size(), 2);
        EXPECT_EQ(memo[1], QStringLiteral("budget.txt"));
        EXPECT_EQ(memo.mid(2).join(u' '), QStringLiteral("Budget for next quarter"));
        EXPECT_TRUE(kctest::WaitFor(
            [&] {
                return Sha256Of(QDir(folder).filePath(QStringLiteral("budget.txt")))
                       == Sha256Of(m_dir.filePath(QStringLiteral("budget.txt")));
            },
            kStepMs));
    }

    // A remote-control offer from alice's chat window's bar reaches minjun's.
    {
        SCOPED_TRACE("remote control");
        ASSERT_TRUE(ClickBarButton(chat, COM_CONTROL::ID_CHATMENU_REMOTE));
        const QStringList offer = m_minjun.Ask(QStringLiteral("remote"), QStringLiteral("remote"));
        ASSERT_GE(offer.size(), 2);
        EXPECT_EQ(offer.mid(1).join(u' '),
                  g_MainData.m_MyInfo.m_strName + g_MainData.GetLangText(QStringLiteral("REMOTE_YESNO")));
    }

    // A call offer: alice's call window, through the registrar, rings minjun's.
    if (m_registrar.IsInstalled()) {
        SCOPED_TRACE("call");
        ICallWindowFactory *factory = GetCallWindowFactory();
        ASSERT_NE(factory, nullptr);
        ICallWindow *call =
            factory->OpenCallWindow(QString(), QLatin1String(kAliceKey), QLatin1String(kMinjunKey), kCallRoleCaller, 0);
        ASSERT_NE(call, nullptr);
        const QStringList rung = m_minjun.Ask(QStringLiteral("call"), QStringLiteral("call"), kStepMs * 2);
        EXPECT_EQ(rung.value(1), QLatin1String(kAliceKey));
        call->CloseCall();
    } else {
        std::printf("the call offer is not shown here: %s\n", kctest::CSipRegistrar::kMissing);
    }

    // A guest chat: a visitor asks for staff, alice takes them from her guest
    // list, and each reads what the other wrote.
    {
        SCOPED_TRACE("guest chat");
        ASSERT_TRUE(StartClient(m_visitor, kVisitorFilter));
        ASSERT_EQ(m_visitor.Ask(QStringLiteral("visit"), QStringLiteral("waiting"), kStepMs).size(), 1);
        m_pOwner->GetMainPanel()->OnMainMenuItem(DLG_UI::CDlgMain::ID_STRIP_GUEST);
        DLG_UI::CDlgGusetList *list = nullptr;
        ASSERT_TRUE(
            kctest::WaitFor([&] { return (list = m_pOwner->GetGuestList()) && list->List()->count() == 1; }, kStepMs));
        COM_CONTROL::CGuestUserList *rows = list->List();
        const QPoint at = rows->visualItemRect(rows->item(0)).center();
        QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(rows->viewport(), Qt::LeftButton, {}, at);
        DLG_UI::CChatDlg *guestChat = nullptr;
        ASSERT_TRUE(kctest::WaitFor(
            [&] {
                for (IChatWindow *window : std::as_const(g_MainData.m_arrChatDlgs)) {
                    auto *open = dynamic_cast<DLG_UI::CChatDlg *>(window);
                    if (open && open != chat && open->isVisible() && open->GetReady() == 1)
                        guestChat = open;
                }
                return guestChat != nullptr;
            },
            kStepMs));
        const QString room = guestChat->GetRoomKey();
        ASSERT_TRUE(Say(guestChat, QStringLiteral("Hello Sam, how can I help?")));
        EXPECT_EQ(m_visitor
                      .Ask(QStringLiteral("heard ") + room + QStringLiteral(" Hello Sam, how can I help?"),
                           QStringLiteral("heard"), kStepMs)
                      .size(),
                  1);
        ASSERT_EQ(m_visitor
                      .Ask(QStringLiteral("say ") + room + QStringLiteral(" A quote, please."), QStringLiteral("said"),
                           kStepMs)
                      .size(),
                  1);
        EXPECT_TRUE(kctest::WaitFor(
            [&] { return HasText(guestChat, COM_CONTROL::CHATKIND_RECEIVE_TEXT, QStringLiteral("A quote, please.")); },
            kStepMs));
    }
    EXPECT_TRUE(m_peer.Rejects().isEmpty()) << m_peer.Rejects().join(u'\n').toStdString();
}

// Minjun's client: signed in with the room open, it answers commands:
// "capture PATH" takes a capture over its own owner window and saves the
// picture there ("captured"); "draw" draws a stroke ("drawn POINTS");
// "strokes" tells its view's strokes ("strokes COUNT LASTPOINTS"); "send
// PATH" drops the file on the chat window ("box NUMBER"); "memo FOLDER" saves
// the attachment of the memo that came into the folder ("memo NAME BODY");
// "remote" waits for the remote-control offer ("remote TEXT"); "call" waits
// for a call to ring ("call CALLERKEY"); "quit".
void WiredClientsTest::RunMinjun()
{
    DLG_UI::CChatDlg *chat = SignInWithRoom(QStringLiteral("minjun"), qEnvironmentVariable(kServerVariable));
    ASSERT_NE(chat, nullptr) << m_boxes.join(u'\n').toStdString();
    kce2e::Reply(QStringLiteral("ready"));
    kce2e::CCommandInput input;
    DLG_UI::CDlgCaptureView *capture = nullptr;
    for (QString line; !(line = input.Next(kCommandLimitMs)).isEmpty() && line != u"quit";) {
        const QString command = line.section(u' ', 0, 0);
        const QString argument = line.section(u' ', 1);
        if (command == u"capture") {
            ASSERT_TRUE(ClickBarButton(chat, COM_CONTROL::ID_CHATMENU_CAPTURE));
            ASSERT_TRUE(kctest::WaitFor(
                [&] { return (capture = chat->findChild<DLG_UI::CDlgCaptureView *>()) && capture->isVisible(); },
                kStepMs));
            QTest::mouseClick(&capture->m_btnCapture, Qt::LeftButton);
            QPointer<DLG_UI::CCapDlg> frame = capture->m_pCapDlg;
            ASSERT_TRUE(frame);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(frame, kctest::kHangMs));
            // The user puts the frame over what to show: the owner window.
            frame->KillTimer(DLG_UI::CCapDlg::TIMER_GROW);
            frame->setGeometry(QRect(m_pOwner->geometry().topLeft() + kFrameOffset, kFrameSize));
            QTest::mouseClick(&frame->m_btnCapture, Qt::LeftButton);
            ASSERT_TRUE(kctest::WaitFor([&] { return capture->m_pView->HasImage(); }, kStepMs))
                << m_boxes.join(u'\n').toStdString();
            ASSERT_TRUE(capture->m_pView->GetImage().save(argument, "PNG"));
            kce2e::Reply(QStringLiteral("captured"));
        } else if (command == u"draw" && capture) {
            kcshell::DrawStroke(capture->m_pView, {QPoint(40, 40), QPoint(120, 40), QPoint(200, 60)});
            kce2e::Reply(QStringLiteral("drawn ") + PointsText(capture->m_pView->GetStroke(0)->points));
        } else if (command == u"strokes" && capture) {
            const int count = capture->m_pView->StrokeCount();
            kce2e::Reply(QStringLiteral("strokes %1 ").arg(count)
                         + (count ? PointsText(capture->m_pView->GetStroke(count - 1)->points) : QString()));
        } else if (command == u"send") {
            kce2e::DropFiles(chat, {argument});
            const COM_CONTROL::CHATITEM *box = nullptr;
            ASSERT_TRUE(kctest::WaitFor(
                [&] {
                    box = LastItem(chat, COM_CONTROL::CHATKIND_SEND_FILE);
                    return box && box->mFileInfo && box->mFileInfo->mPath == argument && box->mNumber.has_value();
                },
                kStepMs));
            kce2e::Reply(QStringLiteral("box ") + ChatNumberText(box->mNumber));
        } else if (command == u"memo") {
            DLG_UI::CDlgWisperRead *read = nullptr;
            ASSERT_TRUE(kctest::WaitFor(
                [&] {
                    for (IMemoReadWindow *window : std::as_const(g_MainData.m_arrMemoReadWnds))
                        read = dynamic_cast<DLG_UI::CDlgWisperRead *>(window);
                    return read && read->isVisible() && read->AttachmentList()->count() == 1;
                },
                kStepMs));
            CSaveInFolder saving(argument);
            QListWidget *rows = read->AttachmentList();
            // A double click as the platform delivers it: press and release, then the double click.
            const QPoint at = rows->visualItemRect(rows->item(0)).center();
            QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(rows->viewport(), Qt::LeftButton, {}, at);
            const QString name = read->Memo().m_arrFileNames.value(0);
            ASSERT_TRUE(kctest::WaitFor([&] { return QFileInfo::exists(QDir(argument).filePath(name)); }, kStepMs));
            kce2e::Reply(QStringLiteral("memo %1 %2")
                             .arg(name, DLG_UI::CDlgWisperRead::GetFirstBodyLine(read->Memo().m_strMemo)));
        } else if (command == u"remote") {
            ASSERT_TRUE(kctest::WaitFor([&] { return LastItem(chat, COM_CONTROL::CHATKIND_REMOTE_OFFER); }, kStepMs));
            kce2e::Reply(QStringLiteral("remote ") + LastItem(chat, COM_CONTROL::CHATKIND_REMOTE_OFFER)->mText);
        } else if (command == u"call") {
            DLG_UI::CDlgSipStart *ringing = nullptr;
            ASSERT_TRUE(kctest::WaitFor(
                [&] {
                    for (ICallWindow *window : OpenCallWindows()) {
                        auto *open = dynamic_cast<DLG_UI::CDlgSipStart *>(window);
                        if (open && open->GetRole() == kCallRoleCallee && open->isVisible())
                            ringing = open;
                    }
                    return ringing != nullptr;
                },
                kStepMs * 2));
            kce2e::Reply(QStringLiteral("call ") + ringing->GetFromKey());
        }
    }
}

TEST_F(WiredClientsTest, DISABLED_Minjun)
{
    if (qEnvironmentVariableIsEmpty(kServerVariable))
        GTEST_SKIP() << "started by FeaturesBetweenUsersGoThroughTheProgramAsWired only";
    RunMinjun();
}

// The visitor's client: the program's start in guest mode against the
// server; from the guest window's own loop it answers "visit" (asks for
// staff, "waiting"), "heard ROOM TEXT" (the text came into the room's
// window, "heard"), "say ROOM TEXT" ("said") and "quit" (closes the chat,
// which ends the program).
void WiredClientsTest::RunVisitor()
{
    QTimer::singleShot(0, [this] {
        auto *guest = dynamic_cast<DLG_UI::CDlgGuestLogin *>(g_MainData.m_pGuestWnd);
        ASSERT_NE(guest, nullptr);
        struct CEnd
        {
            ~CEnd()
            {
                if (auto *guest = dynamic_cast<DLG_UI::CDlgGuestLogin *>(g_MainData.m_pGuestWnd))
                    guest->EndDialog(DLG_UI::IDCANCEL);
                g_MainData.DeleteAllChatDlgs();
            }
        } end;
        ASSERT_TRUE(kctest::WaitFor([guest] { return guest->ConnectButton()->isEnabled(); }, kStepMs))
            << m_boxes.join(u'\n').toStdString();
        kce2e::Reply(QStringLiteral("ready"));
        kce2e::CCommandInput input;
        for (QString line; !(line = input.Next(kCommandLimitMs)).isEmpty() && line != u"quit";) {
            const QString command = line.section(u' ', 0, 0);
            // The room's window opens once the server placed the visitor in it.
            DLG_UI::CChatDlg *chat = nullptr;
            if (command != u"visit")
                kctest::WaitFor(
                    [&] {
                        chat = kce2e::RoomWindow(line.section(u' ', 1, 1));
                        return chat && chat->GetReady() == 1;
                    },
                    kStepMs);
            const QString text = line.section(u' ', 2);
            if (command == u"visit") {
                QTest::keyClicks(guest->NameEdit(), QLatin1String(kVisitorName));
                QTest::mouseClick(guest->ConnectButton(), Qt::LeftButton);
                ASSERT_TRUE(kctest::WaitFor(
                    [guest] { return guest->StatusLine()->text().contains(QStringLiteral("...< ")); }, kStepMs));
                kce2e::Reply(QStringLiteral("waiting"));
            } else if (command == u"heard" && chat) {
                ASSERT_TRUE(
                    kctest::WaitFor([&] { return HasText(chat, COM_CONTROL::CHATKIND_RECEIVE_TEXT, text); }, kStepMs));
                kce2e::Reply(QStringLiteral("heard"));
            } else if (command == u"say" && chat) {
                ASSERT_TRUE(Say(chat, text));
                kce2e::Reply(QStringLiteral("said"));
            }
        }
    });
    CQuillonApp app;
    EXPECT_EQ(app.InitInstance(QStringLiteral("-guest -host:") + qEnvironmentVariable(kServerVariable)), TRUE);
}

TEST_F(WiredClientsTest, DISABLED_Visitor)
{
    if (qEnvironmentVariableIsEmpty(kServerVariable))
        GTEST_SKIP() << "started by FeaturesBetweenUsersGoThroughTheProgramAsWired only";
    RunVisitor();
}

} // namespace kcwired
