// The rules of a received chat message, one row per case: the record and
// what the receiver reads of the room's window, its record and the settings,
// against the one decision the receiver and the window carry out.
#include "shell/ChatArrivals.h"

#include <gtest/gtest.h>

namespace {

// Checks two functions: DecideArrival, which turns a record and the receiver's state into one
// decision, and ArrivalPlacement, which picks where a new window goes. Record builds the message,
// Shown and With build the state, and Written builds the expected decision. The first test
// compares whole decisions row by row, so an unexpected flag fails a row as much as a missing one.
// No window or connection is created; window conditions are plain flags in the state.
constexpr char kOwnKey[] = "me";

// A record of the room "r1" from the sender, with the client key of an own
// message sent from this client's window 7 when one is given.
CChatMsg Record(const char *sender, const char *clientKey = "")
{
    // An empty sender or client key stays an empty string here; the row without a sender relies on
    // that.
    CChatMsg msg;
    msg.roomKey = QStringLiteral("r1");
    msg.userKey = QLatin1String(sender);
    msg.clientKey = QLatin1String(clientKey);
    msg.text = QStringLiteral("hi");
    return msg;
}

// A shown, open window waiting for nothing, sounds on, pop-up on, unlocked.
CArrivalState Shown()
{
    // The fields not set here, such as guest, muted, locked and waitsForEcho, keep their defaults,
    // so a row that needs one must switch it on itself.
    CArrivalState state;
    state.ownKey = QLatin1String(kOwnKey);
    state.hasWindow = true;
    state.windowVisible = true;
    state.soundOn = true;
    state.popUp = true;
    return state;
}

// Expected decision for a message that is written to a window. confirmEcho and acknowledge keep
// their defaults; a row that expects an acknowledgement sets it on the result, as guestShown does.
CArrivalDecision Written(ArrivalShow show, bool noteUnread, bool sound, bool flash, bool own = false)
{
    CArrivalDecision decision;
    decision.own = own;
    decision.write = true;
    decision.show = show;
    decision.noteUnread = noteUnread;
    decision.alert = CHATALERT{sound, flash};
    return decision;
}

struct Case
{
    const char *name;
    CChatMsg msg;
    CArrivalState state;
    CArrivalDecision expected;
};

// One state changed from a shown window's.
template <typename Change>
CArrivalState With(Change change)
{
    // Each call starts from a fresh Shown(), so one row's change can't leak into another.
    CArrivalState state = Shown();
    change(state);
    return state;
}

TEST(ArrivalDecision, OneRowPerCase)
{
    // An echo expects only own and confirmEcho to be set. The visitor's copy is left identical,
    // which is how its row proves that no acknowledge is added.
    CArrivalDecision confirmed;
    confirmed.own = true;
    confirmed.confirmEcho = true;
    CArrivalDecision guestConfirmed = confirmed;
    CArrivalDecision nowhere; // no window could be made
    CArrivalDecision guestNowhere;
    guestNowhere.acknowledge = true;
    CArrivalDecision guestShown = Written(ArrivalShow::AsItIs, true, true, true);
    guestShown.acknowledge = true;

    // Rows differ from a base case by little, to show which input wins. With locked set, popUp is
    // still on from Shown(), yet Hide is expected. Sounds off drops the sound but keeps the flash,
    // while a muted room does the reverse. noteUnread is expected only where the window was
    // visible.
    const Case cases[] = {
        {"own echo from this client", Record(kOwnKey, "WINDOW_7"), With([](auto &s) { s.waitsForEcho = true; }),
         confirmed},
        {"own echo a visitor confirms is not acknowledged", Record(kOwnKey, "WINDOW_7"),
         With([](auto &s) { s.waitsForEcho = s.guest = true; }), guestConfirmed},
        {"own message from another device to a shown window", Record(kOwnKey, "WINDOW_3"), Shown(),
         Written(ArrivalShow::AsItIs, true, false, false, true)},
        {"own message from another device to a hidden window", Record(kOwnKey),
         With([](auto &s) { s.windowVisible = false; }), Written(ArrivalShow::Normal, false, false, false, true)},
        {"other's message to a shown window", Record("other"), Shown(), Written(ArrivalShow::AsItIs, true, true, true)},
        {"other's message with sounds off", Record("other"), With([](auto &s) { s.soundOn = false; }),
         Written(ArrivalShow::AsItIs, true, false, true)},
        {"other's message to a muted room", Record("other"), With([](auto &s) { s.muted = true; }),
         Written(ArrivalShow::AsItIs, true, true, false)},
        {"other's message to a hidden window, pop-up on", Record("other"),
         With([](auto &s) { s.windowVisible = false; }), Written(ArrivalShow::Normal, false, true, true)},
        {"other's message to a hidden window, pop-up off", Record("other"),
         With([](auto &s) { s.windowVisible = s.popUp = false; }), Written(ArrivalShow::Minimised, false, true, true)},
        {"other's message while locked", Record("other"), With([](auto &s) { s.locked = true; }),
         Written(ArrivalShow::Hide, true, true, true)},
        {"other's message while locked to a window hidden by it", Record("other"),
         With([](auto &s) { s.locked = true, s.windowVisible = false; }),
         Written(ArrivalShow::Hide, false, true, true)},
        {"a message waited for by another key is someone else's", Record("other", "WINDOW_7"),
         With([](auto &s) { s.waitsForEcho = true; }), Written(ArrivalShow::AsItIs, true, true, true)},
        {"a line without a sender", Record(""), Shown(), Written(ArrivalShow::AsItIs, true, false, true)},
        {"a visitor acknowledges what it is shown", Record("other"), With([](auto &s) { s.guest = true; }), guestShown},
        {"no window could be made", Record("other"), With([](auto &s) { s.hasWindow = s.windowVisible = false; }),
         nowhere},
        {"a visitor acknowledges even without a window", Record("other"),
         With([](auto &s) { s.guest = true, s.hasWindow = s.windowVisible = false; }), guestNowhere},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, so one run reports every failing row by its
    // name.
    for (const Case &c : cases)
        EXPECT_EQ(DecideArrival(c.msg, c.state), c.expected) << c.name;
}

// Only an own message with the last argument false is placed beside the main window; with true, or
// from another sender, the default place is expected.
TEST(ArrivalDecision, TheOwnerOpensAWindowForItsOwnMessageBesideTheMainOne)
{
    // In the last check below, sender and own key are both empty and so compare equal, but the
    // message must still not count as own.
    const QString own = QLatin1String(kOwnKey);
    EXPECT_EQ(ArrivalPlacement(Record(kOwnKey), own, false), kChatPlaceBesideMain);
    EXPECT_EQ(ArrivalPlacement(Record(kOwnKey), own, true), kChatPlaceDefault);
    EXPECT_EQ(ArrivalPlacement(Record("other"), own, false), kChatPlaceDefault);
    EXPECT_EQ(ArrivalPlacement(Record(""), QString(), false), kChatPlaceDefault);
}

} // namespace
