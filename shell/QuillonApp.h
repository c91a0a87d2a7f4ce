// The application object: the start-up sequence that hands a chat request to a
// running instance, applies the command line, loads settings and language,
// takes the single-instance lock and runs the owner window.
#pragma once

#include "platform/WinTypes.h"

#include <QString>
#include <QStringList>

struct CCommandLine;
class CInstanceChannel;
class CQuillonDlg;

class CQuillonApp
{
public:
    CQuillonApp();
    ~CQuillonApp();

    // The start-up sequence for the program's arguments (without its path).
    // TRUE: end quietly (handed over, guest mode); FALSE: end (another instance
    // runs, or the owner window has closed).
    BOOL InitInstance(const QStringList &arguments);
    // The same for a command line held as one text: its arguments are the
    // parts between blanks.
    BOOL InitInstance(const QString &commandLine);

    // The users of a chat request that no running instance took ("|" between ids).
    QString GetPendingChatRequest() const { return m_strPendingChat; }
    // Takes the pending request once, so a re-sign-in does not open it again.
    QString TakePendingChatRequest();

    // The steps before the owner window runs; shared with the tests. Returns
    // -1 to go on to the owner window, else InitInstance's result.
    int Prepare(const QStringList &arguments);
    int Prepare(const QString &commandLine);
    // Sets the owner window up, shows it and starts the server description's
    // fetch without waiting for it; shared with the tests.
    void StartOwner(CQuillonDlg &owner);
    CInstanceChannel *GetChannel() const { return m_pChannel; }
    // Runs the guest window modally until it ends (close button or the
    // visitor's chat closed); TRUE. Prepare readies it for "-guest".
    int RunGuest();

    static CQuillonApp *Instance() { return s_pApp; }
    // "KestrunChat v" and the program's version: the single-instance lock.
    static QString InstanceLockName();

private:
    int HandOver(const CCommandLine &commandLine);
    void ApplyHost(const CCommandLine &commandLine);
    // Language, server, its description and the messenger port for guest mode.
    int PrepareGuest(const CCommandLine &commandLine);
    int TakeInstanceLock();
    void ConnectChannel(CQuillonDlg *owner);

    static CQuillonApp *s_pApp;
    QString m_strPendingChat;
    CInstanceChannel *m_pChannel = nullptr;
    bool m_bRunGuest = false;
};

// The "postit" switch of the messenger's key, the user's before the machine's:
// non-zero when the post-it program is to start with every sign-in.
int IsPostitEnabled();
