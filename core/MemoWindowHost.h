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
