// The records of the USER section's replies the program acts on, and the
// receiver they are handed to, one member per record.
#pragma once

#include "core/UserInfo.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class TreeCtrlItem;

// LOGIN: the answer to the sign-in, with the MENU, DOMAIN and SUPPORT
// elements that follow it. The own user's fields and the login values come
// only with an accepted sign-in (RESULT "1"); the rest with every answer.
struct CLoginAnswer
{
    int result = 0;        // RESULT: the own presence
    bool accepted = false; // RESULT "1"

    // --- of an accepted sign-in
    QString userKey;          // USERKEY
    QString userName;         // USERNAME
    QString nickname;         // NICKNAME
    QString localPhone;       // LOCALPHONE
    QString id;               // ID
    QString domain;           // DOMAIN
    QString mobilePhone;      // MOBILEPHONE
    QString sip;              // MYSIP
    QString sipPassword;      // MYSIPPASS
    int sex = 0;              // SEX
    bool runResource = false; // RUNRESOURCE "1": the resource tool starts now
    // DECIDE, CIRCULATION, MAIL, MEMO, REPORT, TODO, BOARD, NOTFILE,
    // SETPASSWORD and AUTOLOGIN.
    int decide = 0;
    int circulation = 0;
    int mail = 0;
    int memo = 0;
    int report = 0;
    int todo = 0;
    int board = 0;
    int notFile = 0;
    int setPassword = 0;
    int autoLogin = 0;
    QString webLoginKey;     // AUTOLOGINKEY
    QString userListStamp;   // LASTMODIFIED_USERLIST
    QString mode;            // MODE: "SILENT" for a sign-in again after a lost connection
    bool pushAlways = false; // PUSHALWAYS "1"

    // --- of every answer
    QStringList menuOff;                   // the MENU attributes that are "0", each once
    bool hasDomains = false;               // a DOMAIN element came
    QList<COM_STRUCT::DOMAININFO> domains; // its ITEM rows, up to COUNT
    bool hasSupport = false;               // a SUPPORT element came
    QString support;                       // its text: the functions the server offers

    bool operator==(const CLoginAnswer &) const = default;
};

// LOGINREQ: the server's inquiry for devices and the security card, each
// switch as the server writes it ("1" asks).
struct CLoginReq
{
    QString usb;     // USB
    QString mac;     // MAC
    QString card;    // CARD
    QString cardKey; // CARDKEY: the cell of the card the user is asked for

    bool operator==(const CLoginReq &) const = default;
};

// USERLIST, PUREUSERLIST and FAVUSERLIST: the start of one page of the user
// list. The page's nodes follow one by one, each handed over as it is read
// (a list of many thousands is never copied), then the page's end.
struct CUserListStart
{
    int code = 0;           // the list's result code: which of the three lists
    bool startOver = false; // the first page of a USERLIST or FAVUSERLIST: the registries start over

    bool operator==(const CUserListStart &) const = default;
};

// The end of one page of the user list.
struct CUserListPage
{
    int code = 0;          // the list's result code: which of the three lists
    bool lastPage = false; // CUR equals TOTAL: the list is whole
    QString document;      // of the last page: the received document, which the tree cache keeps

    bool operator==(const CUserListPage &) const = default;
};

// STATUS: a user's presence changed.
struct CUserStatus
{
    QString userKey;   // USERKEY
    int status = 0;    // STATE
    QString loginType; // LOGINTYPE: the devices signed in

    bool operator==(const CUserStatus &) const = default;
};

// RELOGIN: the answer to a sign-in again with the session key, with the
// presence of the users it lists.
struct CReLogin
{
    int result = 0;              // RESULT: 1 the session goes on
    QList<CUserStatus> presence; // STATUS "key:state:devices|...", up to COUNT entries

    bool operator==(const CReLogin &) const = default;
};

// LOGONOFF: a user signed in or out.
struct CUserLogOnOff
{
    QString userKey;   // USERKEY
    int login = 0;     // LOGIN: 0 signed out
    QString loginType; // LOGINTYPE: the devices signed in

    bool operator==(const CUserLogOnOff &) const = default;
};

// PASSWORD: the answer to a password change.
struct CUserPassword
{
    int result = 0; // RESULT

    bool operator==(const CUserPassword &) const = default;
};

// WEBAUTOLOGIN: a one-time key for a groupware page.
struct CUserWebAutoLogin
{
    QString key;        // KEY
    int kind = 0;       // KIND: which page
    QString parameter;  // PARAMETER
    QString parameter2; // PARAMETER2

    bool operator==(const CUserWebAutoLogin &) const = default;
};

// CLOSE: the server ends the session.
struct CUserClose
{
    QString status; // STAUTS, spelled so by the server

    bool operator==(const CUserClose &) const = default;
};

// NICKNAME: a user's nickname changed.
struct CUserNickname
{
    QString userKey; // USERKEY
    QString name;    // NAME

    bool operator==(const CUserNickname &) const = default;
};

// FOLDERCREATE: a favourites folder made or renamed.
struct CFolderCreate
{
    QString name;      // NAME
    QString folderKey; // FOLDERKEY
    QString parentKey; // PFOLDERKEY: "0" directly under the favourites root

    bool operator==(const CFolderCreate &) const = default;
};

// USERADD: users put into a favourites folder.
struct CUserAdd
{
    bool done = false;    // RESULT "1"
    QString folderKey;    // FOLDERKEY
    QStringList userKeys; // USERKEY "k1,k2,...", up to the first empty one

    bool operator==(const CUserAdd &) const = default;
};

// PUSHALWAYS: the answer to switching the always-push setting.
struct CUserPushAlways
{
    bool done = false; // RESULT "1"
    int enable = 0;    // ENABLE

    bool operator==(const CUserPushAlways &) const = default;
};

// ALERTROOM: a room's alert switched on or off.
struct CAlertRoom
{
    QString roomKey; // ROOMKEY
    int enable = 0;  // ENABLE

    bool operator==(const CAlertRoom &) const = default;
};

class IUserArrivals
{
public:
    virtual ~IUserArrivals() = default;

    virtual void OnLoginAnswer(const CLoginAnswer &answer) = 0;
    virtual void OnLoginReq(const CLoginReq &inquiry) = 0;
    virtual void OnReLogin(const CReLogin &answer) = 0;
    virtual void OnUserListStart(const CUserListStart &start) = 0;
    // A department, favourites folder or favourites entry of a list page.
    virtual void OnGroupNode(std::unique_ptr<TreeCtrlItem> node) = 0;
    // A user of a list page.
    virtual void OnUserNode(std::unique_ptr<TreeCtrlItem> node) = 0;
    virtual void OnUserListPage(const CUserListPage &page) = 0;
    virtual void OnUserStatus(const CUserStatus &status) = 0;
    virtual void OnLogOnOff(const CUserLogOnOff &change) = 0;
    virtual void OnPassword(const CUserPassword &answer) = 0;
    virtual void OnWebAutoLogin(const CUserWebAutoLogin &key) = 0;
    virtual void OnClose(const CUserClose &close) = 0;
    virtual void OnNickname(const CUserNickname &nickname) = 0;
    virtual void OnFolderCreate(const CFolderCreate &folder) = 0;
    virtual void OnUserAdd(const CUserAdd &added) = 0;
    virtual void OnPushAlways(const CUserPushAlways &answer) = 0;
    virtual void OnAlertRoom(const CAlertRoom &alert) = 0;
};
