#include "contacts/ListTalkBox.h"
#include "core/TalkItem.h"

#include "contacts/TalkListPainter.h"
#include "core/ChatWindowHost.h"
#include "core/MainData.h"
#include "core/PhotoFiles.h"
#include "core/RoomRegistry.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace COM_CONTROL {

namespace {

// Member photos a room shows at most.
// Digits a signed 64-bit value always holds; longer texts take the slow path.
constexpr qsizetype kFastDigits = 18;

// LASTTIME as a signed 64-bit number, not a number counting as 0. Read on
// every comparison of the orderings, so plain decimal text skips the
// general conversion.
qint64 LastTime(const CListTalkBoxItem *item)
{
    const QString &text = item->m_strLastTime;
    const bool negative = text.startsWith(u'-');
    const qsizetype first = negative ? 1 : 0;
    if (text.size() - first > kFastDigits || text.size() == first)
        return text.toLongLong();
    qint64 value = 0;
    for (qsizetype i = first; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            return text.toLongLong(); // signs, spaces, junk: the general rules
        value = value * 10 + (c - u'0');
    }
    return negative ? -value : value;
}

bool ArrivalOrder()
{
    return CMainData::Exists() && g_MainData.m_Setting.m_bFirstTalkListSort == 1;
}

} // namespace

CListTalkBox::CListTalkBox(QWidget *parent) : QAbstractScrollArea(parent)
{
    setObjectName(QStringLiteral("talklist"));
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    if (CMainData::Exists())
        g_MainData.PhotoFetcher().AddListener(this);
    // The rows paint the generic picture until a photo file is decoded.
    connect(&CPhotoFiles::Instance(), &CPhotoFiles::Decoded, this, [this] { viewport()->update(); });
}

CListTalkBox::~CListTalkBox()
{
    if (CMainData::Exists()) {
        if (g_MainData.m_pPhotoFetcher)
            g_MainData.m_pPhotoFetcher->RemoveListener(this);
        if (g_MainData.m_pTalkList == this)
            g_MainData.m_pTalkList = nullptr;
    }
    // The records are the registry's: a window still referring to its room
    // keeps reading the record, the others leave it.
    CRoomRegistry &rooms = CRoomRegistry::Instance();
    for (ITEM *item : std::as_const(m_setHeld))
        rooms.ReleaseRow(item);
}

void CListTalkBox::OnUserPhotoChanged(const QString &userKey)
{
    CTalkListPainter::ForgetPhoto(g_MainData.GetUserPhotoCachePath(userKey));
    const QString &ownKey = g_MainData.m_MyInfo.m_strKey;
    for (ITEM *item : std::as_const(m_arrItem)) {
        if (item->m_bLiveChat == 1 || !item->m_RoomInfo.HasMember(userKey))
            continue;
        // The room's photos as its reader chose them: registered members
        // other than the own user, in member order.
        item->m_arrPhoto.clear();
        for (const QString &key : std::as_const(item->m_RoomInfo.m_arrUsers)) {
            if (item->m_arrPhoto.size() >= kMaxRoomPhotos)
                break;
            if (key != ownKey && g_MainData.FindUserItem(key))
                item->m_arrPhoto.append(g_MainData.GetUserPhotoPath(key));
        }
    }
    viewport()->update();
}

// --- finders

CListTalkBox::ITEM *CListTalkBox::FindItem(const QString &roomKey) const
{
    const auto it = m_mapKey.constFind(roomKey);
    if (it == m_mapKey.constEnd() || it->isEmpty())
        return nullptr;
    if (it->size() == 1)
        return it->front();
    for (ITEM *item : m_arrItem) { // shared keys: the first in order
        if (item->m_strRoomKey == roomKey)
            return item;
    }
    return nullptr;
}

CListTalkBox::ITEM *CListTalkBox::FindOneToOneRoom(const QString &userKey) const
{
    for (ITEM *item : m_arrItem) {
        const ROOMINFO &room = item->m_RoomInfo;
        if (room.m_strType != u"G" && room.m_arrUsers.size() == 1 && room.m_arrUsers.front() == userKey)
            return item;
    }
    return nullptr;
}

QString CListTalkBox::FindRoomByMembers(const QStringList &userKeys) const
{
    if (userKeys.isEmpty())
        return {};
    for (const ITEM *item : m_arrItem) {
        const ROOMINFO &room = item->m_RoomInfo;
        if (room.m_arrUsers.size() != userKeys.size())
            continue;
        const bool all = std::all_of(userKeys.begin(), userKeys.end(),
                                     [&room](const QString &key) { return room.HasMember(key) != FALSE; });
        if (all)
            return item->m_strRoomKey;
    }
    return {};
}

int CListTalkBox::HasUnread() const
{
    return std::any_of(m_arrItem.begin(), m_arrItem.end(), [](const ITEM *item) { return item->m_bRead == 0; }) ? 1 : 0;
}

// Positions count over the rooms, not over the lines: while a filter hides
// rooms the two differ, and a position taken from the lines would misplace
// the room among the records.
int CListTalkBox::FindUnreadPosition(ITEM *item) const
{
    const int n = GetRecordCount();
    for (int i = 0; i < n; ++i) {
        const ITEM *entry = m_arrItem.at(i);
        if (LastTime(item) > LastTime(entry) || entry->m_bRead != 0)
            return i;
    }
    return n;
}

int CListTalkBox::FindReadPosition(ITEM *item)
{
    const int n = GetRecordCount();
    for (int i = 0; i < n; ++i) {
        const ITEM *entry = m_arrItem.at(i);
        if (entry->m_bRead != 0 && LastTime(item) > LastTime(entry))
            return i;
    }
    return n;
}

int CListTalkBox::FirstReadIndex() const
{
    const int n = GetRecordCount();
    for (int i = 0; i < n; ++i) {
        if (m_arrItem.at(i)->m_bRead == 1)
            return i;
    }
    return n;
}

// --- adding and taking out

bool CListTalkBox::PassesFilter(const ITEM *item) const
{
    return m_strFilter.isEmpty() || item->m_strTitle.toLower().contains(m_strFilter);
}

bool CListTalkBox::Adopt(ITEM *item)
{
    if (m_setHeld.contains(item)) {
        item->m_pList = this;
        return true;
    }
    // Only a record of the registry gets a row: it stays the registry's.
    CRoomRegistry &rooms = CRoomRegistry::Instance();
    if (!rooms.Contains(item))
        return false;
    item->m_pList = this;
    rooms.HoldRow(item);
    m_setHeld.insert(item);
    return true;
}

void CListTalkBox::IndexAdd(ITEM *item)
{
    m_mapKey[item->m_strRoomKey].append(item);
}

void CListTalkBox::IndexRemove(ITEM *item)
{
    auto it = m_mapKey.find(item->m_strRoomKey);
    if (it == m_mapKey.end())
        return;
    it->removeOne(item);
    if (it->isEmpty())
        m_mapKey.erase(it);
}

void CListTalkBox::PlaceAt(ITEM *item, int index, bool withLine)
{
    if (!Adopt(item))
        return;
    m_arrItem.insert(std::clamp(index, 0, GetRecordCount()), item);
    IndexAdd(item);
    if (withLine)
        m_setLined.insert(item);
    Changed();
}

CListTalkBox::ITEM *CListTalkBox::TakeAt(int index)
{
    ITEM *item = m_arrItem.takeAt(index);
    IndexRemove(item);
    m_setLined.remove(item);
    if (m_pSelected == item)
        m_pSelected = nullptr;
    item->m_pChatDlg = nullptr;
    // The registry keeps the record while a window refers to the room.
    if (m_setHeld.remove(item))
        CRoomRegistry::Instance().ReleaseRow(item);
    Changed();
    return item;
}

int CListTalkBox::AddItem(ITEM *item)
{
    if (!item || FindItem(item->m_strRoomKey) || !CRoomRegistry::Instance().Contains(item))
        return 0;
    PlaceAt(item, GetRecordCount(), PassesFilter(item));
    return 1;
}

void CListTalkBox::AppendItem(ITEM *item)
{
    if (item)
        PlaceAt(item, GetRecordCount(), false);
}

void CListTalkBox::InsertItem(ITEM *item, int index)
{
    if (!item)
        return;
    PlaceAt(item, ArrivalOrder() ? GetRecordCount() : index, PassesFilter(item));
}

int CListTalkBox::RemoveItem(const QString &roomKey)
{
    if (ITEM *item = FindItem(roomKey))
        TakeAt(int(m_arrItem.indexOf(item)));
    return 1;
}

int CListTalkBox::DetachItem(const QString &roomKey)
{
    // The line goes with the room: a line may show only a listed room.
    return RemoveItem(roomKey);
}

// --- ordering

void CListTalkBox::MoveToTop(ITEM *item)
{
    const int index = int(m_arrItem.indexOf(item));
    if (index <= 0)
        return;
    m_arrItem.removeAt(index);
    m_arrItem.insert(item->m_bRead != 1 ? 0 : FirstReadIndex(), item);
    Changed();
}

void CListTalkBox::Rebuild(int readOrder)
{
    m_arrSort = m_arrItem;
    std::stable_sort(m_arrSort.begin(), m_arrSort.end(),
                     [](const ITEM *a, const ITEM *b) { return LastTime(a) > LastTime(b); });
    if (readOrder == 0)
        std::stable_partition(m_arrSort.begin(), m_arrSort.end(), [](const ITEM *item) { return item->m_bRead == 0; });
    m_arrItem.clear();
    m_mapKey.clear();
    m_setLined.clear();
    for (ITEM *item : std::as_const(m_arrSort))
        AddItem(item); // a key met before is dropped (its row hold stays until the list goes)
    if (m_pSelected && !m_setLined.contains(m_pSelected))
        m_pSelected = nullptr;
    m_arrSort.clear();
    Changed();
}

void CListTalkBox::SetFilter(const QString &text)
{
    m_strFilter = text.toLower();
    m_setLined.clear();
    for (const ITEM *item : std::as_const(m_arrItem)) {
        if (PassesFilter(item) || item->m_strAlias.contains(m_strFilter))
            m_setLined.insert(item);
    }
    if (m_pSelected && !m_setLined.contains(m_pSelected))
        m_pSelected = nullptr;
    Changed();
}

// --- lines

void CListTalkBox::Changed()
{
    // Readers change thousands of rooms in a row: the scroll range follows
    // once, after them (or at the next paint, whichever comes first).
    m_bLinesDirty = true;
    if (!m_bRangePending) {
        m_bRangePending = true;
        QMetaObject::invokeMethod(
            this, [this]() { UpdateScrollRange(); }, Qt::QueuedConnection);
    }
    viewport()->update();
}

const QVector<CListTalkBox::ITEM *> &CListTalkBox::Lines() const
{
    if (m_bLinesDirty) {
        m_arrLine.clear();
        for (ITEM *item : m_arrItem) {
            if (m_setLined.contains(item))
                m_arrLine.append(item);
        }
        m_bLinesDirty = false;
    }
    return m_arrLine;
}

CListTalkBox::ITEM *CListTalkBox::GetRecord(int index) const
{
    return index >= 0 && index < GetRecordCount() ? m_arrItem.at(index) : nullptr;
}

int CListTalkBox::GetCount() const
{
    return int(Lines().size());
}

CListTalkBox::ITEM *CListTalkBox::GetItemDataPtr(int line) const
{
    const QVector<ITEM *> &lines = Lines();
    return line >= 0 && line < lines.size() ? lines.at(line) : nullptr;
}

int CListTalkBox::GetCurSel() const
{
    return m_pSelected ? int(Lines().indexOf(m_pSelected)) : -1;
}

void CListTalkBox::SetCurSel(int line)
{
    m_pSelected = GetItemDataPtr(line);
    viewport()->update();
}

int CListTalkBox::GetTopIndex() const
{
    return verticalScrollBar()->value();
}

int CListTalkBox::ItemFromPoint(const QPoint &point) const
{
    if (point.y() < 0)
        return -1;
    const int line = GetTopIndex() + point.y() / kRowHeight;
    return line < GetCount() ? line : -1;
}

void CListTalkBox::UpdateScrollRange()
{
    m_bRangePending = false;
    const int visible = std::max(1, viewport()->height() / kRowHeight);
    verticalScrollBar()->setRange(0, std::max(0, GetCount() - visible));
    verticalScrollBar()->setPageStep(visible);
    verticalScrollBar()->setSingleStep(1);
}

// --- window

void CListTalkBox::OpenSelectedRoom()
{
    ITEM *item = GetItemDataPtr(GetCurSel());
    if (!item || !CMainData::Exists())
        return;
    const QString roomKey = item->m_strRoomKey;
    IChatWindow *window =
        g_MainData.GetChatDlg(roomKey, kChatShowInFront, kChatCreateIfMissing, item->m_bLiveChat, kChatPlaceBesideMain);
    if (!window)
        return;
    window->ShowWindow(SW_SHOW);
    window->ShowWindow(SW_RESTORE);
    emit roomOpened(roomKey);
}

void CListTalkBox::paintEvent(QPaintEvent *)
{
    // Every visible row into one buffer, then one copy to the screen.
    if (m_bRangePending)
        UpdateScrollRange();
    const QSize size = viewport()->size();
    QImage buffer(size, QImage::Format_ARGB32_Premultiplied);
    buffer.fill(Qt::white);
    {
        QPainter dc(&buffer);
        const QVector<ITEM *> &lines = Lines();
        int sum = 0;
        for (int line = GetTopIndex(); line < lines.size(); ++line) {
            const QRect row(0, sum, size.width(), kRowHeight);
            CTalkListPainter::DrawRow(dc, row, lines.at(line), lines.at(line) == m_pSelected);
            sum += kRowHeight;
            if (sum > size.height())
                break;
        }
    }
    QPainter screen(viewport());
    screen.drawImage(0, 0, buffer);
}

void CListTalkBox::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollRange();
}

void CListTalkBox::mousePressEvent(QMouseEvent *event)
{
    const int line = ItemFromPoint(event->position().toPoint());
    if (line >= 0)
        SetCurSel(line);
    viewport()->update();
}

void CListTalkBox::mouseDoubleClickEvent(QMouseEvent *event)
{
    const int line = ItemFromPoint(event->position().toPoint());
    if (line < 0)
        return;
    SetCurSel(line);
    OpenSelectedRoom();
}

void CListTalkBox::scrollContentsBy(int, int)
{
    viewport()->update();
}

} // namespace COM_CONTROL
