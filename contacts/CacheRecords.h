// The records of the main panel's two cache files read from their bytes,
// apart from the panel: the file is outside input, checked here field by
// field before the panel takes anything of it.
#pragma once

#include "core/TalkItem.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

namespace DLG_UI {

struct CCachedRoom
{
    std::unique_ptr<CListTalkBoxItem> item;
    QString members; // the member keys as saved, apart
};

struct CRoomListCache
{
    QString domain;
    QString userId;
    QString stamp;
    std::vector<CCachedRoom> rooms; // those read before any damage
    bool damaged = false;           // a room broke off
};

// False when the version is not `version` or the header is damaged.
bool ReadRoomListCache(const QByteArray &bytes, quint32 version, CRoomListCache &out);

struct CTreeCacheRecord
{
    quint32 version = 0;
    QString stamp;
    quint32 sort = 0;
    QString language;
    QString payload;
    QString domain;
    QString userId;
};

// False when the record is damaged.
bool ReadTreeCache(const QByteArray &bytes, CTreeCacheRecord &out);

} // namespace DLG_UI
