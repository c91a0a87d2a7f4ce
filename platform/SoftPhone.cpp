#include "platform/SoftPhone.h"

#ifdef KC_HAVE_LINPHONE
#include "platform/SoftPhoneLinphone.h"
#endif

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
    if (Maker())
        return Maker()();
#ifdef KC_HAVE_LINPHONE
    return std::make_unique<CLinphoneSoftPhone>();
#else
    // No SIP stack in this build: calls are not available.
    return nullptr;
#endif
}

void SetSoftPhoneMaker(SoftPhoneMaker maker)
{
    Maker() = std::move(maker);
}

bool IsSoftPhoneAvailable()
{
#ifdef KC_HAVE_LINPHONE
    return true;
#else
    return static_cast<bool>(Maker());
#endif
}

} // namespace platform
