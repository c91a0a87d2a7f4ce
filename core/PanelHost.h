// The owner window, the main panel and the guest window as the application
// data sees them. They live above the core and implement these.
#pragma once

#include "platform/WinTypes.h"

#include <QString>

class ITreeView;

// The organisation cache's answer that asks for the server's list.
inline constexpr char kTreeCacheUpdate[] = "update";

class IOwnerWindow
{
public:
    virtual ~IOwnerWindow() = default;
    // The organisation list is at hand (from the cache or a USERLIST reply).
    virtual void OnUserListReady(const QString &listText) = 0;
    // Connects again; relogin 1 signs in with RELOGIN after a lost heartbeat.
    virtual int LoginProc(int relogin)
    {
        (void)relogin;
        return 0;
    }
    // Opens the archive browser filtered by the names and keys, each followed
    // by ",".
    virtual void OpenChatHistory(const QString &names, const QString &keys)
    {
        (void)names;
        (void)keys;
    }
    // "&pkey=" and the chosen users' keys, appended to the next mail-writing
    // or SMS page that a WEBAUTOLOGIN answer opens.
    virtual void SetWebLoginParameter(const QString &param) { (void)param; }
    virtual QString GetWebLoginParameter() const { return QString(); }
};

class IMainPanel
{
public:
    virtual ~IMainPanel() = default;

    virtual BOOL IsWindow() const = 0;
    // The organisation tree; null before it is made.
    virtual ITreeView *GetTree() const = 0;
    // The favourites tree, whose rows also show registered nodes; null when
    // the panel has none.
    virtual ITreeView *GetFavTreeView() const { return nullptr; }
    // The panel's parent, the owner window.
    virtual IOwnerWindow *GetOwnerWindow() const = 0;

    // The status button takes the status and is repainted.
    virtual void SetStatusButton(int status) = 0;
    // The nickname box shows the text and is repainted.
    virtual void SetNicknameText(const QString &nickname) = 0;
    // Invalidates the top height pixels of the client area.
    virtual void InvalidateTop(int height) = 0;
    // The talk tab's new-message mark from the talk list, and a repaint of the
    // tab control; nothing while the talk tab entry or the list has no window.
    virtual void UpdateTalkTabMark() = 0;
    // The cached organisation list when it matches the stamp; else "update".
    virtual QString LoadTreeCache(const QString &stamp) = 0;
    // The LIVE answer arrived: the reply time-out stops.
    virtual void StopLiveTimeout() {}
    // The trees are being filled a slice at a time: nodes not yet in them
    // take no presence, so a presence list waits until they are whole.
    virtual BOOL IsBuildingTrees() const { return FALSE; }
};

class IGuestWindow
{
public:
    virtual ~IGuestWindow() = default;
    // The guest's room key, the staff user's key and name.
    virtual void SetRoomInfo(const QString &roomKey, const QString &userKey, const QString &userName) = 0;
    // Ends the guest program's window with the result (the visitor's chat closed).
    virtual void EndDialog(int result) { (void)result; }
};
