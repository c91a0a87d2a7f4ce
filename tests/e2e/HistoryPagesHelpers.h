// What the history tests of a room window share: alice's client wired as the
// program wires it against the real peer, minjun writing through the peer,
// the wheel turned over the transcript as the user turns it, and the checks
// of what the window holds against the server's rows.
#pragma once

#include "shell/ShellTestUtil.h"

#include "chat/ChatDlg.h"
#include "chat/QChatView.h"
#include "core/ChatWindowHost.h"
#include "e2e/RoomWindow.h"
#include "shell/ProgramWiring.h"

#include <QHash>
#include <QSet>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>
#include <functional>

namespace kchistory {

inline constexpr char kPagesRoomKey[] = "r1"; // alice's one-to-one room with minjun in the demo data
inline constexpr char kPagesAliceKey[] = "u101";
inline constexpr char kPagesMinjunKey[] = "u102";
// A whole catch-up or paging of hundreds of rows on a loaded machine.
inline constexpr int kPagesLimitMs = kctest::kHangMs;
// A wheel turn towards the top of the transcript.
inline constexpr int kWheelUp = 120;

inline QString Full(const COM_CONTROL::CHATITEM *item)
{
    return item->mCut == 1 ? item->mFullText : item->mText;
}

// How often each text shows in the window.
inline QHash<QString, int> Shown(DLG_UI::CChatDlg *chat)
{
    QHash<QString, int> shown;
    const COM_CONTROL::CChatViewModel &model = chat->ChatView()->Model();
    for (int i = 0; i < model.GetItemCount(); ++i)
        shown[Full(model.GetItem(i))] += 1;
    return shown;
}

inline int IndexOfText(DLG_UI::CChatDlg *chat, const QString &text)
{
    const COM_CONTROL::CChatViewModel &model = chat->ChatView()->Model();
    for (int i = 0; i < model.GetItemCount(); ++i) {
        if (Full(model.GetItem(i)) == text)
            return i;
    }
    return -1;
}

// Texts of the list that are missing or shown more than once, and those out
// of the list's order.
inline QStringList Faults(DLG_UI::CChatDlg *chat, const QStringList &texts)
{
    QStringList faults;
    const QHash<QString, int> shown = Shown(chat);
    for (const QString &text : texts) {
        if (shown.value(text) != 1)
            faults.append(QStringLiteral("%1 shown %2 times").arg(text).arg(shown.value(text)));
    }
    int previous = -1;
    for (const QString &text : texts) {
        const int at = IndexOfText(chat, text);
        if (at >= 0 && at < previous)
            faults.append(QStringLiteral("%1 out of order").arg(text));
        previous = std::max(previous, at);
    }
    return faults;
}

inline bool ShowsAll(DLG_UI::CChatDlg *chat, const QStringList &texts)
{
    const QHash<QString, int> shown = Shown(chat);
    return std::all_of(texts.begin(), texts.end(), [&](const QString &text) { return shown.contains(text); });
}

// The texts the peer's sayn command writes, filled with x to chars as it fills them.
inline QStringList Said(const QString &prefix, int count, int chars = 0)
{
    QStringList texts;
    for (int i = 1; i <= count; ++i) {
        QString text = prefix + u'-' + QString::number(i);
        if (text.size() < chars)
            text += QString(chars - text.size(), u'x');
        texts.append(text);
    }
    return texts;
}

// The wheel turned over the middle of the transcript where it stands, as the
// user turns it (positive: towards the top).
inline void TurnWheel(DLG_UI::CChatDlg *chat, int delta)
{
    QWidget *viewport = chat->ChatView()->viewport();
    const QPointF at(viewport->width() / 2, viewport->height() / 2);
    QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(viewport, &wheel);
}

// The wheel turned up over the transcript at its top, as the user does.
inline void WheelToTop(DLG_UI::CChatDlg *chat)
{
    chat->ChatView()->Model().SetScrollPos(0);
    TurnWheel(chat, kWheelUp);
}

// The wheel turned down over the transcript at its end, as the user does.
inline void WheelToEnd(DLG_UI::CChatDlg *chat)
{
    COM_CONTROL::CChatViewModel &model = chat->ChatView()->Model();
    model.SetScrollPos(model.GetScrollInfo().MaxPos());
    TurnWheel(chat, -kWheelUp);
}

// The texts of the window's messages, in display order.
inline QStringList HeldTexts(DLG_UI::CChatDlg *chat)
{
    QStringList texts;
    const COM_CONTROL::CChatViewModel &model = chat->ChatView()->Model();
    for (int i = 0; i < model.GetItemCount(); ++i) {
        const COM_CONTROL::CHATITEM *item = model.GetItem(i);
        if (item->mKind == COM_CONTROL::CHATKIND_RECEIVE_TEXT || item->mKind == COM_CONTROL::CHATKIND_SEND_TEXT)
            texts.append(Full(item));
    }
    return texts;
}

// What is wrong with the window's messages of the list: they are to be one
// stretch of it, in its order, each once (messages not in the list aside).
inline QString StretchFault(DLG_UI::CChatDlg *chat, const QStringList &all)
{
    QStringList held = HeldTexts(chat);
    held.removeIf([&](const QString &text) { return !all.contains(text); });
    if (held.isEmpty())
        return {};
    const qsizetype first = all.indexOf(held.first());
    for (qsizetype i = 0; i < held.size(); ++i) {
        if (first + i >= all.size() || all[first + i] != held[i])
            return QStringLiteral("held row %1 is %2, not %3").arg(i).arg(held[i], all.value(first + i));
    }
    return {};
}

class HistoryPagesFixture : public kcshell::CShellFixture
{
protected:
    void SetUp() override
    {
        CShellFixture::SetUp();
        WireProgram(); // the program's own factories and connection
        CQuillonDlg::SetReconnectTimes(kcshell::QuickReconnectTimes());
    }
    void TearDown() override
    {
        g_MainData.DeleteAllChatDlgs();
        g_MainData.m_pChatDlgFactory = nullptr;
        CQuillonDlg::SetReconnectTimes(CReconnectTimes{});
        CShellFixture::TearDown();
    }

    // Alice signed in, the peer started first unless it runs already.
    bool SignIn()
    {
        if (!m_bPeerUp && !StartPeer())
            return false;
        m_bPeerUp = true;
        MakeOwner();
        TypeAndLogin(QStringLiteral("alice"), QStringLiteral("demo"));
        return WaitSignedIn();
    }

    // Alice's window of the room, shown as the user opens it, once its
    // first page is in.
    DLG_UI::CChatDlg *ShowRoom()
    {
        auto *chat = dynamic_cast<DLG_UI::CChatDlg *>(g_MainData.GetChatDlg(
            QLatin1String(kPagesRoomKey), kChatShowInFront, kChatCreateIfMissing, kChatDefaultSkin, kChatPlaceDefault));
        return chat && kctest::WaitFor([chat] { return chat->GetReady() == 1; }, kcshell::kSignInLimitMs) ? chat
                                                                                                          : nullptr;
    }

    bool Ok(const QString &command) { return m_peer.Control(command).last().startsWith(QStringLiteral("OK")); }

    // Minjun writes count messages, each filled with x to chars (see Said).
    bool MinjunSays(int count, const QString &prefix, int chars = 0)
    {
        QString command = QStringLiteral("sayn %1 %2 %3 %4")
                              .arg(QLatin1String(kPagesMinjunKey), QLatin1String(kPagesRoomKey))
                              .arg(count)
                              .arg(prefix);
        if (chars > 0)
            command += QStringLiteral(" %1").arg(chars);
        return Ok(command);
    }

    // Alice's connection goes; with back, the client signs in again by itself.
    bool Drop(bool back)
    {
        if (!Ok(QStringLiteral("drop %1").arg(QLatin1String(kPagesAliceKey)))
            || !kctest::WaitFor([&] { return m_pOwner->IsSessionUp() == 0; }, kcshell::kSignInLimitMs))
            return false;
        return !back || kctest::WaitFor([&] { return m_pOwner->IsSessionUp() == 1; }, kcshell::kSignInLimitMs);
    }

    int AscendingPagesAsked() { return CountReceived(QLatin1String(kPagesAliceKey), QStringLiteral("SORT=\"ASC\"")); }

    bool m_bPeerUp = false;

    // The window's rows in display order, an item a line (kind, number, text).
    static QString Dump(DLG_UI::CChatDlg *chat)
    {
        QStringList lines;
        const COM_CONTROL::CChatViewModel &model = chat->ChatView()->Model();
        for (int i = 0; i < model.GetItemCount(); ++i) {
            const COM_CONTROL::CHATITEM *item = model.GetItem(i);
            lines.append(
                QStringLiteral("%1 %2 %3").arg(item->mKind).arg(ChatNumberText(item->mNumber), Full(item).left(40)));
        }
        return lines.join(u'\n');
    }
};

} // namespace kchistory
