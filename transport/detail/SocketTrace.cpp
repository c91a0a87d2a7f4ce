/*
 * Forwards the sockets' trace lines and log entries to the application, and hands a copy to a sink
 * if one is set. Each sink has its own mutex, and an atomic flag mirrors whether it is set, so
 * callers can ask without locking whether a text is worth building.
 */
#include "transport/detail/SocketTrace.h"

#include "core/Base64.h"
#include "core/DebugTrace.h"
#include "core/MainData.h"
#include "core/ServerInfo.h"

#include <atomic>

#include <mutex>

namespace COM_SOCKET::detail {

namespace {

// Built on first use, so a sink can be set even during static initialisation.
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

std::mutex &FileLogSinkLock()
{
    static std::mutex lock;
    return lock;
}

std::function<void(const QString &)> &FileLogSink()
{
    static std::function<void(const QString &)> sink;
    return sink;
}

std::atomic<bool> g_bFileLogSink{false};
std::atomic<bool> g_bTraceSink{false};

} // namespace

bool IsSocketFileLogOn()
{
    return g_ServerInfo.m_bSaveLog || g_bFileLogSink.load(std::memory_order_relaxed);
}

bool IsSocketTraceOn()
{
    return IsDebugTraceEnabled() || g_bTraceSink.load(std::memory_order_relaxed);
}

void SocketTrace(const QString &text)
{
    DebugTrace(text);
    if (!g_bTraceSink.load(std::memory_order_relaxed))
        return;
    // The sink runs under this lock and must not trace or replace the sink itself. It is tested
    // again because it may have been cleared since the flag was read.
    std::lock_guard<std::mutex> guard(SinkLock());
    if (Sink())
        Sink()(text);
}

void SocketFileLog(const QString &text)
{
    if (CMainData::Exists())
        g_MainData.WriteLog(text);
    std::lock_guard<std::mutex> guard(FileLogSinkLock());
    if (FileLogSink())
        FileLogSink()(text);
}

void SetSocketFileLogSink(std::function<void(const QString &)> sink)
{
    std::lock_guard<std::mutex> guard(FileLogSinkLock());
    FileLogSink() = std::move(sink);
    // Updated under the lock, so flag and sink change together for other setters.
    g_bFileLogSink = static_cast<bool>(FileLogSink());
}

void SetSocketTraceSink(std::function<void(const QString &)> sink)
{
    std::lock_guard<std::mutex> guard(SinkLock());
    Sink() = std::move(sink);
    g_bTraceSink = static_cast<bool>(Sink());
}

QByteArray Base64Encode(const QByteArray &data)
{
    QByteArray out;
    CBase64Coding().Encode(data, out);
    return out;
}

} // namespace COM_SOCKET::detail
