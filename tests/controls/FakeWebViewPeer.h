// A stand-in for the sibling web-view program: it writes its window ids into
// the shared block, talks to the groupware view over the view's socket and
// keeps what the view sends. Tests use it in-process; built with
// KC_FAKE_WEBVIEW_PROGRAM it is also a program with a real window, for the
// test that embeds under an X server.
#pragma once

#include "controls/WebViewChannel.h"
#include "tests/common/TestUtil.h"

#include <QByteArray>
#include <QLocalSocket>

#include <functional>
#include <vector>

namespace kctest {

class CFakeWebViewPeer
{
public:
    CFakeWebViewPeer();

    // Connects to the view's socket; false when no view listens.
    bool Connect();
    // Writes child and notify into the block (host untouched); false when
    // there is no block.
    bool WriteBlock(quint32 child, quint32 notify);
    // Sends a message; the answer arrives as a reply record.
    void Send(quint32 msg, quint32 wParam = 0, quint32 lParam = 0);
    // Sends and waits for the answer; -1 when none came in time.
    qint64 SendAndWait(quint32 msg, int timeoutMs = kctest::kHangMs);

    // Records the view sent (replies included), in order of arrival.
    std::vector<COM_CONTROL::CWebViewFrame> m_received;
    // Called for each record that arrives.
    std::function<void(const COM_CONTROL::CWebViewFrame &)> m_onFrame;

    // The messages (not replies) received so far.
    std::vector<quint32> Messages() const;
    QLocalSocket &Socket() { return m_socket; }

private:
    void OnReadyRead();

    QLocalSocket m_socket;
    QByteArray m_pending;
};

} // namespace kctest
