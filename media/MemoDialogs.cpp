/*
 * Asks the memo windows' modal questions with desktop message boxes and Qt file choosers, unless
 * SetMemoDialogs has put another implementation in their place.
 */
#include "media/MemoDialogs.h"

#include "controls/DlgMessageBox.h"
#include "core/ServerInfo.h"

#include <QFileDialog>

namespace DLG_UI {

namespace {

constexpr char kAllFilesFilter[] = "All Files (*.*)";

class CDesktopMemoDialogs : public IMemoDialogs
{
public:
    bool AskYesNo(const QString &text, QWidget *owner) override
    {
        // Only IDOK counts as yes; any other result is a no.
        return ShowMessageBox(text, g_ServerInfo.m_strTitle, CDlgMessageBox::MB_YESNO, owner) == IDOK;
    }
    void Notify(const QString &text, QWidget *owner) override
    {
        ShowMessageBox(text, g_ServerInfo.m_strTitle, CDlgMessageBox::MB_OK, owner);
    }
    QStringList ChooseFiles(const QString &startFolder, QWidget *owner) override
    {
        // Cancelling yields an empty list.
        return QFileDialog::getOpenFileNames(owner, QString(), startFolder, QLatin1String(kAllFilesFilter));
    }
    QString ChooseSavePath(const QString &proposedPath, QWidget *owner) override
    {
        return QFileDialog::getSaveFileName(owner, QString(), proposedPath, QLatin1String(kAllFilesFilter));
    }
};

IMemoDialogs *g_pMemoDialogs = nullptr;

} // namespace

IMemoDialogs &MemoDialogs()
{
    static CDesktopMemoDialogs desktop;
    // The pointer is read on each call, so a replacement counts from the next call on and must
    // stay alive while it is set.
    return g_pMemoDialogs ? *g_pMemoDialogs : desktop;
}

void SetMemoDialogs(IMemoDialogs *dialogs)
{
    g_pMemoDialogs = dialogs;
}

QString NextMemoWindowIdentity()
{
    // Raised before use: the first identity is "1".
    static int counter = 0;
    return QString::number(++counter);
}

} // namespace DLG_UI
