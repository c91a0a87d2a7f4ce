// How much of each received field a record keeps, and how many entries of a
// list a record takes, by what the field or the list holds. The section
// parsers cut every field to its bound where they fill the record: a field
// longer than any real server writes is a flood, and whatever a window does
// with a record then costs what a real value costs. The views still bound
// what they lay out; this is the first of the two walls.
#pragma once

#include <QString>
#include <QStringView>

namespace kcbounds {

// --- fields, in UTF-16 units

// A user, room, file, folder, department, call, guest or memo key, or a
// sending window's client key. Servers number users with 32-bit numbers (ten
// digits); other keys are of the same make.
inline constexpr qsizetype kMaxKeyUnits = 128;
// A decimal number: a count, size, message number, result, port or switch;
// 2^64 - 1 has twenty digits.
inline constexpr qsizetype kMaxNumberUnits = 20;
// A time as the server writes it: milliseconds or seconds since 1970, or a
// date and time written out ("2024-01-31 12:30:00.000" is 23 units).
inline constexpr qsizetype kMaxTimeUnits = 32;
// A word the server names a kind, mode, type or state with ("G", "GUEST",
// "UPDATE", "ASC", "Y"), a typing state, or a device list ("1,4").
inline constexpr qsizetype kMaxWordUnits = 32;
// A name or title: a person's name, long name, reading or nickname, a room's,
// folder's or department's name, a position, a login ID, a font ("face|size|
// RGB(r,g,b)"), a domain's caption.
inline constexpr qsizetype kMaxNameUnits = 256;
// A short text of a person or a server: a phone number, an e-mail or SIP
// address, a host name or IP address, a password, the list of functions a
// server supports.
inline constexpr qsizetype kMaxShortTextUnits = 1024;
// A file's name or path, URL-encoded or not: a path of PATH_MAX (4096) bytes,
// or a name of 255 bytes each written as "%XX".
inline constexpr qsizetype kMaxFileNameUnits = 4096;
// A web address, a one-time web key, or a parameter that comes back as the
// client sent it (a file's path): the 8 KB a web server takes in a request line.
inline constexpr qsizetype kMaxAddressUnits = 8192;
// A thumbnail: the senders cut a thumbnail's JPEG at 58,096 bytes, some
// 79,500 units of Base64 in lines of 76; a longer one was made by no sender and
// is dropped whole rather than cut into a picture nobody can read.
inline constexpr qsizetype kMaxThumbnailUnits = 128 * 1024;
// A list of keys in one field (the readers of a message, a room's members, the
// invited, the members who have not read a row): the 100,000 users of the
// largest organisation the benches sign in with, at ten digits and a
// separator each, are 1.1 million units; about twice that.
inline constexpr qsizetype kMaxKeyListUnits = 2 * 1024 * 1024;
// A message, memo or notice body. The system's servers were built around the
// six-character framing, whose frame holds at most 99,998 bytes with the
// whole document around the message; the length framing carries more, and
// nothing in the protocol sets a limit. A million units (two megabytes of the
// record, some 300 pages of text) keeps ten times any message the first
// framing can carry; what lies past it ends in a note that says so.
inline constexpr qsizetype kMaxMessageUnits = 1024 * 1024;

// --- lists, in entries

// Users of an organisation: twice the 100,000 of the largest one the benches
// sign in with. The organisation's own list is never cut; presence lists,
// time cards, a folder's additions and a memo's copies are never longer than
// it. A room's members are bounded by what its window lists
// (kMaxShownRoomMembers), the rest only counted.
inline constexpr int kMaxOrganisationUsers = 200000;
// Visitors waiting to be let in.
inline constexpr int kMaxGuests = 1000;
// Rooms of one room list: the benches' busy user has 2,000.
inline constexpr int kMaxRooms = 20000;
// Rows of one history page: a window asks for 20 to 100 rows, and a catch-up
// also for the rows it holds already from the same time.
inline constexpr int kMaxTalkRows = 10000;
// Attachments of one memo that become rows of its window (a memo is written
// with five at most); the rest are only counted.
inline constexpr int kMaxMemoAttachments = 300;
// Notices of one document, and domains of one sign-in answer.
inline constexpr int kMaxNotices = 1000;
inline constexpr int kMaxDomains = 1000;
// MENU attributes read: the server names a dozen menus.
inline constexpr int kMaxMenuAttributes = 256;

// The value's first `bound` units, one fewer where the cut would split a
// surrogate pair; the value itself when it is not longer.
inline QStringView Bounded(QStringView value, qsizetype bound)
{
    if (value.size() <= bound)
        return value;
    qsizetype keep = bound;
    if (keep > 0 && value[keep - 1].isHighSurrogate())
        --keep;
    return value.first(keep);
}

// A file's name or path cut to its bound keeping its extension (the part
// after its last dot, when that is a word's length), so that what is shown of
// a flood still tells the kind of file.
inline QString BoundedFileName(QStringView name, qsizetype bound)
{
    if (name.size() <= bound)
        return name.toString();
    const qsizetype dot = name.lastIndexOf(u'.');
    const qsizetype extension = dot < 0 ? 0 : name.size() - dot;
    if (extension == 0 || extension > kMaxWordUnits || name.sliced(dot).contains(u'/'))
        return Bounded(name, bound).toString();
    QString kept = Bounded(name, bound - extension).toString();
    kept.append(name.sliced(dot));
    return kept;
}

// The text cut to its bound in place, its surplus room given back: a record
// kept from one document to the next keeps no flood's buffer. True when cut.
inline bool CutToBound(QString &text, qsizetype bound)
{
    if (text.size() <= bound)
        return false;
    text.truncate(Bounded(text, bound).size());
    text.squeeze();
    return true;
}

} // namespace kcbounds
