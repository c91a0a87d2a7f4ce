#include "core/TurnBatch.h"

#include <QCoreApplication>
#include <QThread>

#include <utility>
#include <vector>

namespace {

struct CDeferred
{
    const void *owner = nullptr;
    std::function<void()> work;
};

int g_nDepth = 0;
std::vector<CDeferred> g_deferred;
// A run at the next turn of the event loop is posted once per batch.
bool g_bRunPosted = false;

bool OnUiThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

CTurnBatch::CTurnBatch()
{
    Q_ASSERT(OnUiThread());
    ++g_nDepth;
}

CTurnBatch::~CTurnBatch()
{
    if (--g_nDepth == 0)
        RunDeferred();
}

bool CTurnBatch::IsOpen()
{
    return g_nDepth > 0;
}

bool CTurnBatch::Defer(const void *owner, std::function<void()> work)
{
    if (g_nDepth == 0 || !OnUiThread())
        return false;
    for (const CDeferred &waiting : g_deferred) {
        if (waiting.owner == owner)
            return true;
    }
    g_deferred.push_back({owner, std::move(work)});
    if (!g_bRunPosted) {
        g_bRunPosted = true;
        // Runs only when an event loop turns while the batch is still open:
        // otherwise the batch's end has run everything already.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [] {
                g_bRunPosted = false;
                RunDeferred();
            },
            Qt::QueuedConnection);
    }
    return true;
}

void CTurnBatch::Forget(const void *owner)
{
    std::erase_if(g_deferred, [owner](const CDeferred &waiting) { return waiting.owner == owner; });
}

void CTurnBatch::RunDeferred()
{
    // The work may defer again (a batch opened inside it) or forget owners
    // (a window closed by it): each piece is taken out before it runs.
    while (!g_deferred.empty()) {
        CDeferred next = std::move(g_deferred.front());
        g_deferred.erase(g_deferred.begin());
        next.work();
    }
}
