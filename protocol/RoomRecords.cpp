// The room records the talk list has given up, kept until no chat window
// holds them any more.
#include "protocol/RoomRecords.h"

#include "core/MainData.h"
#include "core/TalkItem.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

std::vector<std::unique_ptr<CListTalkBoxItem>> &RetiredRecords()
{
    static std::vector<std::unique_ptr<CListTalkBoxItem>> records;
    return records;
}

bool IsHeldByWindow(const CListTalkBoxItem *item)
{
    // Without the application data there are no windows to ask, so a sweep then frees every kept
    // record.
    if (!CMainData::Exists())
        return false;
    for (IChatWindow *window : std::as_const(g_MainData.m_arrChatDlgs)) {
        if (window->GetRoomItem() == item)
            return true;
    }
    return false;
}

} // namespace

void RemoveRoomRecord(ITalkList *list, const QString &roomKey)
{
    if (!list)
        return;
    // The pointer is fetched before RemoveItem, after which the key may no longer find it.
    CListTalkBoxItem *item = list->FindItem(roomKey);
    list->RemoveItem(roomKey);
    RetireRoomRecord(item);
}

void RetireRoomRecord(CListTalkBoxItem *item)
{
    auto &records = RetiredRecords();
    // A second unique_ptr to the same record would delete it twice.
    const bool bKept =
        std::any_of(records.begin(), records.end(),
                    [item](const std::unique_ptr<CListTalkBoxItem> &kept) { return kept.get() == item; });
    if (item && !bKept)
        records.emplace_back(item);
    // Runs for a null or repeated item too; a record no listed window holds is freed right here,
    // so callers must not use the pointer afterwards.
    SweepRoomRecords();
}

void ReclaimRoomRecord(CListTalkBoxItem *item)
{
    auto &records = RetiredRecords();
    const auto kept =
        std::find_if(records.begin(), records.end(),
                     [item](const std::unique_ptr<CListTalkBoxItem> &record) { return record.get() == item; });
    if (kept == records.end())
        return;
    // Erasing alone would delete the record the list is taking back, so ownership is let go first.
    static_cast<void>(kept->release());
    records.erase(kept);
}

void SweepRoomRecords()
{
    auto &records = RetiredRecords();
    std::erase_if(records, [](const std::unique_ptr<CListTalkBoxItem> &item) { return !IsHeldByWindow(item.get()); });
}

int GetRetiredRoomRecordCount()
{
    return int(RetiredRecords().size());
}
