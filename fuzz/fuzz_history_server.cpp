// Feeds arbitrary text as the server history's search and detail answers.
#include "chat/HistoryServer.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using DLG_UI::CHistoryServer;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    QList<DLG_UI::HISTORYROW> rows;
    CHistoryServer::ParseSearch(
        text, QStringLiteral("abc12"), [](const QString &key) { return key; }, rows);
    QString html;
    CHistoryServer::DetailHtml(text, html);
    return 0;
}
