// The questions and notices the chat window puts to its user (yes/no, a
// warning, a notice, the file chooser, the font dialog) behind one small
// interface, so that tests answer them instead of a person.
#pragma once

#include "platform/WinTypes.h"

#include <QString>
#include <QStringList>

class QWidget;

namespace DLG_UI {

class CDlgFont;

class IChatDialogs
{
public:
    virtual ~IChatDialogs() = default;
    // The skinned yes/no box; 1 for yes.
    virtual int AskYesNo(const QString &text, const QString &caption, QWidget *owner) = 0;
    // The platform's warning box.
    virtual void Warn(const QString &text, const QString &caption, QWidget *owner) = 0;
    // The skinned box with one button.
    virtual void Notify(const QString &text, const QString &caption, QWidget *owner) = 0;
    // Files to offer, in the chooser's order; empty when cancelled.
    virtual QStringList ChooseFiles(const QString &startFolder, QWidget *owner) = 0;
    // Runs the font dialog modally; IDOK or IDCANCEL.
    virtual int RunFontDialog(CDlgFont &dlg) = 0;
    // The path to save a file under, the desktop's save dialog asking before
    // it names an existing file; empty when cancelled.
    virtual QString SaveFileAs(const QString &fileName, const QString &startFolder, QWidget *owner) = 0;
    // One existing file to open, offered with the filter ("*.dat"); empty when cancelled.
    virtual QString ChooseOpenFile(const QString &startFolder, const QString &filter, QWidget *owner) = 0;
};

// The desktop's dialogs.
class CDesktopChatDialogs : public IChatDialogs
{
public:
    int AskYesNo(const QString &text, const QString &caption, QWidget *owner) override;
    void Warn(const QString &text, const QString &caption, QWidget *owner) override;
    void Notify(const QString &text, const QString &caption, QWidget *owner) override;
    QStringList ChooseFiles(const QString &startFolder, QWidget *owner) override;
    int RunFontDialog(CDlgFont &dlg) override;
    QString SaveFileAs(const QString &fileName, const QString &startFolder, QWidget *owner) override;
    QString ChooseOpenFile(const QString &startFolder, const QString &filter, QWidget *owner) override;
};

// The dialogs in force: the desktop's unless others were set.
IChatDialogs *GetChatDialogs();
// Sets the dialogs (not owned); null goes back to the desktop's.
void SetChatDialogs(IChatDialogs *dialogs);

} // namespace DLG_UI
