/*
 * Holds the shared progress record of one transfer and copies it into the painter before a paint.
 * SetPos and SetPercent each store both the bar position and the percentage; these are separate
 * atomics, so a reader between the two stores may see one new and one old value. The message and
 * the box are strings, so they go through m_csBox instead. The start methods here return FALSE and
 * begin nothing, leaving the transfer itself to a derived class.
 */
#include "controls/FileTrancProgress.h"

#include <algorithm>
#include <cmath>

namespace COM_CONTROL {

namespace {

// The percentage as bar units (1/10000 of the file).
constexpr double kPercentToPos = 100.0;
constexpr double kWholeFile = CFileTrancProgress::kFullPercent;
// The system counts progress in whole kilobytes of this size.
constexpr quint64 kProgressUnit = 1000;

} // namespace

CImageProgress::~CImageProgress() = default;

void CImageProgress::StartTransfer(int)
{}

void CImageProgress::OnReceive(int, int)
{}

CFileTrancProgress::CFileTrancProgress() = default;

CFileTrancProgress::~CFileTrancProgress() = default;

void CFileTrancProgress::Stop()
{
    m_bEnded = 1;
}

int CFileTrancProgress::GetPos() const
{
    return m_nBarPos;
}

void CFileTrancProgress::SetPos(int pos)
{
    pos = std::clamp(pos, 0, PROGRESS_COMPLETE);
    m_nBarPos = pos;
    m_dPercent = pos / kPercentToPos;
}

void CFileTrancProgress::SetPercent(double percent)
{
    // Tested before the clamp, because a NaN compares false with both bounds, would pass through
    // it, and has no defined conversion to int.
    if (!std::isfinite(percent))
        percent = 0;
    percent = std::clamp(percent, 0.0, kWholeFile);
    m_dPercent = percent;
    // Truncates: 33.339 percent gives bar position 3333.
    m_nBarPos = int(percent * kPercentToPos);
}

double CFileTrancProgress::PercentOf(quint64 done, quint64 size)
{
    // Keeps a zero size out of the division below, and makes a finished file exactly 100 whatever
    // the rounding to kilobytes.
    if (size == 0 || done >= size)
        return kWholeFile;
    // Both counts are cut to whole units: 1,500 of 3,999 bytes is 1 of 3, so 33.33 percent and not
    // 37.5.
    const quint64 sizeUnits = size / kProgressUnit;
    const double percent = sizeUnits == 0 ? double(done) * kWholeFile / double(size)
                                          : double(done / kProgressUnit) * kWholeFile / double(sizeUnits);
    return std::clamp(percent, 0.0, kWholeFile);
}

QString CFileTrancProgress::GetCaption() const
{
    return QString::asprintf("%2.2f%%", double(m_dPercent));
}

void CFileTrancProgress::SyncPainter()
{
    // GetPos is virtual, so a derived class can supply the bar's position, while the caption comes
    // from m_dPercent.
    m_Painter.m_nPos = GetPos();
    m_Painter.m_strCaption = GetCaption();
    m_Painter.m_strMessage = GetMessage();
}

BOOL CFileTrancProgress::StartSend()
{
    return FALSE;
}

BOOL CFileTrancProgress::StartReceive()
{
    return FALSE;
}

void CFileTrancProgress::StopRetry()
{}

void CFileTrancProgress::SetState(int state, const QString &text)
{
    m_nState = state;
    if (state != STATE_ENDED && state != STATE_REFUSED)
        return;
    // The other states return above and leave the stop flag and the message untouched.
    m_bEnded = 1;
    std::lock_guard lock(m_csBox);
    m_strMessage = text;
}

void CFileTrancProgress::SetMessage(const QString &text)
{
    std::lock_guard lock(m_csBox);
    m_strMessage = text;
}

void CFileTrancProgress::Renew()
{
    m_nState = STATE_NORMAL;
    m_bEnded = 0;
    // SetMessage takes m_csBox itself; the mutex is not recursive, so it must not be held here.
    SetMessage(QString());
}

QString CFileTrancProgress::GetMessage() const
{
    std::lock_guard lock(m_csBox);
    return m_strMessage;
}

TRANSFERBOX CFileTrancProgress::GetBox() const
{
    std::lock_guard lock(m_csBox);
    return m_box;
}

void CFileTrancProgress::SetBox(const TRANSFERBOX &box)
{
    std::lock_guard lock(m_csBox);
    m_box = box;
}

} // namespace COM_CONTROL
