/*
 * Answers the chat window's questions with the desktop's boxes and choosers, reached through one
 * replaceable pointer that falls back to a shared desktop object.
 */
#include "chat/ChatDialogs.h"

#include "chat/DlgFont.h"
#include "controls/DlgMessageBox.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

namespace DLG_UI {

namespace {

// The chooser's filter, as the system names it.
constexpr char kAllFilesFilter[] = "All Files (*.*)";

// Whoever sets dialogs must reset this to null before destroying them, or later callers get a
// dangling pointer.
IChatDialogs *g_pDialogs = nullptr;

} // namespace

int CDesktopChatDialogs::AskYesNo(const QString &text, const QString &caption, QWidget *owner)
{
    return ShowMessageBox(text, caption, CDlgMessageBox::MB_YESNO, owner);
}

void CDesktopChatDialogs::Warn(const QString &text, const QString &caption, QWidget *owner)
{
    // Blocks until dismissed while events keep running, so the caller's state may have changed on
    // return.
    QMessageBox::warning(owner, caption, text);
}

void CDesktopChatDialogs::Notify(const QString &text, const QString &caption, QWidget *owner)
{
    ShowMessageBox(text, caption, CDlgMessageBox::MB_OK, owner);
}

QStringList CDesktopChatDialogs::ChooseFiles(const QString &startFolder, QWidget *owner)
{
    return QFileDialog::getOpenFileNames(owner, QString(), startFolder, QLatin1String(kAllFilesFilter));
}

QString CDesktopChatDialogs::SaveFileAs(const QString &fileName, const QString &startFolder, QWidget *owner)
{
    // Folder and name go in as one path, so the chooser opens there with the name filled in; an
    // absolute fileName overrides the folder.
    return QFileDialog::getSaveFileName(owner, QString(), QDir(startFolder).filePath(fileName),
                                        QLatin1String(kAllFilesFilter));
}

QString CDesktopChatDialogs::ChooseOpenFile(const QString &startFolder, const QString &filter, QWidget *owner)
{
    // The chooser offers existing files only.
    return QFileDialog::getOpenFileName(owner, QString(), startFolder, filter);
}

int CDesktopChatDialogs::RunFontDialog(CDlgFont &dlg)
{
    return dlg.exec();
}

IChatDialogs *GetChatDialogs()
{
    // Made at the first call and kept until the program ends, so the result is never null.
    static CDesktopChatDialogs desktop;
    return g_pDialogs ? g_pDialogs : &desktop;
}

void SetChatDialogs(IChatDialogs *dialogs)
{
    g_pDialogs = dialogs;
}

} // namespace DLG_UI
