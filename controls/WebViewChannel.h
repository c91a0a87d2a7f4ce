// What the groupware view and the sibling web-view program share: the named
// 12-byte block with their window ids, and the local socket that carries
// their messages (in place of messages between the processes' windows).
#pragma once

#include "platform/WinTypes.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace COM_CONTROL {

// The block's system name and layout: three 32-bit little-endian window ids.
inline constexpr char kWebViewBlockName[] = "KESTRUNWEBVIEW";
inline constexpr int kWebViewBlockSize = 12;
inline constexpr int kWebViewChildOffset = 0;  // the window to embed; the view writes 0 at creation
inline constexpr int kWebViewNotifyOffset = 4; // the window that takes keep-alives and the closing message
inline constexpr int kWebViewHostOffset = 8;   // the view's own window, written at creation

// Messages between the two, with the system's numbers.
inline constexpr UINT UWM_WEBVIEW_ATTACH = 5600;    // program -> view, after it wrote the block; answered 1
inline constexpr UINT UWM_WEBVIEW_ALIVE = 5601;     // view -> program, every 5 seconds once attached
inline constexpr UINT WM_CLOSE = 0x0010;            // view -> program, when the view goes
inline constexpr UINT WM_WEBVIEW_ACCEPTED = 0x813B; // program -> view; answered 1, nothing done

// On the socket every message is one 12-byte record: message, wParam and
// lParam as 32-bit little-endian numbers. The answer to a message the
// program sends comes back as a record with message kWebViewReply, wParam
// the message answered and lParam the answer.
inline constexpr UINT kWebViewReply = 0;
inline constexpr int kWebViewFrameSize = 12;

struct CWebViewBlock
{
    quint32 child = 0;
    quint32 notify = 0;
    quint32 host = 0;
};

struct CWebViewFrame
{
    quint32 msg = 0;
    quint32 wParam = 0;
    quint32 lParam = 0;
};

QByteArray EncodeWebViewBlock(const CWebViewBlock &block);
// A block of kWebViewBlockSize bytes; all zero for anything shorter.
CWebViewBlock DecodeWebViewBlock(const QByteArray &bytes);

QByteArray EncodeWebViewFrame(const CWebViewFrame &frame);
// Takes the whole records off the front of the buffer; a partial record
// stays for the next read.
std::vector<CWebViewFrame> TakeWebViewFrames(QByteArray &buffer);

// The socket: "KESTRUNWEBVIEW" in the user's private runtime folder.
QString WebViewChannelPath();

} // namespace COM_CONTROL
