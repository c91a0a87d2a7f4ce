// The call window as the layers below it see it: the main panel opens one
// through the factory, and the owner window routes the call's ALARM answers to
// the open window of the call they concern. The call window lives above the
// core, implements ICallWindow and lists itself here while it is open.
#pragma once

#include <QList>
#include <QString>

// The roles of a call window.
inline constexpr int kCallRoleCaller = 100;
inline constexpr int kCallRoleCallee = 200;

class ICallWindow
{
public:
    virtual ~ICallWindow() = default;
    virtual QString GetSipKey() const = 0;
    // The caller learns its call key from the server's SIPRES reply.
    virtual void SetSipKey(const QString &sipKey) = 0;
    virtual QString GetFromKey() const = 0;
    virtual QString GetToKey() const = 0;
    virtual int GetRole() const = 0;
    // The callee is ready: the softphone calls it.
    virtual void StartCall() = 0;
    // Starts closing: hidden at once, released a second later.
    virtual void CloseCall() = 0;
};

class ICallWindowFactory
{
public:
    virtual ~ICallWindowFactory() = default;
    // Opens a call window and returns at once; the window deletes itself when
    // the call ends. sipKey is empty for the caller. Null when calls are not
    // available (no softphone).
    virtual ICallWindow *OpenCallWindow(const QString &sipKey, const QString &fromKey, const QString &toKey, int role,
                                        int video) = 0;
};

// The factory in force (not owned); null until app/ installs one.
ICallWindowFactory *GetCallWindowFactory();
void SetCallWindowFactory(ICallWindowFactory *factory);

// The open call windows, in opening order.
void RegisterCallWindow(ICallWindow *window);
void UnregisterCallWindow(ICallWindow *window);
const QList<ICallWindow *> &OpenCallWindows();

// The open window of the call an ALARM answer concerns: the one with this call
// key; an answer without a key (a caller that hung up before it knew the key)
// matches the window whose caller and callee are fromKey and toKey.
ICallWindow *FindCallWindow(const QString &sipKey, const QString &fromKey, const QString &toKey);
// The caller's window that waits for its call key from a SIPRES reply (the
// first such window when the reply names no users).
ICallWindow *FindCallWaitingForKey(const QString &fromKey, const QString &toKey);
