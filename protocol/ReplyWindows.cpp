/*
 * Keeps one host pointer, which it never deletes, and finds a chat window's reply interface by
 * runtime cast.
 */
#include "protocol/ReplyWindows.h"

#include "core/ChatWindowHost.h"

namespace {

IReplyHost *g_pReplyHost = nullptr;

} // namespace

IReplyHost *GetReplyHost()
{
    return g_pReplyHost;
}

void SetReplyHost(IReplyHost *host)
{
    g_pReplyHost = host;
}

IChatReplyWindow *AsReplyWindow(IChatWindow *window)
{
    return dynamic_cast<IChatReplyWindow *>(window);
}
