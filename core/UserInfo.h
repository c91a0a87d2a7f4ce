// Small value records shared across the client: one user, department or
// folder (USERINFO), one organisation domain, one queued groupware notice and
// one display monitor. No behaviour beyond construction and copy.
#pragma once

#include <QList>
#include <QRect>
#include <QString>

// USERINFO kinds (word 2): a user; 0 is a department or folder.
inline constexpr int kKindUser = 1;

// Presence status codes.
inline constexpr int kStatusLoggedOut = 0;
inline constexpr int kStatusOnline = 1;
inline constexpr int kStatusIdle = 2;
inline constexpr int kStatusBusy = 3;
inline constexpr int kStatusMeeting = 4;
inline constexpr int kStatusMeal = 5;
inline constexpr int kStatusPhone = 6;
inline constexpr int kStatusOut = 7;
inline constexpr int kStatusPcOff = 8;

// One user, department or favourites folder: 24 texts and 9 ints, numbered
// word 0 to word 32 in the order the protocol readers and the tree rely on.
// They are laid out otherwise: the words a keep-alive answer reads and writes
// of every user come first and those a tree's build reads next (the keys,
// then the texts of the tree's default caption: name, nickname and
// position), so that in a tree node (whose own such fields stand just before
// the record) they share its first cache lines.
struct USERINFO
{
    int m_nStatus = 0;         // 22 presence 0 logged out .. 8 PC off
    int m_nKind = 0;           // 2  0 department or folder, 1 user
    QString m_strPcDevice;     // 12 PC login device code, "0" when none
    QString m_strMobileDevice; // 13 mobile login device code ("4"), "0" when none
    int m_nNodeKind = 0;       // 23 see the NODE_ constants
    int m_nFolder = 0;         // 24 1 for a FAV group
    int m_nFavourite = 0;      // 25 1 for a user node under the favourites
    int m_nSex = 0;            // 21 SEX
    QString m_strKey;          // 0  KEY; own user: USERKEY
    QString m_strParentKey;    // 1  PKEY
    QString m_strName;         // 5  NAME; own user: USERNAME
    QString m_strNickname;     // 7  NICKNAME
    QString m_strPosition;     // 11 POSITION
    int m_nTimecard1 = 0;      // 26 0, 1 or 2
    int m_nTimecard2 = 0;      // 27 0 or 1
    int m_nReserved = 0;       // 28 no meaning; copied with the record
    QString m_strLongName;     // 3  LONGNAME
    QString m_strShortName;    // 4  SHORTNAME
    QString m_strKanaName;     // 6  GANANAME (sort key)
    QString m_strDutyName;     // 8  DUTY_NAME
    QString m_strBaseGroup;    // 9  BASEGROUP
    QString m_strLongPosition; // 10 LONGPOSITION
    QString m_strHeader;       // 14 HEADER; "-1" in a new node
    QString m_strId;           // 15 ID (own user only)
    QString m_strDomain;       // 16 DOMAIN (own user only)
    QString m_strLocalPhone;   // 17 LOCALPHONE
    QString m_strPhone;        // 18 PHONE
    QString m_strMobilePhone;  // 19 MOBILEPHONE (MOBILE in organisation changes)
    QString m_strEmail;        // 20 EMAIL
    QString m_strPhotoTime;    // 29 PHOTOTIME
    QString m_strUserType;     // 30 "LIVE", "GUEST" or empty
    QString m_strSip;          // 31 SIP; own user: MYSIP
    QString m_strSipPassword;  // 32 MYSIPPASS (own user only)

    // Node kinds of a group (word 23).
    static constexpr int NODE_DEPARTMENT = 0;
    static constexpr int NODE_DIRFAV = 1;
    static constexpr int NODE_FAV = 2;
    static constexpr int NODE_FAVROOT = 7;

    // Every word is copied, the SIP password included.
    bool operator==(const USERINFO &other) const = default;
};

namespace COM_STRUCT {

// One organisation domain announced at login.
struct DOMAININFO
{
    QString m_strKey;       // URL of the domain item; "" and "FAVORITE" for the fixed rows
    QString m_strText;      // display text
    QString m_strDomainKey; // DOMAINKEY

    bool operator==(const DOMAININFO &other) const = default;

    // The two rows every domain list starts with: all users, then favourites.
    static QList<DOMAININFO> FixedRows();
};

} // namespace COM_STRUCT

// One queued groupware notice (DOC notice reader).
struct AlarmmDoc
{
    int m_nKind = 0;     // KIND as a number
    QString m_strNew;    // NEW
    QString m_strText1;  // left empty by the notice readers
    QString m_strText2;  // left empty by the notice readers
    QString m_strSender; // SENDER
    QString m_strText;   // the element text
    QString m_strUrl;    // URL

    bool operator==(const AlarmmDoc &other) const = default;
};

// What a slide-in notice for one item shows.
struct NOTICEINFO
{
    int m_nKind = 0; // notice kind: 2 mail, 3 memo, 4 board, 5 approval, 6 report, 7 to-do, 8 circular, 9 calendar
    QString m_strTitle;
    QString m_strSender; // may be empty
    QString m_strText;   // the item's subject
    QString m_strLink;   // the item's link or empty: the notice key
};

// One display monitor: the screen's index among the application's screens
// and its rectangle in virtual-desktop pixels, right and bottom exclusive.
struct MONITORINFOEx
{
    int m_hMonitor = 0;
    int m_nLeft = 0;
    int m_nTop = 0;
    int m_nRight = 0;
    int m_nBottom = 0;

    static MONITORINFOEx FromRect(int screen, const QRect &rect);
    QRect ToRect() const;

    bool operator==(const MONITORINFOEx &other) const = default;
};
