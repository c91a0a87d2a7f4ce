// One entry of a chat transcript (CQChatView::CHATITEM) with its optional
// file part (FILEINFO) and link preview (LINKPREVIEW). The chat window makes
// and fills an item, the transcript owns it from AddItem on. Items belong to
// the user-interface thread: they are created and changed only there.
// Whatever reaches an item later than now (a posted message, a queued call)
// names it by its ChatItemId and looks it up, never by its address.
#pragma once

#include "core/ChatMessage.h"
#include "platform/WinTypes.h"

#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>

#include <memory>
#include <utility>

class TreeCtrlItem;

namespace COM_CONTROL {

// Names one item for the life of the program; never reused, so a message that
// outlives its item finds none instead of another item at the same address.
// 0 names no item.
using ChatItemId = quint64;
static_assert(sizeof(ChatItemId) <= sizeof(WPARAM), "a posted message carries an item's id whole in its wParam");

class CFileTrancProgress;

// Font size of a message item from the size its message gives: below 8
// becomes 8, then above 29 becomes 28 (compared unsigned, so a negative size
// ends as 28 too).
int ChatFontSize(int points);

// The preview of a text that is a lone web address.
struct LINKPREVIEW
{
    QString strTitle;
    QString strImageUrl; // not empty: the item is drawn as a preview box
    QString strDescription;
    QString strUrl; // the address the preview was made for, as passed
    QImage pImage;  // null when there is none
};

// The file part of a file box (kinds 3 and 4).
struct FILEINFO
{
    FILEINFO();
    ~FILEINFO();
    FILEINFO(const FILEINFO &) = delete;
    FILEINFO &operator=(const FILEINFO &) = delete;

    // Stops a running transfer, waits for its worker and destroys it;
    // whatever the transfer throws on the way is swallowed.
    void EndTransfer();

    QString mFileName;
    QString mSize;   // bytes, decimal text
    QString mSender; // sender's user key
    QString mReceiver;
    QString mRoomKey;
    QString mFileKey; // 16 characters; pairs the two sides at the relay
    QString mPath;    // local path: the file sent, or where the received file is saved
    // 1: mPath names a file the user chose (an offer, a save-as) or that this
    // client's transfer wrote; only such a path is ever opened or read.
    int mOwnPath = 0;
    int mState = 0;
    int mOpenWhenDone = 0;
    int mCloudDisk = 0;
    int mIsImage = 0;                        // 1: a picture, drawn large from mThumbnail
    QImage mThumbnail;                       // null when there is none
    CFileTrancProgress *mTransfer = nullptr; // owned; holds a pointer back to the item
};

// The members who have not read an item yet: a few (key, node) pairs, so it
// stays small for the many items that have none.
class CUnreadMap
{
public:
    using Entry = std::pair<QString, TreeCtrlItem *>;

    int GetCount() const { return int(m_entries.size()); }
    bool IsEmpty() const { return m_entries.isEmpty(); }
    // Adds the key, or points it at the node when it is there already.
    void SetAt(const QString &key, TreeCtrlItem *node);
    BOOL Lookup(const QString &key, TreeCtrlItem *&node) const;
    BOOL RemoveKey(const QString &key);
    void RemoveAll() { m_entries.clear(); }
    const QList<Entry> &Entries() const { return m_entries; }

private:
    QList<Entry> m_entries; // the nodes belong to the application data
};

class CHATITEM
{
public:
    CHATITEM();
    // Destroys the file part (which stops its transfer), then the preview,
    // then the rest; the unread nodes are left alone.
    ~CHATITEM();
    CHATITEM(const CHATITEM &) = delete;
    CHATITEM &operator=(const CHATITEM &) = delete;

    // Forgets the view's measurement: call it after changing mText or the
    // font of an item the view holds, then MeasureItem or Relayout.
    void ResetLayout()
    {
        m_bMeasured = false;
        if (m_pLayoutResets)
            ++*m_pLayoutResets;
    }

    // The fields the view lays out with come first, side by side, so that
    // measuring an item touches one small block of it (a relayout of many
    // items reads the view's own copies).
    int mKind = 1;
    int mTopGap = 18;
    int mPage = -1; // -1 live region, else the history page
    int mTop = 0;   // offset inside the live region or the item's history page
    int mCut = 0;
    int m_nHeight = 0;                         // the view's: height the layout uses for the item
    int m_nMeasuredWidth = 0;                  // the view's: layout width mTextRect was measured for
    bool m_bMeasured = false;                  // the view's: mTextRect holds a measurement of mText
    bool m_bWrapped = false;                   // the view's: a line was broken for lack of room
    bool m_bEstimated = false;                 // the view's: m_nHeight is an estimate until measured
    int *m_pLayoutResets = nullptr;            // the view's: counts ResetLayout while the view holds the item
    QRectF mTextRect;                          // measured text, or the fixed box of the kind
    std::unique_ptr<FILEINFO> mFileInfo;       // kinds 3 and 4
    std::unique_ptr<LINKPREVIEW> mLinkPreview; // a lone web address

    QString mPhotoPath;
    QString mFontFace;          // "굴림체" after construction
    int mFontSize = 10;         // points
    BYTE mColor[3] = {0, 0, 0}; // red, green, blue
    QString mName;              // sender's display name; an offer's prompt
    QString mUserKey;           // sender's user key
    QString mText;              // what is shown: at most 500 characters and "..."
    QString mFullText;          // the whole text, only when mText was cut
    QString mTimeText;
    qint64 mTime = 0;      // milliseconds since 1970
    ChatNumber mNumber{0}; // server's number, 0 after construction; none for an own text not stored yet
    int mClientKey = 0;    // own message: the number after "WINDOW_"
    CUnreadMap mUnreadMap;
    int mReadByMe = 0;
    int mAnswerPending = 1;
    int mSendState = 0;             // own text: 0 waiting, 1 delivered, 2 failed
    bool mLocal = false;            // a line this window wrote itself: no server gives it back
    const ChatItemId m_nSerial = 0; // unique for the life of the program

    ChatItemId Id() const { return m_nSerial; }
};

} // namespace COM_CONTROL
