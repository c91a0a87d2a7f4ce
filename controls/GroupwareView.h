// The window of the main panel in which the sibling web-view program shows
// the groupware pages: the program announces its window through the named
// block "KESTRUNWEBVIEW" and a message, the view embeds that window, keeps it
// sized to itself, pings the program every 5 seconds and asks it to close
// when the view goes.
#pragma once

#include "platform/Message.h"
#include "platform/SharedMemory.h"

#include <QPointer>
#include <QWidget>

class QLocalServer;
class QLocalSocket;

class CGroupwareView : public QWidget, public platform::MessageTarget
{
    Q_OBJECT
public:
    // The keep-alive timer.
    static constexpr UINT_PTR kAliveTimer = 1;
    static constexpr UINT kAliveIntervalMs = 5000;

    // Creates or opens the block, writes child 0 and the view's own window
    // into it, opens the message socket and starts the keep-alive timer.
    // When the block or the socket cannot be had the view stays inert and
    // says so in the debug trace.
    explicit CGroupwareView(QWidget *pParent = nullptr);
    // Asks the program that attached to close.
    ~CGroupwareView() override;

    // UWM_WEBVIEW_ATTACH and WM_WEBVIEW_ACCEPTED, answered 1. An attach
    // counts only when it comes over the socket: the socket is the user's
    // own, the block is readable by any of the user's programs.
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnTimer(UINT_PTR id) override;

    // Block and socket ready.
    bool IsReady() const;
    // As read from the block at the last attach over the socket; 0 before.
    quint32 GetChildWindow() const { return m_nChild; }
    quint32 GetNotifyWindow() const { return m_nNotify; }
    // The widget that shows the embedded window; null before one is embedded.
    QWidget *GetChildContainer() const { return m_pChild; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool OpenBlock();
    bool OpenChannel();
    void OnNewConnection();
    void OnReadyRead(QLocalSocket *socket);
    void LetCloseLeave(QLocalSocket *socket);
    void OnAttach();
    void PlaceChild();
    void ReleaseChild();
    void SendToProgram(UINT msg);

    platform::CSharedMemory m_block;
    QLocalServer *m_pServer = nullptr; // owned by this object
    QPointer<QLocalSocket> m_pProgram; // the connection that attached
    QLocalSocket *m_pSender = nullptr; // the connection whose message is being handled
    QPointer<QWidget> m_pChild;        // container of the embedded window
    quint32 m_nChild = 0;
    quint32 m_nNotify = 0;
    bool m_bTracedIdle = false;
};
