/*
 * Keeps one provider function for the whole process and calls it afresh on each read, returning
 * default values while none is set.
 */
#include "core/SettingsServerLink.h"

namespace {

FnSettingsServerLink &Provider()
{
    static FnSettingsServerLink provider;
    return provider;
}

} // namespace

void SetSettingsServerLink(FnSettingsServerLink provider)
{
    Provider() = std::move(provider);
}

CSettingsServerLink GetSettingsServerLink()
{
    const FnSettingsServerLink &provider = Provider();
    return provider ? provider() : CSettingsServerLink();
}
