// A window that records every message its controls send it (number, wParam,
// lParam), for the controls that talk to their parent with their own messages.
#pragma once

#include "platform/Message.h"

#include <QWidget>

#include <functional>
#include <vector>

namespace kctest {

class CMessageLog : public QWidget, public platform::MessageTarget
{
public:
    struct CEntry
    {
        UINT msg;
        WPARAM wParam;
        LPARAM lParam;
        bool operator==(const CEntry &other) const = default;
    };

    CMessageLog() : platform::MessageTarget(this) {}

    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        m_entries.push_back({msg, wParam, lParam});
        if (m_onMessage)
            m_onMessage(msg, wParam, lParam);
        return 0;
    }

    std::vector<CEntry> m_entries;
    // Runs inside the call, while data that lParam points to is still alive.
    std::function<void(UINT, WPARAM, LPARAM)> m_onMessage;
};

} // namespace kctest
