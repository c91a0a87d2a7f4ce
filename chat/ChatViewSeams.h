// What the transcript window hands text to and shows news in: the clipboard
// it copies to, and the last-message strip along its bottom edge.
#pragma once

#include "platform/WinTypes.h"

#include <QRect>
#include <QString>

namespace COM_CONTROL {

class IClipboard
{
public:
    virtual ~IClipboard() = default;
    // Puts the text on the clipboard as Unicode text; FALSE when it cannot.
    virtual BOOL SetText(const QString &text) = 0;
};

// The desktop's clipboard.
class CSystemClipboard : public IClipboard
{
public:
    BOOL SetText(const QString &text) override;
};

// The strip that shows a received message while the user is scrolled up.
class IChatViewStrip
{
public:
    virtual ~IChatViewStrip() = default;
    virtual void SetMessage(const QString &photoPath, const QString &name, const QString &text) = 0;
    // Empties the three texts and hides the strip.
    virtual void ClearMessage() = 0;
    // Places the strip in the transcript's client area.
    virtual void MoveWindow(const QRect &rect) = 0;
};

} // namespace COM_CONTROL
