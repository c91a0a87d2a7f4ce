// The transcript's bound on the items it holds: rows far from the view leave
// memory from either end and come back from the server by number.
#include "chat/ChatViewModel.h"

#include "controls/FileTrancProgress.h"
#include "core/StringUtil.h"

#include <algorithm>

namespace COM_CONTROL {

namespace {

bool TransferRuns(const CHATITEM *item)
{
    const CFileTrancProgress *transfer = item->mFileInfo ? item->mFileInfo->mTransfer : nullptr;
    if (!transfer)
        return false;
    const int pos = transfer->GetPos();
    return pos != 0 && pos != CFileTrancProgress::PROGRESS_COMPLETE && transfer->m_bEnded == 0;
}

} // namespace

bool CChatViewModel::KeptInMemory(const CHATITEM *item) const
{
    // The server gives back the rows it numbered, and its pages bring the
    // date lines and the members' lines around them again; anything else
    // (an own message not stored yet or failed, an offer) exists only here.
    const int kind = item->mKind;
    if (kind != CHATKIND_DATE_LINE && kind != CHATKIND_SYSTEM && item->mNumber.value_or(0) <= 0)
        return true;
    return IsWaiting(item) || TransferRuns(item);
}

bool CChatViewModel::HasSelection() const
{
    return mSelection.mSelectMode == SELECTMODE_DRAG || !mSelection.mSelectedText.isEmpty();
}

void CChatViewModel::ShownRange(int &first, int &last) const
{
    const int pos = GetPaintPos();
    first = std::clamp(FirstVisibleItem(pos, nullptr), 0, GetItemCount() - 1);
    const int bottom = pos + ClientHeight();
    last = first;
    while (last + 1 < GetItemCount() && GetmItemHight(last + 1) < bottom)
        ++last;
}

CChatViewModel::CTrimmed CChatViewModel::TrimToBound(bool newestMayLeave)
{
    CTrimmed trimmed;
    const int count = GetItemCount();
    if (count <= MAX_ITEMS)
        return trimmed;
    int excess = count - (MAX_ITEMS - TRIM_STEP);
    int first = 0;
    int last = 0;
    ShownRange(first, last);
    // The oldest items go first, up to the rows around the view, the
    // selection or the first item only this window has.
    int oldest = std::max(first - TRIM_KEEP_NEAR, 0);
    if (HasSelection())
        oldest = std::min(oldest, mSelection.UpperItem());
    int fromTop = 0;
    while (fromTop < std::min(excess, oldest) && !KeptInMemory(m_items[size_t(fromTop)].item))
        ++fromTop;
    excess -= fromTop;
    // A reader far up: the newest items beyond the rows below the view go.
    int newest = newestMayLeave ? std::min(last + 1 + TRIM_KEEP_NEAR, count) : count;
    if (HasSelection())
        newest = std::max(newest, mSelection.LowerItem() + 1);
    int fromBottom = 0;
    while (fromBottom < std::min(excess, count - newest) && !KeptInMemory(m_items[size_t(count - 1 - fromBottom)].item))
        ++fromBottom;
    if (fromTop == 0 && fromBottom == 0)
        return trimmed;

    const bool atEnd = AtEnd();
    int above = 0;
    for (int i = 0; i < fromTop; ++i)
        above += m_items[size_t(i)].height;
    trimmed.newest = TakeEnd(fromBottom, false);
    trimmed.oldest = TakeEnd(fromTop, true);
    if (fromBottom > 0)
        m_bNewerLeft = true;
    if (fromTop > 0) {
        mSelection.mAnchorItem = std::max(mSelection.mAnchorItem - fromTop, 0);
        mSelection.mEndItem = std::max(mSelection.mEndItem - fromTop, 0);
    }
    SettleTrim(atEnd && fromBottom == 0, above);
    return trimmed;
}

std::vector<std::unique_ptr<CHATITEM>> CChatViewModel::TakeEnd(int count, bool oldest)
{
    std::vector<std::unique_ptr<CHATITEM>> taken;
    taken.reserve(size_t(count));
    for (int n = 0; n < count; ++n) {
        const size_t index = oldest ? 0 : m_items.size() - 1;
        CHATITEM *item = m_items[index].item;
        if (item->mPage >= 0)
            mPages[size_t(item->mPage)].count -= 1;
        taken.push_back(Forget(item));
        m_items.erase(index);
    }
    if (!oldest)
        std::reverse(taken.begin(), taken.end());
    return taken;
}

void CChatViewModel::SettleTrim(bool atEnd, int above)
{
    // Pages emptied at the top go: the next older page takes the index after
    // the last page that holds items.
    while (!mPages.empty() && mPages.back().count == 0)
        mPages.pop_back();
    RecomputeTops();
    m_nEstimateCursor = -1;
    mRelayout = 1;
    const int total = GetTotalHeight();
    const int client = ClientHeight();
    const int pos = m_scroll.nPos;
    // The range as a removal leaves it; the view stays on what it showed.
    WriteScrollInfo(total < client ? client : total + 1, m_scroll.nPage, m_scroll.bVisible);
    SetScrollPos(atEnd ? total : pos - above);
    Invalidate(TRUE);
}

void CChatViewModel::CheckNewerWanted()
{
    if (m_bNewerLeft && AtEnd() && m_pHost)
        m_pHost->OnNewerWanted();
}

} // namespace COM_CONTROL
