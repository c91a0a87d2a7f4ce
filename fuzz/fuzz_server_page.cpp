// Feeds arbitrary bytes as the downloaded server description.
#include "core/ServerInfo.h"
#include "core/ServerPage.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    CServerPage page;
    // The page is filled in by hand as answered with status 200, so only the body varies between
    // inputs.
    page.m_bAnswered = TRUE;
    page.m_nStatus = 200;
    page.m_body = QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
    // Made anew for each input, so no fields carry over from an earlier one.
    ServerInfo info;
    info.ReadServerPage(page);
    return 0;
}
