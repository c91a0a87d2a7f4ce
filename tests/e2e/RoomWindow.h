// A signed-in client's room window as the user reaches it: opened from the
// talk list, and the transcript's links clicked where they were painted.
#pragma once

#include "chat/ChatDlg.h"
#include "chat/ChatPainter.h"
#include "chat/QChatView.h"
#include "common/TestUtil.h"
#include "contacts/ListTalkBox.h"
#include "core/MainData.h"
#include "shell/QuillonDlg.h"

#include <QTest>

namespace kce2e {

// The room's chat window, if the client has one.
inline DLG_UI::CChatDlg *RoomWindow(const QString &room)
{
    return dynamic_cast<DLG_UI::CChatDlg *>(
        g_MainData.GetChatDlg(room, kChatShowAsSetting, kChatFindOnly, kChatDefaultSkin, kChatPlaceDefault));
}

// Selects the room in the owner's talk list and opens it; the window once it
// shows with its first history page, null if not within limitMs.
inline DLG_UI::CChatDlg *OpenRoomFromTalkList(CQuillonDlg &owner, const QString &room, int limitMs)
{
    COM_CONTROL::CListTalkBox *list = owner.GetTalkList();
    if (!kctest::WaitFor([&] { return list->FindItem(room) != nullptr; }, limitMs))
        return nullptr;
    for (int line = 0; line < list->GetCount(); ++line) {
        if (list->GetItemDataPtr(line) == list->FindItem(room))
            list->SetCurSel(line);
    }
    list->OpenSelectedRoom();
    DLG_UI::CChatDlg *chat = nullptr;
    kctest::WaitFor(
        [&] {
            chat = RoomWindow(room);
            return chat && chat->isVisible() && chat->GetReady() == 1;
        },
        limitMs);
    return chat && chat->GetReady() == 1 ? chat : nullptr;
}

// Clicks the transcript's link of the code (of the item, if one is given)
// where the last paint put it; false if none showed within limitMs.
inline bool ClickLink(DLG_UI::CChatDlg *chat, int code, const COM_CONTROL::CHATITEM *item, int limitMs)
{
    QWidget *viewport = chat->ChatView()->viewport();
    QPoint at;
    const bool shown = kctest::WaitFor(
        [&] {
            viewport->repaint();
            for (const COM_CONTROL::LINK &link : chat->ChatView()->Painter().mLinks) {
                if (link.code == code && (!item || link.itemId == item->Id()) && !link.rects.isEmpty()) {
                    const COM_CONTROL::CLinkRect &r = link.rects.first();
                    at = QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
                    return true;
                }
            }
            return false;
        },
        limitMs);
    if (shown)
        QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
    return shown;
}

} // namespace kce2e
