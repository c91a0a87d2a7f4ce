#include "platform/SessionIdleTime.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace platform {

namespace {

// A service that has not answered within this is taken as absent (while
// probing) or as having no fresh answer.
constexpr int kCallTimeoutMs = 3000;
// An answer older than this says nothing of the user now: the idle check
// then changes nothing rather than count a silent service's time as idleness.
constexpr qint64 kAnswerMaxAgeMs = 10000;

struct CIdleService
{
    const char *service;
    const char *path;
    const char *interface;
    const char *method;
};

// Tried in this order; the first that answers is kept. Both give
// milliseconds: GNOME's as a 64-bit count, the screen saver's (KDE's, though
// the interface's draft speaks of seconds) as a 32-bit one.
constexpr CIdleService kServices[] = {
    {"org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core", "org.gnome.Mutter.IdleMonitor",
     "GetIdletime"},
    {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
     "GetSessionIdleTime"},
};
constexpr int kServiceCount = int(std::size(kServices));

// A service that is there but slow is asked again; one that is not there (or
// lacks the method) makes way for the next.
bool IsSlow(const QDBusMessage &reply)
{
    const QString error = reply.errorName();
    return error == QDBusError::errorString(QDBusError::NoReply)
           || error == QDBusError::errorString(QDBusError::Timeout);
}

} // namespace

CSessionIdleTime::CSessionIdleTime(QObject *parent) : QObject(parent)
{
    m_clock.start();
    m_pLink = new CSessionBusLink(
        QStringLiteral("idle"), [this] { Ask(); }, this);
}

CSessionIdleTime::~CSessionIdleTime() = default;

QString CSessionIdleTime::ServiceName() const
{
    return m_nState == kAvailable ? QLatin1String(kServices[m_nCandidate].service) : QString();
}

bool CSessionIdleTime::LastAnswer(quint64 &idleMs, qint64 &answeredAtMs)
{
    Ask();
    if (!m_bAnswered || m_clock.elapsed() - m_nAnsweredAt > kAnswerMaxAgeMs)
        return false;
    idleMs = m_nIdleMs;
    answeredAtMs = m_nAnsweredAt;
    return true;
}

void CSessionIdleTime::Ask()
{
    if (m_bPending || m_nState == kUnavailable || !m_pLink->IsOpen())
        return;
    if (!m_pLink->IsConnected()) {
        SetState(kUnavailable);
        return;
    }
    const CIdleService &s = kServices[m_nCandidate];
    const QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(s.service), QLatin1String(s.path),
                                                             QLatin1String(s.interface), QLatin1String(s.method));
    m_bPending = true;
    auto *watcher = new QDBusPendingCallWatcher(m_pLink->Connection().asyncCall(call, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &CSessionIdleTime::OnReply);
}

void CSessionIdleTime::OnReply(QDBusPendingCallWatcher *watcher)
{
    watcher->deleteLater();
    m_bPending = false;
    const QDBusMessage reply = watcher->reply();
    bool ok = reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 1;
    const QVariant value = ok ? reply.arguments().constFirst() : QVariant();
    const int type = value.metaType().id();
    ok = ok && (type == QMetaType::ULongLong || type == QMetaType::UInt);
    if (ok) {
        m_nIdleMs = value.toULongLong();
        m_nAnsweredAt = m_clock.elapsed();
        m_bAnswered = true;
        SetState(kAvailable);
        return;
    }
    if (m_nState != kProbing || IsSlow(reply))
        return; // no answer this time: the next tick asks again
    if (++m_nCandidate < kServiceCount) {
        Ask();
        return;
    }
    m_nCandidate = 0;
    SetState(kUnavailable);
}

void CSessionIdleTime::SetState(State state)
{
    if (m_nState == state)
        return;
    m_nState = state;
    if (m_onState)
        m_onState(state);
}

} // namespace platform
