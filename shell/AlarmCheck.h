// The reminder of unread groupware items: one notice per category that has
// unread items, 5.3 seconds apart, on the user-interface thread. It reads the
// counts and switches when it reaches each category, as they are then.
#pragma once

#include "platform/Message.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class CAlarmCheck : public QObject, public platform::MessageTarget
{
public:
    static constexpr UINT_PTR kTimerNext = 1;
    static constexpr UINT kPauseMs = 5300; // after each shown reminder
    static constexpr int kCategories = 7;  // mail, approval, report, to-do, memo, board, circular

    struct CReminder
    {
        int m_nKind = 0;    // notice kind
        QString m_strTitle; // the category's name
        QString m_strLine;  // name, count and "unread"
    };
    using FnShow = std::function<void(const CReminder &)>;
    using FnDone = std::function<void()>;

    CAlarmCheck(FnShow show, FnDone done, QObject *parent = nullptr);

    // Starts a run from the first category (a run in progress starts over).
    void Start();
    bool IsRunning() const { return m_nNext >= 0; }
    // The reminder of category 0 to 6 now; none when its switch is off or nothing is unread.
    static std::optional<CReminder> ReminderFor(int category);

    void OnTimer(UINT_PTR id) override;

private:
    void Continue();

    FnShow m_fnShow;
    FnDone m_fnDone;
    int m_nNext = -1; // next category to look at; -1 when no run is on
};
