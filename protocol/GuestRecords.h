// The records of the GUEST section, and the receiver they are handed to, one
// member per record.
#pragma once

#include <QList>
#include <QString>

// GUESTADDRESULT: the key the server gave the visitor's session.
struct CGuestAdd
{
    QString key; // KEY

    bool operator==(const CGuestAdd &) const = default;
};

// One visitor of the guest list.
struct CGuestItem
{
    QString name; // NAME
    QString key;  // KEY

    bool operator==(const CGuestItem &) const = default;
};

// GUESTLISTRESULT: the visitors waiting to be let in.
struct CGuestList
{
    QList<CGuestItem> guests; // in the server's order

    bool operator==(const CGuestList &) const = default;
};

// GUESTROOMRESULTA: a member's answer to a visitor, on the member's connection.
struct CGuestRoomMember
{
    bool accepted = false; // RESULT "Y": the member lets the visitor in
    QString roomKey;       // ROOMKEY
    QString guestKey;      // GUESTKEY
    QString guestName;     // GUESTNAME

    bool operator==(const CGuestRoomMember &) const = default;
};

// GUESTROOMRESULTG: the room a visitor was let into, on the guest connection.
struct CGuestRoomGuest
{
    QString roomKey;  // ROOMKEY
    QString userKey;  // USERKEY: the member who let the visitor in
    QString userName; // USERNAME

    bool operator==(const CGuestRoomGuest &) const = default;
};

class IGuestArrivals
{
public:
    virtual ~IGuestArrivals() = default;

    virtual void OnGuestAdd(const CGuestAdd &added) = 0;
    virtual void OnGuestList(const CGuestList &list) = 0;
    virtual void OnGuestRoomMember(const CGuestRoomMember &answer) = 0;
    virtual void OnGuestRoomGuest(const CGuestRoomGuest &room) = 0;
};
