/*
 * Keeps one process-wide host pointer that starts null; replacing it deletes nothing.
 */
#include "core/MemoWindowHost.h"

namespace {

IMemoNoticeHost *g_pMemoNoticeHost = nullptr;

} // namespace

IMemoNoticeHost *GetMemoNoticeHost()
{
    return g_pMemoNoticeHost;
}

void SetMemoNoticeHost(IMemoNoticeHost *host)
{
    g_pMemoNoticeHost = host;
}
