// The modal questions of the memo windows (message boxes, file choosers),
// behind one interface so that tests answer them without a modal loop.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace DLG_UI {

class IMemoDialogs
{
public:
    virtual ~IMemoDialogs() = default;
    // TRUE for yes.
    virtual bool AskYesNo(const QString &text, QWidget *owner) = 0;
    virtual void Notify(const QString &text, QWidget *owner) = 0;
    virtual QStringList ChooseFiles(const QString &startFolder, QWidget *owner) = 0;
    // The full path chosen to save a file under; empty when cancelled.
    virtual QString ChooseSavePath(const QString &proposedPath, QWidget *owner) = 0;
};

// The dialogs in force: the desktop's unless a test set others.
IMemoDialogs &MemoDialogs();
// Not owned; null goes back to the desktop's.
void SetMemoDialogs(IMemoDialogs *dialogs);

// The next identity text of a memo window: a counter of the program's run.
QString NextMemoWindowIdentity();

} // namespace DLG_UI
