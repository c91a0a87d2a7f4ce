// The kestrunchat program: wires the layers and runs the application object.
#include "core/MainSetting.h"
#include "platform/SessionKind.h"
#include "platform/SharedMemory.h"
#include "shell/ProgramWiring.h"
#include "shell/QuillonApp.h"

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
    WireProgram();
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
