// The presence list of a keep-alive answer: read into entries on a worker
// thread, applied to the registries and windows on the user-interface thread.
// A newer answer supersedes one still being read.
#pragma once

#include "core/NodeRegistry.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <memory>

using CPresenceEntry = CUserPresence;

// Reads "key:status:devices|" items up to the limit COUNT gives (10000 when
// empty). False for a malformed list: COUNT not a number, an item without
// ":", fewer items than COUNT, or text after the last "|". A key equal to
// the previous list's key at the same place shares that key's text (previous
// must not be out).
bool ParsePresenceList(QStringView status, const QString &count, QList<CPresenceEntry> &out,
                       const QList<CPresenceEntry> *previous = nullptr);

// Sets every user offline, then applies the entries and recounts the tree.
// order, when given, holds the entries' nodes a worker looked up.
void ApplyPresenceList(const QList<CPresenceEntry> &entries, CPresenceOrder *order = nullptr);

class CPresenceApplier : public QObject
{
public:
    static CPresenceApplier &Instance();

    // Reads the list on a worker and applies it later on this object's
    // (the user-interface) thread, unless a newer list came meanwhile. A
    // malformed list changes nobody's presence.
    void Start(const QString &status, const QString &count) { Start(status, status, count); }
    // The same for a list that lies in text (the received document, kept
    // while the worker reads it): a large list is not copied out first.
    void Start(const QString &text, QStringView status, const QString &count);
    // Lists started and not yet applied or dropped.
    int GetPending() const { return m_nPending.load(); }

private:
    CPresenceApplier();
    ~CPresenceApplier() override;
    void OnParsed(quint64 generation, bool bValid, const QList<CPresenceEntry> &entries,
                  const std::shared_ptr<CPresenceOrder> &order);
    void ReleaseOnWorker(CPresenceOrder &order);

    std::atomic<quint64> m_nGeneration{0};
    std::atomic<int> m_nPending{0};
    // The last list the worker read; only the worker's tasks use it.
    QList<CPresenceEntry> m_lastEntries;
    // The one before it, kept for its room; only the worker's tasks use it.
    QList<CPresenceEntry> m_spareEntries;
    // One worker reads every list, kept between answers.
    QThreadPool m_worker;
};
