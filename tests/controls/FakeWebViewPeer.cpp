/*
 * Plays the web-view end of the channel: it connects to the view's local socket, writes window ids
 * into the shared block and exchanges message frames with the view. Incoming bytes are gathered,
 * cut into frames, stored in order and handed to an optional callback. Answers arrive as frames of
 * a reply kind among the others, so waiting for one means searching what came in while the event
 * loop ran. With KC_FAKE_WEBVIEW_PROGRAM defined, the same class drives a small program with a
 * real window.
 */
#include "FakeWebViewPeer.h"

#include "platform/SharedMemory.h"
#include "tests/common/TestUtil.h"

#include <QTest>

namespace kctest {

namespace {

constexpr int kConnectMs = kctest::kHangMs;

} // namespace

using COM_CONTROL::CWebViewFrame;

CFakeWebViewPeer::CFakeWebViewPeer()
{
    // The lambda captures this without a context object; the socket is a member, so the connection
    // ends together with the peer.
    QObject::connect(&m_socket, &QLocalSocket::readyRead, [this] { OnReadyRead(); });
}

bool CFakeWebViewPeer::Connect()
{
    m_socket.connectToServer(COM_CONTROL::WebViewChannelPath());
    return m_socket.waitForConnected(kConnectMs);
}

bool CFakeWebViewPeer::WriteBlock(quint32 child, quint32 notify)
{
    platform::CSharedMemory block;
    if (!block.Open(QLatin1String(COM_CONTROL::kWebViewBlockName)))
        return false;
    COM_CONTROL::CWebViewBlock ids = COM_CONTROL::DecodeWebViewBlock(block.Read(0, COM_CONTROL::kWebViewBlockSize));
    ids.child = child;
    ids.notify = notify;
    return block.Write(0, COM_CONTROL::EncodeWebViewBlock(ids));
}

void CFakeWebViewPeer::Send(quint32 msg, quint32 wParam, quint32 lParam)
{
    m_socket.write(COM_CONTROL::EncodeWebViewFrame({msg, wParam, lParam}));
    m_socket.flush();
}

qint64 CFakeWebViewPeer::SendAndWait(quint32 msg, int timeoutMs)
{
    // Only frames that arrive after this point are searched, so an older reply to the same message
    // is not taken for the new answer.
    const size_t before = m_received.size();
    Send(msg);
    // An answer is a quint32, so in a qint64 the value -1 cannot be confused with one.
    qint64 answer = -1;
    const bool answered = QTest::qWaitFor(
        [&] {
            // qWaitFor runs the event loop between checks, and OnReadyRead grows m_received there,
            // which is why the search starts again from an index.
            for (size_t i = before; i < m_received.size(); ++i)
                if (m_received[i].msg == COM_CONTROL::kWebViewReply && m_received[i].wParam == msg) {
                    answer = m_received[i].lParam;
                    return true;
                }
            return false;
        },
        timeoutMs);
    return answered ? answer : -1;
}

std::vector<quint32> CFakeWebViewPeer::Messages() const
{
    std::vector<quint32> out;
    for (const CWebViewFrame &frame : m_received)
        if (frame.msg != COM_CONTROL::kWebViewReply)
            out.push_back(frame.msg);
    return out;
}

void CFakeWebViewPeer::OnReadyRead()
{
    // The socket is a byte stream and a read may end inside a frame, so new bytes are added to
    // those left from earlier reads.
    m_pending += m_socket.readAll();
    for (const CWebViewFrame &frame : COM_CONTROL::TakeWebViewFrames(m_pending)) {
        // The frame is stored before the callback runs, so the callback already finds it in
        // m_received.
        m_received.push_back(frame);
        if (m_onFrame)
            m_onFrame(frame);
    }
}

} // namespace kctest

#ifdef KC_FAKE_WEBVIEW_PROGRAM
// kc_fake_webview: shows a window of one colour, announces it to the view
// and reports on stdout: "ATTACHED <answer>", "SIZE <w> <h>" whenever the
// window is resized, "ALIVE" per keep-alive, "CLOSE" when asked to close
// (then it ends with 0). Ends with 2 when no view listens.
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

constexpr QRgb kPageColour = 0xFF2E8B57; // what the test looks for on screen
constexpr QSize kFirstSize(200, 100);
constexpr int kLifeMs = 60000; // ends by itself if nobody closes it

void Say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    // Output to a pipe is buffered in blocks, so without the flush a waiting reader would not see
    // the line yet.
    std::fflush(stdout);
}

class CPage : public QWidget
{
protected:
    void resizeEvent(QResizeEvent *) override { Say(QStringLiteral("SIZE %1 %2").arg(width()).arg(height())); }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    CPage page;
    page.setAutoFillBackground(true);
    QPalette colours = page.palette();
    colours.setColor(QPalette::Window, QColor::fromRgba(kPageColour));
    page.setPalette(colours);
    page.resize(kFirstSize);
    page.show();
    const quint32 id = quint32(page.winId());

    kctest::CFakeWebViewPeer peer;
    if (!peer.Connect())
        return 2;
    peer.m_onFrame = [&](const COM_CONTROL::CWebViewFrame &frame) {
        if (frame.msg == COM_CONTROL::kWebViewReply)
            Say(QStringLiteral("ATTACHED %1").arg(frame.lParam));
        else if (frame.msg == COM_CONTROL::UWM_WEBVIEW_ALIVE)
            Say(QStringLiteral("ALIVE"));
        else if (frame.msg == COM_CONTROL::WM_CLOSE) {
            Say(QStringLiteral("CLOSE"));
            app.quit();
        }
    };
    if (!peer.WriteBlock(id, id))
        return 2;
    // The attach message carries no ids, so the block has to be written before it is sent.
    peer.Send(COM_CONTROL::UWM_WEBVIEW_ATTACH);
    QObject::connect(&peer.Socket(), &QLocalSocket::disconnected, &app, &QApplication::quit);
    QTimer::singleShot(kLifeMs, &app, &QApplication::quit);
    return app.exec();
}
#endif
