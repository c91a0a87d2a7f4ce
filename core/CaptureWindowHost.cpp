/*
 * Keeps one process-wide factory pointer; each set replaces the last, and null uninstalls it.
 */
#include "core/CaptureWindowHost.h"

namespace {

ICaptureWindowFactory *g_pCaptureFactory = nullptr;

} // namespace

ICaptureWindowFactory *GetCaptureWindowFactory()
{
    return g_pCaptureFactory;
}

void SetCaptureWindowFactory(ICaptureWindowFactory *factory)
{
    g_pCaptureFactory = factory;
}
