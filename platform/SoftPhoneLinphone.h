// The softphone over liblinphone: one SIP core per phone, made, driven and
// released on a thread of its own, so that no call into it waits on the SIP
// server. Built only when liblinphone is at hand (KC_HAVE_LINPHONE).
#pragma once

#include "platform/SoftPhone.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace platform {

// Sound files used in place of the sound card (machines without one, tests):
// the microphone reads `play`, the speaker writes `record`.
struct SoftPhoneFiles
{
    QString play;
    QString record;
};

class CLinphoneSoftPhone : public ISoftPhone
{
public:
    explicit CLinphoneSoftPhone(const SoftPhoneFiles &files = {});
    ~CLinphoneSoftPhone() override;

    void Q_Phone_Start(MessageTarget *window) override;
    void SetServerInfo(const QString &address, const QString &port, const QString &number,
                       const QString &password) override;
    void Q_Phone_Account() override;
    void SetDeviceInfo(const QString &speaker, const QString &microphone) override;
    void SetDeviceVideoInfo(const QString &camera) override;
    void Q_Phone_Call(const QString &number, int video = 0) override;
    void Q_Phone_Answer(int video = 0) override;
    void Q_Phone_Decline() override;
    void Q_Phone_Close() override;
    void GetDeviceNameInfo(QString &outputs, QString &inputs) override;
    void GetVideoDeviceNameInfo(QString &cameras) override;

    // RTP packets the current call's audio stream has received and sent, as of
    // the core's last turn; 0 without a call.
    std::uint64_t AudioPacketsReceived() const;
    std::uint64_t AudioPacketsSent() const;

    class Impl;

private:
    std::shared_ptr<Impl> d;
};

} // namespace platform
