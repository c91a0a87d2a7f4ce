#include "controls/GroupwareView.h"

#include "controls/ForeignWindowHost.h"
#include "controls/WebViewChannel.h"
#include "core/DebugTrace.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

using namespace COM_CONTROL;

namespace {

// The two-step resize that makes the embedded page lay itself out again:
// first this much taller than the view, then the view's size.
constexpr int kNudge = 1;
// How long the connection outlives the view for its closing message to leave.
constexpr int kCloseWriteMs = 200;
// Where a connection keeps the start of a record that has not fully arrived.
constexpr char kPendingProperty[] = "kcPending";

void Trace(const QString &text)
{
    DebugTrace(QStringLiteral("CGroupwareView: ") + text);
}

} // namespace

CGroupwareView::CGroupwareView(QWidget *pParent) : QWidget(pParent), platform::MessageTarget(this)
{
    if (!OpenBlock() || !OpenChannel())
        return;
    SetTimer(kAliveTimer, kAliveIntervalMs);
}

CGroupwareView::~CGroupwareView()
{
    ReleaseChild();
    if (m_pProgram && m_nNotify)
        SendToProgram(WM_CLOSE);
    if (m_pServer)
        m_pServer->close();
}

bool CGroupwareView::OpenBlock()
{
    if (!m_block.Create(QLatin1String(kWebViewBlockName), kWebViewBlockSize)) {
        Trace(QStringLiteral("the block %1 cannot be created; the view stays empty").arg(kWebViewBlockName));
        return false;
    }
    CWebViewBlock block = DecodeWebViewBlock(m_block.Read(0, kWebViewBlockSize));
    block.child = 0;
    block.host = quint32(winId());
    m_block.Write(0, EncodeWebViewBlock(block));
    return true;
}

bool CGroupwareView::OpenChannel()
{
    const QString path = WebViewChannelPath();
    m_pServer = new QLocalServer(this);
    m_pServer->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(path);
    if (!m_pServer->listen(path)) {
        Trace(QStringLiteral("the socket %1 cannot be opened (%2); the view stays empty")
                  .arg(path, m_pServer->errorString()));
        delete m_pServer;
        m_pServer = nullptr;
        return false;
    }
    connect(m_pServer, &QLocalServer::newConnection, this, &CGroupwareView::OnNewConnection);
    return true;
}

bool CGroupwareView::IsReady() const
{
    return m_block.IsOpen() && m_pServer;
}

void CGroupwareView::OnNewConnection()
{
    while (QLocalSocket *socket = m_pServer->nextPendingConnection()) {
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnReadyRead(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void CGroupwareView::OnReadyRead(QLocalSocket *socket)
{
    QByteArray pending = socket->property(kPendingProperty).toByteArray() + socket->readAll();
    for (const CWebViewFrame &frame : TakeWebViewFrames(pending)) {
        m_pSender = socket;
        const LRESULT answer = platform::SendMessage(this, frame.msg, frame.wParam, frame.lParam);
        m_pSender = nullptr;
        socket->write(EncodeWebViewFrame({kWebViewReply, frame.msg, quint32(answer)}));
    }
    socket->setProperty(kPendingProperty, pending);
}

LRESULT CGroupwareView::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case UWM_WEBVIEW_ATTACH:
        if (m_pSender)
            OnAttach();
        else
            Trace(QStringLiteral("attach ignored: it did not come over the socket"));
        return 1;
    case WM_WEBVIEW_ACCEPTED:
        return 1;
    default:
        return platform::MessageTarget::OnMessage(msg, wParam, lParam);
    }
}

// A window id of 0 in the block names no window: nothing is embedded, and a
// notify id of 0 gets no keep-alive and no closing message.
void CGroupwareView::OnAttach()
{
    const CWebViewBlock block = DecodeWebViewBlock(m_block.Read(0, kWebViewBlockSize));
    m_pProgram = m_pSender;
    m_nNotify = block.notify;
    m_nChild = block.child;
    ReleaseChild();
    if (!m_nChild) {
        Trace(QStringLiteral("attach without a window to embed"));
        return;
    }
    m_pChild = GetForeignWindowHost().Embed(this, m_nChild);
    PlaceChild();
}

void CGroupwareView::ReleaseChild()
{
    if (m_pChild)
        GetForeignWindowHost().Release(m_pChild);
    m_pChild = nullptr;
}

// The system leaves the page 1 pixel short of the view after its nudge; the
// page here ends at the view's full size.
void CGroupwareView::PlaceChild()
{
    if (!m_pChild)
        return;
    m_pChild->setGeometry(0, 0, width(), height() + kNudge);
    m_pChild->setGeometry(0, 0, width(), height());
}

void CGroupwareView::OnTimer(UINT_PTR id)
{
    if (id != kAliveTimer)
        return;
    if (m_pProgram && m_nNotify) {
        SendToProgram(UWM_WEBVIEW_ALIVE);
    } else if (!m_pProgram && !m_bTracedIdle) {
        m_bTracedIdle = true;
        Trace(QStringLiteral("no web view program has attached"));
    }
}

void CGroupwareView::SendToProgram(UINT msg)
{
    if (!m_pProgram)
        return;
    m_pProgram->write(EncodeWebViewFrame({msg, 0, 0}));
    m_pProgram->flush();
    if (msg == WM_CLOSE && m_pProgram->bytesToWrite() > 0)
        LetCloseLeave(m_pProgram);
}

// The view is going, and a program that reads slowly has not taken the
// closing message yet: the connection outlives the view until it has, within
// a bound, and nothing waits for it here.
void CGroupwareView::LetCloseLeave(QLocalSocket *socket)
{
    socket->disconnect(this);
    socket->setParent(nullptr);
    connect(socket, &QLocalSocket::bytesWritten, socket, [socket] {
        if (socket->bytesToWrite() == 0)
            socket->deleteLater();
    });
    QTimer::singleShot(kCloseWriteMs, socket, &QObject::deleteLater);
}

void CGroupwareView::paintEvent(QPaintEvent *)
{}

void CGroupwareView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    PlaceChild();
}
