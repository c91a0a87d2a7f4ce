#include "protocol/PresenceApplier.h"

#include "core/MainData.h"
#include "core/StringUtil.h"
#include "protocol/ReceivedBounds.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

// Items a list may apply when it gives no COUNT.
constexpr int kDefaultLimit = 10000;
// The worker thread is never ended for idleness (-1): answers keep coming.
constexpr int kWorkerKept = -1;

constexpr QChar kItemEnd = u'|';
constexpr QChar kFieldEnd = u':';
// Distinct login type texts of one list kept for sharing; a list rarely uses more.
constexpr qsizetype kKeptDeviceTexts = 8;
// How often a read list looks again whether the trees, being filled a slice
// at a time, are whole.
constexpr int kTreesWaitMs = 5;

} // namespace

namespace {

// The few login type texts a list uses ("", "1", "1,4", ...), each kept once:
// an entry takes the kept text instead of a copy of its own.
class CDeviceTexts
{
public:
    QString Take(QStringView text)
    {
        for (const QString &kept : m_texts) {
            if (kept == text)
                return kept;
        }
        QString copy = text.toString();
        if (m_texts.size() < kKeptDeviceTexts)
            m_texts.append(copy);
        return copy;
    }

private:
    QList<QString> m_texts;
};

} // namespace

bool ParsePresenceList(QStringView status, const QString &count, QList<CPresenceEntry> &out,
                       const QList<CPresenceEntry> *previous)
{
    out.clear();
    int limit = kDefaultLimit;
    if (!count.isEmpty()) {
        bool bNumber = false;
        limit = count.toInt(&bNumber);
        if (!bNumber || limit < 0)
            return false;
        // No organisation has more users, whatever COUNT says.
        limit = std::min(limit, kcbounds::kMaxOrganisationUsers);
    }
    // An item takes at least its two separators.
    out.reserve(qMin<qsizetype>(limit, status.size() / 2));
    CDeviceTexts devices;
    qsizetype from = 0;
    while (out.size() < limit) {
        const qsizetype end = status.indexOf(kItemEnd, from);
        if (end < 0)
            break;
        const QStringView item = status.sliced(from, end - from);
        from = end + 1;
        const qsizetype first = item.indexOf(kFieldEnd);
        if (first < 0)
            return false;
        const QStringView rest = item.sliced(first + 1);
        const qsizetype second = rest.indexOf(kFieldEnd);
        const QStringView key = kcbounds::Bounded(item.first(first), kcbounds::kMaxKeyUnits);
        CPresenceEntry entry;
        // Answers list the users in the same order each time: the key the last
        // list had at this place is shared rather than copied, which also lets
        // the user-interface thread tell the order unchanged by pointers alone.
        const qsizetype at = out.size();
        if (previous && at < previous->size() && (*previous)[at].m_strKey == key)
            entry.m_strKey = (*previous)[at].m_strKey;
        else
            entry.m_strKey = key.toString();
        entry.m_nStatus =
            StrToInt(kcbounds::Bounded(second < 0 ? rest : rest.first(second), kcbounds::kMaxNumberUnits));
        entry.m_strDevices =
            devices.Take(kcbounds::Bounded(second < 0 ? rest : rest.sliced(second + 1), kcbounds::kMaxWordUnits));
        out.append(std::move(entry));
    }
    if (!count.isEmpty() && out.size() < limit)
        return false;
    // Only a list read to its limit may leave text unread.
    return out.size() >= limit || from == status.size();
}

void ApplyPresenceList(const QList<CPresenceEntry> &entries, CPresenceOrder *order)
{
    g_MainData.ApplyUserPresence(entries, order);
    IMainPanel *panel = g_MainData.m_pMainDlg;
    if (!panel)
        return;
    if (ITreeView *tree = panel->GetTree())
        tree->UpdateGroupCountAfterPresence(g_MainData.PresenceMoved());
}

CPresenceApplier &CPresenceApplier::Instance()
{
    // Parented to the application object, so it goes (waiting for its
    // workers) before the application data does.
    static CPresenceApplier *instance = [] {
        auto *applier = new CPresenceApplier;
        applier->setParent(QCoreApplication::instance());
        return applier;
    }();
    return *instance;
}

CPresenceApplier::CPresenceApplier()
{
    m_worker.setMaxThreadCount(1);
    m_worker.setExpiryTimeout(kWorkerKept);
}

CPresenceApplier::~CPresenceApplier()
{
    // Newer than anything running: nothing is applied any more.
    ++m_nGeneration;
    m_worker.waitForDone();
}

void CPresenceApplier::Start(const QString &text, QStringView status, const QString &count)
{
    Q_ASSERT(status.isEmpty()
             || (status.data() >= text.constData() && status.data() + status.size() <= text.constData() + text.size()));
    const quint64 generation = ++m_nGeneration;
    ++m_nPending;
    // When the list's users or the user map changed since the last list (the
    // first list after a sign-in, a reloaded organisation), the worker also
    // looks up the nodes of the new list: some 20,000 hash lookups that would
    // otherwise hold up the user-interface thread.
    std::shared_ptr<const CUserMapSnapshot> snapshot;
    if (QThread::currentThread() == thread() && CMainData::Exists())
        snapshot = g_MainData.UserMapSnapshot();
    // The copy of text shares its characters, so the view stays valid with it.
    m_worker.start([this, generation, text, status, count, snapshot]() mutable {
        // The list read two answers ago has been applied by now: its room
        // takes this one, so that a large list is not allocated anew each time.
        QList<CPresenceEntry> entries = std::move(m_spareEntries);
        std::shared_ptr<CPresenceOrder> order;
        bool bValid = false;
        if (generation == m_nGeneration.load()) {
            bValid = ParsePresenceList(status, count, entries, &m_lastEntries);
            if (bValid)
                m_spareEntries = std::exchange(m_lastEntries, entries);
            if (bValid && snapshot && NeedsPresenceLookup(*snapshot, entries)) {
                order = std::make_shared<CPresenceOrder>();
                ResolvePresenceOrder(*snapshot, entries, *order);
            }
        }
        // Let go of the map at once: while this copy lives, a change of the
        // map on the user-interface thread would copy it whole.
        snapshot.reset();
        QMetaObject::invokeMethod(
            this, [this, generation, bValid, entries, order] { OnParsed(generation, bValid, entries, order); },
            Qt::QueuedConnection);
    });
}

void CPresenceApplier::OnParsed(quint64 generation, bool bValid, const QList<CPresenceEntry> &entries,
                                const std::shared_ptr<CPresenceOrder> &order)
{
    if (generation != m_nGeneration.load() || !CMainData::Exists()) {
        --m_nPending;
        return;
    }
    // Applied to half-filled trees, the list would set the users not yet in
    // them offline and pass them by: it waits until the trees are whole.
    if (bValid && g_MainData.m_pMainDlg && g_MainData.m_pMainDlg->IsBuildingTrees()) {
        QTimer::singleShot(kTreesWaitMs, this,
                           [this, generation, entries, order] { OnParsed(generation, true, entries, order); });
        return;
    }
    --m_nPending;
    if (bValid)
        ApplyPresenceList(entries, order.get());
    if (order)
        ReleaseOnWorker(*order);
}

void CPresenceApplier::ReleaseOnWorker(CPresenceOrder &order)
{
    // The order the apply let go of (the one it held before this list's, or
    // this list's own when the kept one served) names every listed user:
    // some 20,000 key texts and node places that freeing here would walk all
    // over the heap while the window waits. The worker frees them instead.
    auto spent = std::make_shared<CPresenceOrder>(std::move(order));
    m_worker.start([spent] { CPresenceOrder freed = std::move(*spent); });
}
