// The shared capture window of a room as its chat window sees it. The capture
// window lives beside the chat window's layer and implements this; the chat
// window makes one through the factory that app/ installs.
#pragma once

#include <QByteArray>
#include <QRect>
#include <QString>

#include <functional>

class IMessengerConnection;
class QWidget;

class ICaptureWindow
{
public:
    virtual ~ICaptureWindow() = default;
    // One received picture chunk; index -1 ends the picture.
    virtual void WriteImageChunk(const QByteArray &data, int index) = 0;
    // Shows the picture received for the room while the window was hidden.
    virtual void ShowReceivedImage() = 0;
    // Moves the window's top-left corner to (rect's right, rect's top), or
    // beside the chat window without a rectangle.
    virtual void DockBesideChat(const QRect *rect) = 0;
    // A received stroke body with count points; false (nothing added) when the
    // body is shorter than it says.
    virtual bool AddRemoteStroke(const QByteArray &body, int count) = 0;
    virtual void ClearStrokes() = 0;
    virtual void ShowWindow(bool show) = 0;
    virtual bool IsWindowVisible() const = 0;
    // Whether the picture being received is incomplete.
    virtual bool IsReceiving() const = 0;
};

// What the capture window needs from its chat window.
struct CaptureWindowSetup
{
    QWidget *chatWindow = nullptr; // parent and docking anchor
    QString roomKey;
    QString userKey;                                   // the own user
    std::function<void(const QString &path)> sendFile; // offers a file to the room
    std::function<void()> closed;                      // the user closed the window; it deletes itself
    // The connection the window's frames go out on; the messenger connection when null.
    IMessengerConnection *connection = nullptr;
};

class ICaptureWindowFactory
{
public:
    virtual ~ICaptureWindowFactory() = default;
    // A new capture window, created hidden; owned by the chat window's widget.
    virtual ICaptureWindow *CreateCaptureView(const CaptureWindowSetup &setup) = 0;
};

// The factory in force (not owned); null until app/ installs one.
ICaptureWindowFactory *GetCaptureWindowFactory();
void SetCaptureWindowFactory(ICaptureWindowFactory *factory);
