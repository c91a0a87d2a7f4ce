// Feeds arbitrary bytes as the memo file store's answer to an upload, and
// as an attachment's name.
#include "media/DlgMemoFile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    (void)DLG_UI::MemoFileApi::ParseUploadReply(bytes);
    const QString name = DLG_UI::MemoFileApi::SafeBaseName(QString::fromUtf8(bytes));
    if (name.isEmpty() || name.contains(u'/') || name.startsWith(u'.'))
        __builtin_trap();
    return 0;
}
