/*
 * Writes masked, time-stamped lines to standard error and keeps the latest rejections for reading
 * back. One mutex guards the list, the verbose flag and the output, so lines from several threads
 * do not mix. The public functions take it and then call Write, which relies on it being held.
 */
#include "peer/PeerLog.h"

#include <QDateTime>
#include <QMutex>
#include <QRegularExpression>

#include <cstdio>

namespace {

// Kept rejections; older ones go when the list is full.
constexpr int kMaxRejects = 1000;

QMutex s_lock;
QStringList s_rejects;
bool s_verbose = false;

// Call with s_lock held. The mutex is not recursive, so neither this nor anything it calls may
// lock it again, Info included.
void Write(const QString &line)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz"));
    const QByteArray bytes = (QStringLiteral("[peer %1] ").arg(stamp) + line + u'\n').toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

} // namespace

namespace PeerLog {

void Info(const QString &text)
{
    QMutexLocker lock(&s_lock);
    Write(MaskSecrets(text));
}

void Reject(const QString &where, const QString &why)
{
    QMutexLocker lock(&s_lock);
    const QString line = where + QStringLiteral(": ") + MaskSecrets(why);
    // The kept line has neither the time stamp nor the [REJECT] mark.
    Write(QStringLiteral("[REJECT] ") + line);
    // Making room before the append keeps the list at kMaxRejects or fewer.
    if (s_rejects.size() >= kMaxRejects)
        s_rejects.removeFirst();
    s_rejects.append(line);
}

QStringList Rejects()
{
    QMutexLocker lock(&s_lock);
    return s_rejects;
}

void ClearRejects()
{
    QMutexLocker lock(&s_lock);
    s_rejects.clear();
}

void SetVerbose(bool verbose)
{
    QMutexLocker lock(&s_lock);
    s_verbose = verbose;
}

void Document(const QString &direction, const QString &session, const QString &text)
{
    QMutexLocker lock(&s_lock);
    if (!s_verbose)
        return;
    QString flat = MaskSecrets(text);
    flat.replace(QLatin1String("\r\n"), QLatin1String(" "));
    // The three texts go in with one arg call, so a %2 inside a document stays as it is.
    Write(QStringLiteral("[%1] %2 %3").arg(direction, session, flat));
}

// Takes no lock, so it can run while the callers hold theirs. PASS="abc" becomes PASS="***"; the
// word boundary keeps PASS from matching inside MYSIPPASS, which is therefore listed by itself.
QString MaskSecrets(const QString &text)
{
    // The login password, the web auto-login key, the card answer, the unlock
    // value and the SIP password; user and department keys stay readable.
    static const QRegularExpression secret(QStringLiteral("\\b(PASS|AUTOLOGINKEY|CARD|VALUE|MYSIPPASS)=\"[^\"]*\""));
    QString masked = text;
    masked.replace(secret, QStringLiteral("\\1=\"***\""));
    return masked;
}

} // namespace PeerLog
