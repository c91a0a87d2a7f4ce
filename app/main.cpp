// The kestrunchat program: wires the layers and runs the application object.
#include "chat/ChatDlgFactory.h"
#include "core/MainData.h"
#include "media/DlgCaptureView.h"
#include "media/DlgSipStart.h"
#include "media/DlgWisperWrite.h"
#include "media/FileTransferFactory.h"
#include "platform/HttpClient.h"
#include "platform/ScreenGrabber.h"
#include "platform/SessionKind.h"
#include "platform/SharedMemory.h"
#include "shell/DlgConfigAlarm.h"
#include "shell/FirstPaintMark.h"
#include "shell/IdleSource.h"
#include "shell/QuillonApp.h"
#include "shell/TaskbarNotifier.h"
#include "transport/SocketConnection.h"

#include <QApplication>
#include <QStringList>

namespace {
// How long the program's end waits for the last settings upload.
constexpr int kLastUploadWaitMs = 5000;
} // namespace

int main(int argc, char **argv)
{
    // Shared blocks outlive their process unless removed: clear those of dead
    // runs and make this run remove its own also when it is told to end.
    platform::CSharedMemory::RemoveStaleBlocks();
    platform::CSharedMemory::RemoveCreatedBlocksOnSignals();
    // On a Wayland desktop that also runs XWayland the windows go through X11,
    // unless the user chose a platform; programs started later choose their own.
    const bool xwayland = platform::PreferXWayland();
    QApplication app(argc, argv);
    if (xwayland)
        qunsetenv("QT_QPA_PLATFORM");
    QApplication::setApplicationName(QStringLiteral("KestrunChat"));
    // Where idle times and notices come from is fixed for the run.
    ChooseIdleSource();
    COM_CONTROL::CTaskbarNotifier::ChooseNoticePath();
    DLG_UI::InstallFirstPaintMark();
    platform::CHttpClient::GlobalInit();
    CMainData::Create();
    InstallChatDlgFactory();
    InstallFileTransferFactory();
    DLG_UI::InstallMemoWriteFactory();
    InstallMessengerConnection();
    DLG_UI::InstallCallWindowFactory();
    DLG_UI::InstallCaptureWindowFactory();
    platform::InstallSessionScreenGrabber();
    DLG_UI::InstallSoftPhoneDeviceLister();
    // The arguments without the program path, kept apart: a link is one of them.
    QStringList arguments = QApplication::arguments();
    if (!arguments.isEmpty())
        arguments.removeFirst();
    CQuillonApp quillon;
    quillon.InitInstance(arguments);
    // The last change of the settings reaches the server before the program ends.
    CMainSetting::WaitForUploads(kLastUploadWaitMs);
    return 0;
}
