#include "transport/detail/SocketTrace.h"

#include <QDebug>
#include <QRegularExpression>
#include <mutex>

namespace COM_SOCKET::detail {

namespace {

std::mutex &SinkLock()
{
    static std::mutex lock;
    return lock;
}

std::function<void(const QString &)> &Sink()
{
    static std::function<void(const QString &)> sink;
    return sink;
}

std::mutex &FileLogLock()
{
    static std::mutex lock;
    return lock;
}

std::function<void(const QString &)> &FileLogWriter()
{
    static std::function<void(const QString &)> writer;
    return writer;
}

// What a logged copy never shows, by element and attribute.
struct CSecretAttribute
{
    const char *element;
    const char *attribute;
};
constexpr CSecretAttribute kSecretAttributes[] = {
    {"LOGIN", "PASS"},     {"LOGIN", "AUTOLOGINKEY"}, {"LOGINAUTH", "CARD"},
    {"PASSWORD", "VALUE"}, {"LOGIN", "MYSIPPASS"},    {"WEBAUTOLOGIN", "KEY"},
};
// Shown in place of a secret value.
constexpr char kMaskedValue[] = "***";

bool IsSecret(QStringView element, QStringView attribute)
{
    for (const CSecretAttribute &secret : kSecretAttributes) {
        if (element == QLatin1String(secret.element) && attribute == QLatin1String(secret.attribute))
            return true;
    }
    return false;
}

// The attributes of one start tag with their secret values masked.
QString MaskTag(QStringView element, const QString &attributes)
{
    static const QRegularExpression attribute(QStringLiteral(R"(([A-Za-z_][\w.:-]*)\s*=\s*("[^"]*"|'[^']*'|"[^"]*$|'[^']*$))"));
    QString masked;
    qsizetype at = 0;
    for (auto it = attribute.globalMatch(attributes); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        if (!IsSecret(element, match.capturedView(1)))
            continue;
        masked += QStringView(attributes).mid(at, match.capturedStart(2) - at);
        masked += QLatin1Char('"') + QLatin1String(kMaskedValue) + QLatin1Char('"');
        at = match.capturedEnd(2);
    }
    masked += QStringView(attributes).mid(at);
    return masked;
}

} // namespace

void SocketTrace(const QString &text)
{
    QString line = text;
    line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    qDebug().noquote() << QStringLiteral("[MESS]") + line;
    std::lock_guard<std::mutex> guard(SinkLock());
    if (Sink())
        Sink()(text);
}

void SetSocketTraceSink(std::function<void(const QString &)> sink)
{
    std::lock_guard<std::mutex> guard(SinkLock());
    Sink() = std::move(sink);
}

void SocketFileLog(const QString &text)
{
    std::lock_guard<std::mutex> guard(FileLogLock());
    if (FileLogWriter())
        FileLogWriter()(text);
}

void SetSocketFileLogWriter(std::function<void(const QString &)> writer)
{
    std::lock_guard<std::mutex> guard(FileLogLock());
    FileLogWriter() = std::move(writer);
}

QString MaskSecrets(const QString &document)
{
    // A start tag runs to its ">" (documents escape it inside values) or, cut
    // short, to the end of the text.
    static const QRegularExpression tag(QStringLiteral(R"(<([A-Za-z_][\w.:-]*)([^>]*))"));
    QString masked;
    qsizetype at = 0;
    for (auto it = tag.globalMatch(document); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        masked += QStringView(document).mid(at, match.capturedStart(2) - at);
        masked += MaskTag(match.capturedView(1), match.captured(2));
        at = match.capturedEnd(2);
    }
    masked += QStringView(document).mid(at);
    return masked;
}

QByteArray Base64Encode(const QByteArray &data)
{
    return data.toBase64();
}

} // namespace COM_SOCKET::detail
