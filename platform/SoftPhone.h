// The softphone a call window drives: registration of the user's SIP account,
// placing, answering and ending one call, and the device lists of the settings
// page. It reports to the window given to Q_Phone_Start with three posted
// messages, so its work may run on any thread.
#pragma once

#include "platform/WinTypes.h"

#include <QString>

#include <functional>
#include <memory>

namespace platform {

class MessageTarget;

// The softphone's reports. Account state: wParam the kind, lParam the status.
inline constexpr UINT UWM_PHONE_ACCOUNT_STATE = 0x800;
// Media state: wParam 5 media connected, 6 media ended.
inline constexpr UINT UWM_PHONE_MEDIA_STATE = 0x801;
// Invitation state: wParam 0 to 6.
inline constexpr UINT UWM_PHONE_CALL_STATE = 0x802;

// Values of the reports the call window acts on.
inline constexpr int kPhoneAccountKind = 100;
inline constexpr int kPhoneRegistered = 200;
inline constexpr int kPhoneUnauthorized = 401;
inline constexpr int kPhoneForbidden = 403;
// No SIP stack could be loaded (the softphone module is missing or broken).
inline constexpr int kPhoneNotAvailable = -1;
inline constexpr int kPhoneMediaConnected = 5;
inline constexpr int kPhoneMediaEnded = 6;
inline constexpr int kPhoneCallIncoming = 2;

class ISoftPhone
{
public:
    virtual ~ISoftPhone() = default;

    // Reports go to this target from now on.
    virtual void Q_Phone_Start(MessageTarget *window) = 0;
    // address is the SIP server's host, ":" and port as one text. The password
    // goes to the SIP stack only; implementations never log it.
    virtual void SetServerInfo(const QString &address, const QString &port, const QString &number,
                               const QString &password) = 0;
    // Registers the account; answered by UWM_PHONE_ACCOUNT_STATE.
    virtual void Q_Phone_Account() = 0;
    virtual void SetDeviceInfo(const QString &speaker, const QString &microphone) = 0;
    virtual void SetDeviceVideoInfo(const QString &camera) = 0;
    virtual void Q_Phone_Call(const QString &number, int video = 0) = 0;
    virtual void Q_Phone_Answer(int video = 0) = 0;
    virtual void Q_Phone_Decline() = 0;
    // Ends any call and the registration; no report follows.
    virtual void Q_Phone_Close() = 0;
    // "|"-separated device names for the settings page.
    virtual void GetDeviceNameInfo(QString &outputs, QString &inputs) = 0;
    virtual void GetVideoDeviceNameInfo(QString &cameras) = 0;
    // The system's default speaker and microphone by the names the lists above
    // give; empty where there is none (no sound card: the phone carries files).
    virtual void GetDefaultDeviceInfo(QString &output, QString &input)
    {
        output.clear();
        input.clear();
    }
};

using SoftPhoneMaker = std::function<std::unique_ptr<ISoftPhone>()>;

// A new softphone, or null when this build has no SIP stack or its module is
// missing or failed to load (calls are then not available). Never waits: made
// before the module is loaded, the phone keeps what it is asked until the load
// ends, and reports UWM_PHONE_ACCOUNT_STATE kPhoneNotAvailable if it fails.
std::unique_ptr<ISoftPhone> CreateSoftPhone();
// Replaces the maker (tests); an empty one goes back to the built-in one.
void SetSoftPhoneMaker(SoftPhoneMaker maker);
// Whether CreateSoftPhone can make one.
bool IsSoftPhoneAvailable();

} // namespace platform
