#include "platform/SoftPhone.h"

namespace platform {

namespace {

SoftPhoneMaker &Maker()
{
    static SoftPhoneMaker maker;
    return maker;
}

} // namespace

std::unique_ptr<ISoftPhone> CreateSoftPhone()
{
    // No SIP stack is built in yet: without a maker calls are not available.
    return Maker() ? Maker()() : nullptr;
}

void SetSoftPhoneMaker(SoftPhoneMaker maker)
{
    Maker() = std::move(maker);
}

bool IsSoftPhoneAvailable()
{
    return static_cast<bool>(Maker());
}

} // namespace platform
