// Feeds bytes to the picture gate every picture from outside is decoded
// through, with limits of the shapes its callers give: a view's (a memo's
// picture), a small box (a thumbnail, a linked page's image) and none (a
// shared capture, shown at its own size). A decoded picture is
// only ever of a format the gate reads, never has more pixels than the bound
// nor a side longer than its box; no single allocation grows past what one
// decode may take (the malloc limit this target sets).
//
// Qt's decoders are not built with the fuzzer's coverage, so the fuzzer finds
// its way by mutation from the seeds (one small picture of each format, and of
// formats the gate refuses) more than by coverage; crashes, leaks and reads
// out of bounds still show, and the memory limits catch a decode that grows
// past the bound.
#include "controls/OutsideHtml.h"
#include "core/OutsidePicture.h"

#include <QGuiApplication>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The largest single allocation a decode may make: its bound, with room for
// the fuzzer's own copies of the input.
constexpr char kMallocLimit[] = "-malloc_limit_mb=128";

std::size_t g_sink = 0;

// A box smaller than most pictures; no box, with a smaller bound of pixels.
CPictureLimits SmallBox()
{
    CPictureLimits limits;
    limits.box = QSize(200, 200);
    return limits;
}

CPictureLimits NoBox()
{
    CPictureLimits limits;
    limits.maxPixels = 4096LL * 4096;
    return limits;
}

void Check(const QByteArray &bytes, const CPictureLimits &limits)
{
    EPictureRefusal why = EPictureRefusal::None;
    const QImage picture = DecodeOutsidePicture(bytes, limits, &why);
    if (picture.isNull() != (why != EPictureRefusal::None))
        std::abort();
    if (picture.isNull())
        return;
    if (PictureFormatOf(bytes) == EPictureFormat::None)
        std::abort(); // a format the gate does not read was decoded
    if (qint64(picture.width()) * picture.height() > limits.maxPixels)
        std::abort();
    if (!limits.box.isEmpty() && (picture.width() > limits.box.width() || picture.height() > limits.box.height()))
        std::abort();
    g_sink += std::size_t(picture.pixel(0, 0)) + std::size_t(picture.pixel(picture.width() - 1, picture.height() - 1));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // The bound of one decode, unless the caller set a limit of its own.
    static std::vector<char *> args(*argv, *argv + *argc);
    bool given = false;
    for (const char *arg : args)
        given = given || std::strncmp(arg, "-malloc_limit_mb=", std::strlen("-malloc_limit_mb=")) == 0;
    if (!given) {
        args.push_back(const_cast<char *>(kMallocLimit));
        args.push_back(nullptr);
        *argv = args.data();
        *argc = int(args.size()) - 1;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    Check(bytes, COM_CONTROL::ViewPictureLimits());
    Check(bytes, SmallBox());
    Check(bytes, NoBox());
    return 0;
}
