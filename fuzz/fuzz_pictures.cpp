// Feeds bytes to the picture decoding of what comes from outside, bounded as
// a view bounds it: every format Qt reads here, the first frame of an
// animated one; a decoded picture never has more pixels than the bound, nor
// a side longer than a view lays out.
//
// Qt's decoders are not built with the fuzzer's coverage, so the fuzzer finds
// its way by mutation from the seeds (one small picture of each format) more
// than by coverage; crashes, leaks and reads out of bounds still show, and the
// memory limit catches a decode that grows past the bound.
#include "controls/BoundedPicture.h"
#include "controls/OutsideHtml.h"

#include <QGuiApplication>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

std::size_t g_sink = 0;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const QImage picture =
        COM_CONTROL::DecodeBoundedPicture(bytes, COM_CONTROL::kMaxViewImagePixels, COM_CONTROL::kMaxViewImageSide);
    if (picture.isNull())
        return 0;
    if (qint64(picture.width()) * picture.height() > COM_CONTROL::kMaxViewImagePixels
        || picture.width() > COM_CONTROL::kMaxViewImageSide || picture.height() > COM_CONTROL::kMaxViewImageSide)
        std::abort();
    g_sink += std::size_t(picture.pixel(0, 0)) + std::size_t(picture.pixel(picture.width() - 1, picture.height() - 1));
    return 0;
}
