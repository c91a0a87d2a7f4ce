// The desktop keyring (Secret Service or KWallet through QtKeychain) that keeps
// the login and proxy passwords out of the settings document. Its calls may
// wait for a daemon, so they run in order on one worker thread and their
// results are posted back; tests install a double.
#pragma once

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QObject;

class CKeyring
{
public:
    virtual ~CKeyring() = default;

    // The calls below may wait (a daemon that starts, or asks the user to
    // unlock): Post runs them on the keyring's worker thread.
    // Whether secrets can be kept here at all; asked once per save or load.
    virtual bool IsAvailable() = 0;
    // FALSE when there is no such entry or the keyring failed.
    virtual bool Read(const QString &key, QString &value) = 0;
    virtual bool Write(const QString &key, const QString &value) = 0;
    // TRUE when the entry is gone afterwards (also when it never existed).
    virtual bool Remove(const QString &key) = 0;
    // TRUE when the calls answer without waiting (a keyring kept in memory,
    // or one known to be missing): Post then runs them in place.
    virtual bool AnswersAtOnce() const { return false; }

    // Runs work with the keyring in use, after all work posted before it, on
    // the keyring's worker thread, then done on the context's thread. When
    // the keyring answers at once, both run before Post returns. done is
    // dropped when the context is gone first.
    static void Post(QObject *context, std::function<void(CKeyring &)> work, std::function<void()> done);

    static CKeyring &Instance();
    // Replaces the keyring in use; null goes back to the desktop keyring.
    // Work already posted keeps the keyring it was posted for.
    static void SetInstance(std::unique_ptr<CKeyring> keyring);
};

// The desktop keyring. Its entries live under one service name; with
// KESTRUN_HOME set (tests, demo) the name carries that folder, so such runs
// never see or change the user's own entries. A keyring that does not answer
// within a bound counts as none.
class CDesktopKeyring : public CKeyring
{
public:
    CDesktopKeyring();

    bool IsAvailable() override;
    bool Read(const QString &key, QString &value) override;
    bool Write(const QString &key, const QString &value) override;
    bool Remove(const QString &key) override;
    bool AnswersAtOnce() const override { return m_probe.load() == Probe::Missing; }

    QString ServiceName() const { return m_strService; }

private:
    enum class Probe { Unknown, Available, Missing };

    QString m_strService;
    // Written on the worker thread, read by AnswersAtOnce on the caller's.
    std::atomic<Probe> m_probe{Probe::Unknown};
};
