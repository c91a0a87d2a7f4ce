// The memo read and compose windows as the application data lists them. They
// live above the core and implement these.
#pragma once

#include "platform/WinTypes.h"

#include <QString>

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
};
