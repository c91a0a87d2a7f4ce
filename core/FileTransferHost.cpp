/*
 * Hands out whichever factory was last set, through one shared pointer.
 */
#include "core/FileTransferHost.h"

namespace {

IFileTransferFactory *g_pFileTransferFactory = nullptr;

} // namespace

IFileTransferFactory *GetFileTransferFactory()
{
    return g_pFileTransferFactory;
}

void SetFileTransferFactory(IFileTransferFactory *factory)
{
    // The previous factory is not deleted.
    g_pFileTransferFactory = factory;
}
