#include "transport/detail/SocketTrace.h"

#include <QDebug>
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

QByteArray Base64Encode(const QByteArray &data)
{
    return data.toBase64();
}

} // namespace COM_SOCKET::detail
