// Capture in a Wayland session: the capture window takes the screen from the
// desktop portal before framing, through a private session bus on which the
// test plays the portal. It answers with a picture file, refuses, is missing,
// or never answers.
#include "controls/DlgMessageBox.h"
#include "core/MainData.h"
#include "core/MessengerConnection.h"
#include "media/CapDlg.h"
#include "media/DlgCaptureView.h"
#include "platform/PortalScreenGrabber.h"
#include "tests/common/FakeConnection.h"
#include "tests/common/PrivateSessionBus.h"
#include "tests/common/StallDetector.h"
#include "tests/common/TestUtil.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QFile>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

using namespace DLG_UI;

namespace {

// Each step of a capture, waited for as an event: a bound only for a step
// that never comes.
constexpr int kPortalStepMs = 60000;
// The grabber's answer limit where the portal answers: not what these tests
// watch, so it lies beyond any step however loaded the machine is (the limit
// runs until the picture is decoded, on a worker that may wait for a core).
constexpr int kPortalAnswerLimitMs = 2 * kPortalStepMs;
// Where the portal is silent the limit is what is watched: the test waits
// for its end many times over.
constexpr int kPortalSilentLimitMs = 300;
constexpr int kPortalScale = 2; // the picture's pixels per screen pixel
constexpr char kPortalFakeBus[] = "kc-fake-portal";
constexpr char kPortalClientBus[] = "kc-portal-client";
const QColor kPortalGround(30, 60, 200);
const QColor kPortalMark(220, 30, 30);
// Where the mark lies on the screen, in screen pixels.
const QRect kPortalMarkRect(200, 150, 200, 150);

constexpr char kPortalBusConfig[] = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

enum class EPortalMode { Answer, Cancel, Refuse, Silent };

// The desktop portal's Screenshot: answers on the request path made of the
// caller's bus name and its token, as the real one does.
class CFakePortal : public QDBusVirtualObject
{
public:
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &bus) override
    {
        if (message.interface() != QLatin1String("org.freedesktop.portal.Screenshot")
            || message.member() != QLatin1String("Screenshot") || message.arguments().size() != 2)
            return false;
        const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().at(1));
        m_options << options;
        QString sender = message.service();
        sender.remove(u':').replace(u'.', u'_');
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                 .arg(sender, options.value(QStringLiteral("handle_token")).toString());
        bus.send(message.createReply(QVariant::fromValue(QDBusObjectPath(path))));
        if (m_mode == EPortalMode::Silent)
            return true;
        QDBusMessage response = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"),
                                                           QStringLiteral("Response"));
        QVariantMap results;
        uint code = m_mode == EPortalMode::Cancel ? 1 : 2;
        if (m_mode == EPortalMode::Answer) {
            code = 0;
            // Made before the request where the test could: the answer is then a reply only.
            if (m_strFile.isEmpty() || !QFile::exists(m_strFile))
                WritePicture();
            results.insert(QStringLiteral("uri"), QUrl::fromLocalFile(m_strFile).toString());
        }
        response << code << results;
        bus.send(response);
        return true;
    }

    // The whole screen at twice its pixels: the ground with the mark.
    QString WritePicture()
    {
        const QRect screen = QGuiApplication::primaryScreen()->virtualGeometry();
        QImage picture(screen.size() * kPortalScale, QImage::Format_RGB32);
        picture.fill(kPortalGround);
        QPainter(&picture).fillRect(
            QRect(kPortalMarkRect.topLeft() * kPortalScale, kPortalMarkRect.size() * kPortalScale), kPortalMark);
        m_strFile = m_dir.filePath(QStringLiteral("Screenshot.png"));
        picture.save(m_strFile);
        return m_strFile;
    }

    EPortalMode m_mode = EPortalMode::Answer;
    QList<QVariantMap> m_options;
    QTemporaryDir m_dir;
    QString m_strFile;
};

class PortalCaptureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!CMainData::Exists())
            CMainData::Create();
        g_MainData.m_MyInfo.m_strKey = QStringLiteral("u1");
        g_MainData.LoadLanguage(QLocale(QLocale::English));
        SetMessengerConnection(&m_connection);
        ASSERT_TRUE(StartBus()) << "dbus-daemon could not be started";
        m_portalBus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(m_strAddress, QLatin1String(kPortalFakeBus)));
        m_clientBus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(m_strAddress, QLatin1String(kPortalClientBus)));
        ASSERT_TRUE(m_portalBus->isConnected() && m_clientBus->isConnected());
        m_grabber = std::make_unique<platform::CPortalScreenGrabber>(*m_clientBus, kPortalAnswerLimitMs);
        platform::SetScreenGrabber(m_grabber.get());
        m_chat.resize(300, 400);
        m_chat.show();
        CaptureWindowSetup setup;
        setup.chatWindow = &m_chat;
        setup.roomKey = QStringLiteral("R1");
        setup.userKey = QStringLiteral("u1");
        m_window = new CDlgCaptureView(setup);
        m_window->show();
        // Message boxes are answered and their texts noted, with whether a
        // frame was up when each showed.
        QObject::connect(&m_answerer, &QTimer::timeout, [this] {
            if (auto *box = dynamic_cast<CDlgMessageBox *>(QApplication::activeModalWidget())) {
                m_boxes << box->m_strText;
                m_bFramedBeforeBox = m_bFramedBeforeBox || !m_window->m_pCapDlg.isNull();
                box->done(1);
            }
        });
        m_answerer.start(10);
    }
    void TearDown() override
    {
        m_answerer.stop();
        if (m_window && m_window->m_pCapDlg) {
            if (CCapStill *still = m_window->m_pCapDlg->Still())
                delete still;
            else
                delete m_window->m_pCapDlg.data();
        }
        delete m_window;
        platform::SetScreenGrabber(nullptr);
        m_grabber.reset();
        if (m_portalBus) {
            m_portalBus->unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
            m_portalBus->unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
        }
        m_portalBus.reset();
        m_clientBus.reset();
        QDBusConnection::disconnectFromBus(QLatin1String(kPortalFakeBus));
        QDBusConnection::disconnectFromBus(QLatin1String(kPortalClientBus));
        m_bus.Stop();
        SetMessengerConnection(nullptr);
    }

    // A session bus of the test's own that starts no services: a portal
    // installed on this machine must not answer in the fake's place.
    bool StartBus()
    {
        if (!m_bus.Start(QByteArray(kPortalBusConfig)))
            return false;
        m_strAddress = m_bus.Address();
        return true;
    }

    void ServePortal(EPortalMode mode)
    {
        m_portal.m_mode = mode;
        if (mode == EPortalMode::Answer)
            m_portal.WritePicture();
        ASSERT_TRUE(m_portalBus->registerVirtualObject(QStringLiteral("/org/freedesktop/portal/desktop"), &m_portal));
        ASSERT_TRUE(m_portalBus->registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    }

    // A left-button press, move and release on the frame, in screen pixels.
    static void Drag(QWidget *frame, QPoint from, QPoint by)
    {
        const QPoint global = frame->mapToGlobal(from);
        QMouseEvent press(QEvent::MouseButtonPress, from, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(frame, &press);
        QMouseEvent move(QEvent::MouseMove, from + by, global + by, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(frame, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, from + by, global + by, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(frame, &release);
    }

    kctest::CPrivateBusDaemon m_bus;
    QString m_strAddress;
    std::unique_ptr<QDBusConnection> m_portalBus;
    std::unique_ptr<QDBusConnection> m_clientBus;
    CFakePortal m_portal;
    std::unique_ptr<platform::CPortalScreenGrabber> m_grabber;
    kctest::CFakeConnection m_connection;
    QWidget m_chat;
    QPointer<CDlgCaptureView> m_window;
    QTimer m_answerer;
    QStringList m_boxes;
    bool m_bFramedBeforeBox = false;
};

} // namespace

// The portal's picture has twice the screen's pixels: the frame is drawn over
// it, and the capture is the framed area cut at that scale; the portal's file
// is gone.
TEST_F(PortalCaptureTest, FrameIsDrawnOverThePortalsPictureAndCutsTheAreaAtItsScale)
{
    ServePortal(EPortalMode::Answer);
    m_window->OnCapture();
    EXPECT_TRUE(m_window->m_pCapDlg.isNull()); // no frame before the picture
    ASSERT_TRUE(kctest::WaitFor([&] { return !m_window->m_pCapDlg.isNull(); }, kPortalStepMs))
        << m_boxes.join(u'\n').toStdString();
    ASSERT_EQ(m_portal.m_options.size(), 1);
    EXPECT_EQ(m_portal.m_options[0].value(QStringLiteral("interactive")), QVariant(false));
    EXPECT_FALSE(m_portal.m_strFile.isEmpty());
    EXPECT_FALSE(QFile::exists(m_portal.m_strFile));
    QPointer<CCapDlg> frame = m_window->m_pCapDlg;
    QPointer<CCapStill> still = frame->Still();
    ASSERT_FALSE(still.isNull());
    EXPECT_TRUE(still->isVisible());
    const QScreen *screen = m_window->screen();
    EXPECT_EQ(still->geometry(), screen->geometry());
    EXPECT_EQ(still->Picture().size(), screen->geometry().size() * kPortalScale);
    // Pressing Capture again only raises the frame.
    m_window->OnCapture();
    EXPECT_EQ(m_window->m_pCapDlg, frame);
    EXPECT_EQ(m_portal.m_options.size(), 1);

    // Over the still the frame is a child: the strip moves it and a corner sizes it by hand.
    frame->KillTimer(CCapDlg::TIMER_GROW);
    frame->setGeometry(10, 10, 300, 200);
    Drag(frame, QPoint(150, 20), QPoint(40, 30));
    EXPECT_EQ(frame->geometry(), QRect(50, 40, 300, 200));
    Drag(frame, QPoint(297, 197), QPoint(-2000, 25)); // no smaller than a strip with its buttons
    EXPECT_EQ(frame->height(), 225);
    EXPECT_GT(frame->width(), 2 * CCapDlg::kBorder);
    EXPECT_LT(frame->width(), 300);

    // The area from (150, 100): the mark begins 50 screen pixels right and down.
    const QRect area(150, 100, 200, 150);
    frame->setGeometry(area.x() - CCapDlg::kBorder, area.y() - CCapDlg::kStripHeight,
                       area.width() + 2 * CCapDlg::kBorder, area.height() + CCapDlg::kStripHeight + CCapDlg::kBorder);
    ASSERT_EQ(frame->AreaRect().translated(frame->pos()), area);
    frame->OnCapture();
    ASSERT_TRUE(m_window->m_pView->HasImage());
    const QImage taken = m_window->m_pView->GetImage();
    ASSERT_EQ(taken.size(), area.size() * kPortalScale);
    const int markStart = (kPortalMarkRect.x() - area.x()) * kPortalScale;
    EXPECT_EQ(taken.pixelColor(markStart - 1, markStart - 1), kPortalGround);
    EXPECT_EQ(taken.pixelColor(markStart, markStart), kPortalMark);
    EXPECT_EQ(taken.pixelColor(taken.width() - 1, taken.height() - 1), kPortalMark);
    EXPECT_EQ(taken.pixelColor(taken.width() - 1, 0), kPortalGround);
    ASSERT_FALSE(m_connection.m_frames.isEmpty());
    EXPECT_EQ(m_connection.m_frames.last(), QByteArray("<JPG>R1|u1|-1|"));
    EXPECT_TRUE(kctest::WaitFor([&] { return frame.isNull() && still.isNull(); }, kPortalStepMs));
    EXPECT_TRUE(m_boxes.isEmpty());
}

// Esc over the still ends the frame and the still, and nothing is sent.
TEST_F(PortalCaptureTest, EscOverTheStillEndsBoth)
{
    ServePortal(EPortalMode::Answer);
    m_window->OnCapture();
    ASSERT_TRUE(kctest::WaitFor([&] { return !m_window->m_pCapDlg.isNull(); }, kPortalStepMs));
    QPointer<CCapDlg> frame = m_window->m_pCapDlg;
    QPointer<CCapStill> still = frame->Still();
    ASSERT_FALSE(still.isNull());
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(frame, &esc);
    EXPECT_FALSE(still->isVisible());
    EXPECT_TRUE(kctest::WaitFor([&] { return frame.isNull() && still.isNull(); }, kPortalStepMs));
    EXPECT_TRUE(m_connection.m_frames.isEmpty());
    EXPECT_FALSE(m_window->m_pView->HasImage());
}

// A portal that refuses (the user cancelled, or it would not), or none at
// all: the user is told before any frame shows, and nothing is sent.
TEST_F(PortalCaptureTest, RefusedOrMissingPortalSaysNotAvailableBeforeFraming)
{
    const struct
    {
        const char *name;
        std::optional<EPortalMode> mode;
    } cases[] = {{"cancelled", EPortalMode::Cancel}, {"refused", EPortalMode::Refuse}, {"no portal", std::nullopt}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        m_boxes.clear();
        if (c.mode && m_portal.m_options.isEmpty())
            ServePortal(*c.mode);
        m_portal.m_mode = c.mode.value_or(EPortalMode::Silent);
        if (!c.mode) {
            m_portalBus->unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
            m_portalBus->unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
        }
        m_window->OnCapture();
        ASSERT_TRUE(kctest::WaitFor([&] { return !m_boxes.isEmpty(); }, kPortalStepMs));
        EXPECT_EQ(m_boxes, QStringList{g_MainData.GetLangText(QStringLiteral("CAPTURE_NOTAVAILABLE"))});
        EXPECT_FALSE(m_bFramedBeforeBox);
        EXPECT_TRUE(m_window->m_pCapDlg.isNull());
        EXPECT_TRUE(m_connection.m_frames.isEmpty());
    }
}

// A portal that takes the call and never answers: the loop keeps turning, and
// once the grabber stops waiting the user is told, still before any frame.
TEST_F(PortalCaptureTest, SilentPortalHoldsNothingUpAndSaysNotAvailableBeforeFraming)
{
    ServePortal(EPortalMode::Silent);
    platform::CPortalScreenGrabber quick(*m_clientBus, kPortalSilentLimitMs);
    platform::SetScreenGrabber(&quick);
    // A process's first message box loads its skin and fonts: not the wait measured here.
    ShowMessageBox(QStringLiteral("-"), QString(), CDlgMessageBox::MB_OK, m_window);
    m_boxes.clear();
    kctest::StallDetector stall;
    m_window->OnCapture();
    // Asked, not waited for: the user is told only once the loop has turned
    // past the grabber's limit.
    EXPECT_TRUE(m_boxes.isEmpty()) << m_boxes.join(u'\n').toStdString();
    ASSERT_TRUE(kctest::WaitFor([&] { return !m_boxes.isEmpty(); }, kPortalStepMs));
    EXPECT_LT(stall.LongestMs(), kctest::kHangTurnMs) << stall.LongestTurn().toStdString();
    EXPECT_EQ(m_portal.m_options.size(), 1);
    EXPECT_EQ(m_boxes, QStringList{g_MainData.GetLangText(QStringLiteral("CAPTURE_NOTAVAILABLE"))});
    EXPECT_FALSE(m_bFramedBeforeBox);
    EXPECT_TRUE(m_window->m_pCapDlg.isNull());
    // A second try asks the portal again.
    m_window->OnCapture();
    EXPECT_TRUE(kctest::WaitFor([&] { return m_boxes.size() == 2; }, kPortalStepMs));
    EXPECT_EQ(m_portal.m_options.size(), 2);
}
