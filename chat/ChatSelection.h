// The text selection of a transcript: where the drag began and ended, which
// items and characters it covers, and the text it yields for copying.
#pragma once

#include <QPoint>
#include <QString>

namespace COM_CONTROL {

class CHATITEM;

// Selection modes (mSelectMode).
inline constexpr int SELECTMODE_NONE = 100; // no button went down in the view yet
inline constexpr int SELECTMODE_DOWN = 0;
inline constexpr int SELECTMODE_DRAG = 1;
inline constexpr int SELECTMODE_RELEASED = 2;

struct CChatSelection
{
    // A left press: forgets the last selection and its text.
    void Restart();

    // The end item lies above the anchor item (compared unsigned).
    bool EndIsUpper() const { return unsigned(mEndItem) < unsigned(mAnchorItem); }
    int UpperItem() const { return EndIsUpper() ? mEndItem : mAnchorItem; }
    int LowerItem() const { return EndIsUpper() ? mAnchorItem : mEndItem; }

    // First and last selected character (inclusive, held inside the text) of
    // item `index` whose text has `length` characters; false when the item
    // lies outside the selection or has no characters.
    bool RangeOf(int index, int length, int &from, int &to) const;

    // Whole-text selections: one item (double click), everything (Ctrl+A).
    void SelectItem(int index, int length);
    void SelectAll(int firstLength, int lastIndex, int lastLength);

    QPoint mSStart;          // where the left button went down, client coordinates
    QPoint mSEnd;            // the latest pointer position while dragging, or at release
    QString mSelectedText;   // what copying puts on the clipboard
    QString mSelectionBuild; // the selected text while it is being built
    int mSelectMode = SELECTMODE_NONE;
    int mDragPos = 0;     // scroll position of the last drag movement
    int mAnchorChar = -1; // character under mSStart, once found during a drag
    int mAnchorSet = 0;
    int mAnchorItem = 0;
    int mAnchorFrom = 0;
    int mAnchorTo = 0;
    int mEndSet = 0;
    int mEndItem = 0;
    int mEndFrom = 0;
    int mEndTo = 0;
};

} // namespace COM_CONTROL
