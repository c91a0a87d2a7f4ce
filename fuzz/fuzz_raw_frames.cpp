// Feeds arbitrary bytes as a raw frame of the messenger connection: its
// header, a stroke's body and a capture chunk written to the room's file,
// which stays inside the capture folder.
#include "media/CaptureFrame.h"
#include "media/StrokeFrame.h"
#include "shell/RawFrame.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

namespace {
QTemporaryDir *g_pFolder = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The capture folder lies under the documents folder, which the home gives.
    static QTemporaryDir home;
    g_pFolder = &home;
    qputenv("KESTRUN_HOME", home.path().toUtf8());
    qputenv("HOME", home.path().toUtf8());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const CRawFrame frame = ReadRawFrame(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (frame.kind == CRawFrame::Stroke) {
        COM_CONTROL::PLIST stroke;
        COM_CONTROL::ReadStrokeBody(frame.payload, frame.value2, stroke);
    } else if (frame.kind == CRawFrame::Capture) {
        static const QString folder = DLG_UI::CaptureFolder();
        const QString path = DLG_UI::ReceivedCapturePath(frame.roomKey);
        if (!path.startsWith(folder) || path.mid(folder.size()).contains(u'/'))
            __builtin_trap();
        DLG_UI::CCaptureReceiver receiver(path);
        receiver.WriteChunk(frame.payload, 0);
        receiver.WriteChunk(frame.payload, frame.value1);
        receiver.WriteChunk(QByteArray(), -1);
        // One file per room key would pile up over millions of inputs.
        QFile::remove(path);
    }
    return 0;
}
