#include "core/AcceptedCerts.h"

#include "platform/Registry.h"

namespace {

// Hex digits in a SHA-1 fingerprint.
constexpr int kSha1HexDigits = 40;
// Between the fingerprints of one server in the stored value.
constexpr QChar kListSeparator = u',';

QString ServerValueName(const QString &server)
{
    return server.trimmed().toLower();
}

} // namespace

QString CAcceptedCerts::Normalise(const QString &sha1)
{
    QString hex = sha1.trimmed().toUpper();
    hex.remove(QLatin1Char(':'));
    if (hex.size() != kSha1HexDigits)
        return {};
    for (const QChar c : hex) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F')))
            return {};
    }
    return hex;
}

QStringList CAcceptedCerts::Get(const QString &server)
{
    platform::CRegKey key;
    QString stored;
    if (server.trimmed().isEmpty() || !key.Open(platform::RegRoot::CurrentUser, QLatin1String(kRegistryKey)) ||
        !key.QueryString(ServerValueName(server), stored))
        return {};
    QStringList list;
    for (const QString &item : stored.split(kListSeparator, Qt::SkipEmptyParts)) {
        const QString sha1 = Normalise(item);
        if (!sha1.isEmpty() && !list.contains(sha1))
            list << sha1;
    }
    return list;
}

BOOL CAcceptedCerts::IsAccepted(const QString &server, const QString &sha1)
{
    const QString wanted = Normalise(sha1);
    return !wanted.isEmpty() && Get(server).contains(wanted) ? TRUE : FALSE;
}

BOOL CAcceptedCerts::Accept(const QString &server, const QString &sha1)
{
    const QString fingerprint = Normalise(sha1);
    if (fingerprint.isEmpty() || server.trimmed().isEmpty())
        return FALSE;
    QStringList list = Get(server);
    list.removeAll(fingerprint);
    list.prepend(fingerprint);
    while (list.size() > kMaxPerServer)
        list.removeLast();
    platform::CRegKey key;
    if (!key.Create(platform::RegRoot::CurrentUser, QLatin1String(kRegistryKey)))
        return FALSE;
    return key.SetString(ServerValueName(server), list.join(kListSeparator));
}
