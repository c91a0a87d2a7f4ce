// What the window targets put in place of the desktop: no sound, every
// question of a chat window answered "no" and every chooser cancelled, no
// link opened. And the turn of the event loop between documents, and the
// requests out that the documents answer.
#pragma once

#include "chat/ChatDialogs.h"
#include "chat/LinkPreview.h"
#include "platform/ChatSound.h"
#include "platform/ShellOpen.h"

#include "core/MainData.h"
#include "core/ServerInfo.h"
#include "protocol/RequestsOut.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QString>
#include <QStringList>

namespace kcfuzz {

class CSilentSound : public IChatSound
{
public:
    void PlayFile(const QString &) override {}
};

// Every question of a chat window answered "no", every chooser cancelled.
class CRefusingDialogs : public DLG_UI::IChatDialogs
{
public:
    int AskYesNo(const QString &, const QString &, QWidget *) override { return 0; }
    void Warn(const QString &, const QString &, QWidget *) override {}
    void Notify(const QString &, const QString &, QWidget *) override {}
    QStringList ChooseFiles(const QString &, QWidget *) override { return {}; }
    int RunFontDialog(DLG_UI::CDlgFont &) override { return 0; }
    QString SaveFileAs(const QString &, const QString &, QWidget *) override { return {}; }
    QString ChooseOpenFile(const QString &, const QString &, QWidget *) override { return {}; }
};

class CIgnoringOpener : public platform::CShellOpener
{
public:
    BOOL Open(const QString &) override { return FALSE; }
};

inline void RunPostedEvents()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The offscreen application and the application data every window target
// starts with, the file log off.
inline void StartWindowProgram(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: at exit the windows it holds would outlive their platform.
    static auto *app = new QApplication(*argc, *argv);
    (void)app;
    if (!CMainData::Exists())
        CMainData::Create();
    g_ServerInfo.m_bSaveLog = 0;
}

// The stand-ins above put in place, and no link previews fetched (the
// user's own choice), so that no document reaches outside the program.
// One request of every kind an answer is acted on for is out (see
// protocol/RequestsOut.h): a document the input marks as answers reaches
// their windows; one it does not is nobody's, and is dropped. Member lists
// are asked by the windows themselves, room by room, as in the program.
inline void SetRequestsOut(bool bAsked)
{
    for (int kind = 0; kind < kAskedAnswerKinds; ++kind) {
        if (AskedAnswer(kind) == AskedAnswer::RoomOne)
            continue;
        ForgetRequestsOut(AskedAnswer(kind));
        if (bAsked)
            NoteRequestOut(AskedAnswer(kind));
    }
}

inline void StandInForTheDesktop()
{
    COM_CONTROL::CLinkPreviewFetcher::SetEnabled(FALSE);
    static CSilentSound sound;
    static CRefusingDialogs dialogs;
    static CIgnoringOpener opener;
    SetChatSound(&sound);
    DLG_UI::SetChatDialogs(&dialogs);
    platform::SetShellOpener(&opener);
}

} // namespace kcfuzz

// The font look-ups of the first text a window lays out in a face keep
// blocks of the system's font library that it never frees: not this
// program's leaks. (Each target is one program of one source file.)
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
