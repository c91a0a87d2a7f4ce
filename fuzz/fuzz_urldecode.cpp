// Fuzzes percent decoding (both forms) and numeric character references.
// The first input byte picks the output buffer's size; the rest is the text.
#include "core/StringUtil.h"

#include <QString>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const int bufferSize = data[0];
    const char *text = reinterpret_cast<const char *>(data + 1);
    const size_t length = size - 1;

    // An exact-size copy with no terminator: any read past it is caught.
    std::unique_ptr<char[]> exact(new char[length ? length : 1]);
    memcpy(exact.get(), text, length);
    const QByteArray whole = UrlDecode(QByteArrayView(exact.get(), qsizetype(length)));

    std::unique_ptr<char[]> terminated(new char[length + 1]);
    memcpy(terminated.get(), text, length);
    terminated[length] = '\0';
    std::unique_ptr<char[]> buffer(new char[bufferSize ? bufferSize : 1]);
    const int written = UrlDecode(terminated.get(), bufferSize ? buffer.get() : nullptr, bufferSize);
    if (written < 0 || (bufferSize > 0 && written > bufferSize - 1) || (bufferSize == 0 && written != 0))
        abort();
    // The buffer form is the whole decoding cut to the buffer.
    if (bufferSize > 0 && (buffer[written] != '\0' || memcmp(buffer.get(), whole.constData(), size_t(written)) != 0))
        abort();

    const QString decoded = DecodeNumericEntities(QString::fromUtf8(text, qsizetype(length)));
    if (decoded.size() > qsizetype(length))
        abort();
    return 0;
}
