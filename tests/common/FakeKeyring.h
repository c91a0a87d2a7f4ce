// A keyring in memory for tests: available or not, with a count of writes,
// and a switch that makes writes fail. It answers at once, in place.
#pragma once

#include "core/Keyring.h"

#include <QHash>
#include <QString>

namespace kctest {

class CFakeKeyring : public CKeyring
{
public:
    explicit CFakeKeyring(bool available = true) : m_bAvailable(available) {}

    bool IsAvailable() override { return m_bAvailable; }
    bool Read(const QString &key, QString &value) override
    {
        if (!m_bAvailable || !m_mapEntries.contains(key))
            return false;
        value = m_mapEntries.value(key);
        return true;
    }
    bool Write(const QString &key, const QString &value) override
    {
        if (!m_bAvailable || m_bFailWrites)
            return false;
        ++m_nWrites;
        m_mapEntries.insert(key, value);
        return true;
    }
    bool AnswersAtOnce() const override { return true; }
    bool Remove(const QString &key) override
    {
        if (!m_bAvailable)
            return false;
        m_mapEntries.remove(key);
        return true;
    }

    bool m_bAvailable;
    bool m_bFailWrites = false;
    int m_nWrites = 0;
    QHash<QString, QString> m_mapEntries;
};

} // namespace kctest
