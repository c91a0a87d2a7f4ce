// The desktop keyring (Secret Service through QtKeychain) that keeps the login
// and proxy passwords out of the settings document. Calls are synchronous and
// bounded; they run on the user-interface thread. Tests install a double.
#pragma once

#include <QString>

#include <memory>

class CKeyring
{
public:
    virtual ~CKeyring() = default;

    // Whether secrets can be kept here at all; asked once per save or load.
    virtual bool IsAvailable() = 0;
    // FALSE when there is no such entry or the keyring failed.
    virtual bool Read(const QString &key, QString &value) = 0;
    virtual bool Write(const QString &key, const QString &value) = 0;
    // TRUE when the entry is gone afterwards (also when it never existed).
    virtual bool Remove(const QString &key) = 0;

    static CKeyring &Instance();
    // Replaces the keyring in use; null goes back to the desktop keyring.
    static void SetInstance(std::unique_ptr<CKeyring> keyring);
};

// The desktop keyring. Its entries live under one service name; with
// KESTRUN_HOME set (tests, demo) the name carries that folder, so such runs
// never see or change the user's own entries.
class CDesktopKeyring : public CKeyring
{
public:
    CDesktopKeyring();

    bool IsAvailable() override;
    bool Read(const QString &key, QString &value) override;
    bool Write(const QString &key, const QString &value) override;
    bool Remove(const QString &key) override;

    QString ServiceName() const { return m_strService; }

private:
    enum class Probe { Unknown, Available, Missing };

    QString m_strService;
    Probe m_probe = Probe::Unknown;
};
