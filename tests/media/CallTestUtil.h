// What the call window tests share: the users they call (tree nodes with a
// SIP number) and the window's surroundings, set up and taken down.
#pragma once

#include "core/CallWindowHost.h"
#include "core/MainData.h"
#include "core/MessengerConnection.h"
#include "core/TreeCtrlItem.h"
#include "media/DlgSipStart.h"
#include "platform/ChatSound.h"
#include "platform/Message.h"

#include <QList>
#include <QObject>

#include <algorithm>
#include <array>
#include <memory>

namespace kctest {

inline void AddCallUser(const QString &key, const QString &name, const QString &sip)
{
    auto node = std::make_unique<TreeCtrlItem>(name);
    node->m_UserInfo.m_strKey = key;
    node->m_UserInfo.m_strName = name;
    node->m_UserInfo.m_nKind = 1;
    node->m_UserInfo.m_strSip = sip;
    g_MainData.AddUserItem(std::move(node));
}

// Call windows send on `connection` and ring through `sound`.
inline void InstallCallWindows(IMessengerConnection *connection, IChatSound *sound)
{
    SetMessengerConnection(connection);
    SetChatSound(sound);
    DLG_UI::InstallCallWindowFactory();
}

// Deletes the windows still open and takes their surroundings away.
inline void RemoveCallWindows()
{
    const QList<ICallWindow *> open = OpenCallWindows(); // each unlists itself
    for (ICallWindow *window : open)
        delete dynamic_cast<DLG_UI::CDlgSipStart *>(window);
    SetChatSound(nullptr);
    SetMessengerConnection(nullptr);
}

// The other user's call window, played by a test: keeps the phone's reports.
class CPhoneReports : public QObject, public platform::MessageTarget
{
public:
    CPhoneReports() : MessageTarget(this) {}
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        reports.append({int(msg), int(wParam), int(lParam)});
        return 0;
    }
    bool Has(UINT msg, int wParam) const
    {
        return std::any_of(reports.begin(), reports.end(),
                           [&](const auto &r) { return r[0] == int(msg) && r[1] == wParam; });
    }
    bool Has(UINT msg, int wParam, int lParam) const
    {
        return reports.contains(std::array<int, 3>{int(msg), wParam, lParam});
    }
    QList<std::array<int, 3>> reports;
};

} // namespace kctest
