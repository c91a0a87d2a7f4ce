#include "chat/FileTrancProgress.h"

namespace COM_CONTROL {

namespace {

// The percentage as bar units (1/10000 of the file).
constexpr double kPercentToPos = 100.0;

} // namespace

CImageProgress::~CImageProgress() = default;

void CImageProgress::StartTransfer(int) {}

void CImageProgress::OnReceive(int, int) {}

CFileTrancProgress::CFileTrancProgress() = default;

CFileTrancProgress::~CFileTrancProgress() = default;

void CFileTrancProgress::Stop()
{
    m_bEnded = 1;
}

int CFileTrancProgress::GetPos() const
{
    return int(m_dPercent * kPercentToPos);
}

} // namespace COM_CONTROL
