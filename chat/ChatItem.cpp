#include "chat/ChatItem.h"

#include "controls/FileTrancProgress.h"
#include "core/DebugTrace.h"
#include "core/StringUtil.h"

#include <atomic>
#include <exception>

namespace COM_CONTROL {

namespace {

// Font sizes a message may carry: smaller ones are raised to the minimum, and
// anything above the maximum (a negative size too, read unsigned) drops to the
// fallback one point below it.
constexpr unsigned kMinFontSize = 8;
constexpr unsigned kMaxFontSize = 29;
constexpr unsigned kOversizeFontSize = 28;

std::atomic<quint64> g_nNextSerial{1};

} // namespace

int ChatFontSize(int points)
{
    unsigned size = unsigned(points);
    if (size < kMinFontSize)
        size = kMinFontSize;
    if (size > kMaxFontSize)
        size = kOversizeFontSize;
    return int(size);
}

FILEINFO::FILEINFO() = default;

FILEINFO::~FILEINFO()
{
    EndTransfer();
}

void FILEINFO::EndTransfer()
{
    if (!mTransfer)
        return;
    try {
        mTransfer->Stop();
    } catch (const std::exception &e) {
        DebugTrace(QStringLiteral("[TRY] FILEINFO::~FILEINFO %1").arg(QString::fromLocal8Bit(e.what())));
    } catch (...) {
        DebugTrace(QStringLiteral("[TRY] FILEINFO::~FILEINFO"));
    }
    delete mTransfer;
    mTransfer = nullptr;
}

void CUnreadMap::SetAt(const QString &key, TreeCtrlItem *node)
{
    for (Entry &entry : m_entries) {
        if (entry.first == key) {
            entry.second = node;
            return;
        }
    }
    m_entries.append({key, node});
}

BOOL CUnreadMap::Lookup(const QString &key, TreeCtrlItem *&node) const
{
    for (const Entry &entry : m_entries) {
        if (entry.first == key) {
            node = entry.second;
            return TRUE;
        }
    }
    return FALSE;
}

BOOL CUnreadMap::RemoveKey(const QString &key)
{
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].first == key) {
            m_entries.removeAt(i);
            return TRUE;
        }
    }
    return FALSE;
}

CHATITEM::CHATITEM() : mFontFace(QStringLiteral(u"굴림체")), m_nSerial(g_nNextSerial++)
{}

CHATITEM::~CHATITEM()
{
    // The transfer's worker reads this item and its file part: it ends while both are whole.
    if (mFileInfo)
        mFileInfo->EndTransfer();
    mFileInfo.reset();
    mLinkPreview.reset();
}

} // namespace COM_CONTROL
