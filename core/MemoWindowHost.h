// The memo read and compose windows as the application data lists them. They
// live above the core and implement these.
#pragma once

#include "platform/WinTypes.h"

#include <QString>

class TreeCtrlItem;

class IMemoReadWindow
{
public:
    virtual ~IMemoReadWindow() = default;
    virtual void ShowWindow(int nCmdShow) = 0;
    // The text sent as PARAMETER of its WEBAUTOLOGIN requests.
    virtual QString GetIdentity() const { return {}; }
    // A kind-18 answer: the access key for the file key (with its
    // "_START"/"_END" ending) the window asked for.
    virtual BOOL DownloadAttachment(const QString &accessKey, const QString &fileKey)
    {
        (void)accessKey;
        (void)fileKey;
        return FALSE;
    }
};

class IMemoWriteWindow
{
public:
    virtual ~IMemoWriteWindow() = default;
    // Decimal client key given at construction; CLIENTKEY of its send result.
    virtual QString GetClientKey() const = 0;
    virtual void DestroyWindow() = 0;
    // Adds the user to the recipients unless one with the same user key is
    // already there.
    virtual void AddRecipient(const QString &name, TreeCtrlItem *user)
    {
        (void)name;
        (void)user;
    }
    virtual void ShowWindow(int nCmdShow) { (void)nCmdShow; }
    // The text sent as PARAMETER of its WEBAUTOLOGIN requests.
    virtual QString GetIdentity() const { return {}; }
    // A kind-23 answer: the access key for a file the window asked for; FALSE
    // (nothing added) for a path it did not ask for or a file it refuses.
    virtual BOOL AddAttachment(const QString &accessKey, const QString &path)
    {
        (void)accessKey;
        (void)path;
        return FALSE;
    }
};

// Opens memo compose windows for the layers that cannot include the memo
// windows (the main panel's trees and menus).
class IMemoWriteFactory
{
public:
    virtual ~IMemoWriteFactory() = default;
    // A new compose window, created (dialog template 148, the desktop as
    // parent), entered in the application data's list and not yet shown: the
    // caller adds the recipients and shows it. Null when it cannot be made.
    virtual IMemoWriteWindow *CreateMemoWrite() = 0;
};

// Raises the slide-in notice of a newly shown memo; the owner window
// implements it with its notifier.
class IMemoNoticeHost
{
public:
    virtual ~IMemoNoticeHost() = default;
    virtual void ShowMemoNotice(const QString &sender, const QString &firstLine) = 0;
};

// The host in force, null when none is set (not owned).
IMemoNoticeHost *GetMemoNoticeHost();
void SetMemoNoticeHost(IMemoNoticeHost *host);
