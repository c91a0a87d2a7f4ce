// Numbers the transcript shares with its chat window: the messages it posts,
// the timers it runs, the click codes of its areas and the item kinds.
#pragma once

#include "controls/FileTrancProgress.h"
#include "platform/WinTypes.h"

namespace COM_CONTROL {

// --- messages the transcript posts to its chat window
// A message names an item by its ChatItemId, never by its address: the item may
// be gone (or another in its memory) by the time the message is handled, and
// the receiver looks the id up and does nothing when no item has it any more.
// wParam of a click or double click is a copy of the hit area, valid while the
// message is handled (the view's own list is rebuilt by every paint).
inline constexpr UINT UWM_CHATITEM_CLICK = 6025;   // wParam: the hit LINK, lParam 0
inline constexpr UINT UWM_CHATITEM_VISIBLE = 6026; // wParam: the item's id, lParam -1
inline constexpr UINT UWM_CHATITEM_DBLCLK = 6027;  // wParam: the hit FILEINFOBOX, lParam 0
inline constexpr UINT UWM_CHATVIEW_MENU = 6028;    // wParam 1 file, 2 cloud disk, 3 capture, 4 remote control
inline constexpr UINT UWM_CHATVIEW_TOP = 7025;     // 0, 0: an older history page is wanted
inline constexpr UINT UWM_CHATVIEW_END = 7026;     // 0, 0: the newer rows that left memory are wanted again
// UWM_TRANSFER_PROGRESS (wParam the transfer): a transfer's progress changed; the transcript repaints.
// --- messages the chat window posts to its transcript
inline constexpr UINT UWM_FILEBOX_PROGRESS =
    6029; // wParam: the id of the file box whose relayed progress the server told

// --- room under a cut text for the link to its whole text; the layout and the
// painting both take it from here
inline constexpr int CHAT_WHOLE_TEXT_LINK_ROOM = 20;

// --- item kinds (CHATITEM::mKind)
inline constexpr int CHATKIND_RECEIVE_TEXT = 0;
inline constexpr int CHATKIND_SEND_TEXT = 1;
inline constexpr int CHATKIND_SYSTEM = 2;
inline constexpr int CHATKIND_SEND_FILE = 3;
inline constexpr int CHATKIND_RECEIVE_FILE = 4;
inline constexpr int CHATKIND_REMOTE_OFFER = 5;
inline constexpr int CHATKIND_DATE_LINE = 6;
inline constexpr int CHATKIND_CAPTURE_OFFER = 7;

// --- click codes of the file boxes' captions
inline constexpr int LINKCODE_FILE_CANCEL = 100;     // "FILE_CALCLE"
inline constexpr int LINKCODE_FILE_CLOUD = 101;      // "TOCLOUDDISK"
inline constexpr int LINKCODE_FILE_ACCEPT = 200;     // "FILE_ACCEPT", "FILE_REACCEPT"
inline constexpr int LINKCODE_FILE_SAVEAS = 300;     // "FILE_SAVEAS"
inline constexpr int LINKCODE_FILE_REFUSE = 400;     // "FILE_REBUFF"
inline constexpr int LINKCODE_FILE_OPENFOLDER = 500; // "FILE_OPENFOLDER"
inline constexpr int LINKCODE_FILE_OPEN = 600;       // "FILE_OPEN"

// --- click codes of the offers' captions
inline constexpr int LINKCODE_CAPTURE_ACCEPT = 700; // "F_ACCEPT" of a capture offer
inline constexpr int LINKCODE_REMOTE_ACCEPT = 900;  // "F_ACCEPT" of a remote-control offer
inline constexpr int LINKCODE_REMOTE_CANCEL = 901;  // "F_CANCLE" of a remote-control offer

// --- click codes of the areas the text painters record (CQChatView::LINK::code)
inline constexpr int LINKCODE_URL = 800;          // a web address inside a text
inline constexpr int LINKCODE_WHOLE_TEXT = 801;   // the link to the whole text of a cut text
inline constexpr int LINKCODE_SEND_CANCEL = 1000; // cancel a failed own message
inline constexpr int LINKCODE_SEND_RETRY = 1100;  // send a failed own message again

// --- timers of the transcript (ids as the chat window knows them)
inline constexpr UINT_PTR TIMER_LOADING_FRAME = 100;  // next frame of the loading picture
inline constexpr UINT_PTR TIMER_LOADING_END = 1000;   // the loading picture stops
inline constexpr UINT_PTR TIMER_CORNER_REPAINT = 200; // repaints the top-left corner; nothing starts it
inline constexpr UINT_PTR TIMER_RELAYOUT = 2000;      // lays the transcript out again after an inner insert
inline constexpr UINT LOADING_FRAME_MS = 50;
inline constexpr UINT RELAYOUT_MS = 1000;
// Acknowledgement waits take ids above this one, up to ACK_TIMER_LAST + 1.
inline constexpr int ACK_TIMER_BASE = 15000;
inline constexpr int ACK_TIMER_LAST = 30000;
inline constexpr qint64 ACK_WAIT_MS = 330000; // how long an own message waits for the server's echo

// --- heights the model lays out and the painters draw: one value for both
inline constexpr int CHAT_BUBBLE_ROOM = 18;           // a bubble is this much taller than its text box
inline constexpr int CHAT_PREVIEW_TEXT_HEIGHT = 120;  // the text box of a link-preview box
inline constexpr int CHAT_FILE_TEXT_HEIGHT = 102;     // the text box of a file box
inline constexpr int CHAT_SEND_PICTURE_EXTRA = 47;    // an own picture's box is this much taller
inline constexpr int CHAT_RECEIVE_PICTURE_EXTRA = 40; // a received picture's box is this much taller

// --- loading picture
inline constexpr int LOADFRAME_NONE = 1000; // mLoadFrame when no history page is loading
inline constexpr int LOADFRAME_COUNT = 10;  // "load-1.png" .. "load-10.png"

// --- commands of the edit menu and of the second submenu of menu 180
inline constexpr int IDR_CHATVIEW_MENU = 180;
inline constexpr UINT ID_CHATVIEW_CUT = 32910;
inline constexpr UINT ID_CHATVIEW_COPY = 32912;
inline constexpr UINT ID_CHATVIEW_ATTACH = 32915;
inline constexpr UINT ID_CHATVIEW_DEL = 32916;
inline constexpr UINT ID_CHATVIEW_SENDFILE = 32921; // to 32924: forwarded as UWM_CHATVIEW_MENU 1 to 4
inline constexpr UINT ID_CHATVIEW_FORWARD_LAST = 32924;

// --- scroll-bar actions, with the platform's numbers
inline constexpr int SB_LINEUP = 0;
inline constexpr int SB_LINEDOWN = 1;
inline constexpr int SB_PAGEUP = 2;
inline constexpr int SB_PAGEDOWN = 3;
inline constexpr int SB_THUMBPOSITION = 4;
inline constexpr int SB_THUMBTRACK = 5;
inline constexpr int SB_TOP = 6;
inline constexpr int SB_BOTTOM = 7;
inline constexpr int SB_ENDSCROLL = 8;

} // namespace COM_CONTROL
