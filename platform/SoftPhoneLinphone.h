// The softphone over liblinphone: one SIP core per phone, made, driven and
// released on a thread of its own, so that no call into it waits on the SIP
// server. Built into the softphone module only (the program reaches it through
// CSoftPhoneModule), so that the program itself never loads liblinphone.
#pragma once

#include "platform/SoftPhoneModule.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace platform {

class CLinphoneSoftPhone : public ILinphoneSoftPhone
{
public:
    CLinphoneSoftPhone(const SoftPhoneModuleHost &host, const SoftPhoneFiles &files);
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
    void GetDefaultDeviceInfo(QString &output, QString &input) override;

    std::uint64_t AudioPacketsReceived() const override;
    std::uint64_t AudioPacketsSent() const override;

    class Impl;

private:
    std::shared_ptr<Impl> d;
};

} // namespace platform
