/*
 * Turns the anchor and the end of a selection into a character range per item. Restart clears
 * both, SelectItem and SelectAll fill them for whole texts, and RangeOf reads them back for one
 * item at a time. RangeOf uses only mAnchorFrom and mEndTo as the character bounds.
 */
#include "chat/ChatSelection.h"

#include <algorithm>

namespace COM_CONTROL {

void CChatSelection::Restart()
{
    mSelectedText.clear();
    mSelectionBuild.clear();
    mSelectMode = SELECTMODE_DOWN;
    mAnchorChar = -1;
    mAnchorSet = mAnchorItem = mAnchorFrom = mAnchorTo = 0;
    mEndSet = mEndItem = mEndFrom = mEndTo = 0;
}

bool CChatSelection::RangeOf(int index, int length, int &from, int &to) const
{
    if (index < UpperItem() || index > LowerItem() || length <= 0)
        return false;
    const int last = length - 1;
    const bool isAnchor = index == mAnchorItem;
    const bool isEnd = index == mEndItem;
    if (isAnchor && isEnd) {
        // Within one item the drag may run backwards: anchor 7 and end 3 give 3 to 7.
        from = std::min(mAnchorFrom, mEndTo);
        to = std::max(mAnchorFrom, mEndTo);
    } else if (isEnd) {
        // Dragged upwards, the end item is covered from mEndTo to its last character and the
        // anchor item from 0 to mAnchorFrom.
        from = EndIsUpper() ? mEndTo : 0;
        to = EndIsUpper() ? last : mEndTo;
    } else if (isAnchor) {
        from = EndIsUpper() ? 0 : mAnchorFrom;
        to = EndIsUpper() ? mAnchorFrom : last;
    } else {
        from = 0;
        to = last;
    }
    from = std::clamp(from, 0, last);
    to = std::clamp(to, 0, last);
    return from <= to;
}

void CChatSelection::SelectItem(int index, int length)
{
    mAnchorItem = mEndItem = index;
    mAnchorFrom = 0;
    mAnchorTo = length;
    mEndFrom = 0;
    // Inclusive, so a text of 5 characters ends at 4; an empty one gives -1, but RangeOf refuses
    // length 0 first.
    mEndTo = length - 1;
}

void CChatSelection::SelectAll(int firstLength, int lastIndex, int lastLength)
{
    mAnchorItem = 0;
    mAnchorFrom = 0;
    mAnchorTo = firstLength;
    mEndItem = lastIndex;
    mEndFrom = 0;
    mEndTo = lastLength - 1;
}

} // namespace COM_CONTROL
