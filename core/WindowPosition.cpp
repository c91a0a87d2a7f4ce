#include "core/WindowPosition.h"

#include "core/MainData.h"
#include "platform/Registry.h"

#include <algorithm>
#include <climits>

namespace {

// Where the position is kept in the application profile.
constexpr char kProfileSection[] = "KestrunChat";
constexpr char kProfileEntry[] = "MAINPOS";
// A saved window must reach this far onto the monitors across, and keep this
// much height below its top, to be restored.
constexpr qint64 kMinVisibleWidth = 200;
constexpr qint64 kMinVisibleHeight = 300;
constexpr int kPositionNumbers = 4;

// Reads up to four blank-separated decimal numbers as "%d %d %d %d" does: the
// reading stops at the first text that is no number; numbers not read stay 0.
// Values beyond the int range are clamped.
void ReadPosition(const QString &text, qint64 (&values)[kPositionNumbers])
{
    qsizetype pos = 0;
    for (qint64 &value : values) {
        while (pos < text.size() && text.at(pos).isSpace())
            ++pos;
        const bool bNegative = pos < text.size() && text.at(pos) == QLatin1Char('-');
        if (pos < text.size() && (text.at(pos) == QLatin1Char('-') || text.at(pos) == QLatin1Char('+')))
            ++pos;
        qint64 number = 0;
        bool bDigits = false;
        while (pos < text.size() && text.at(pos) >= QLatin1Char('0') && text.at(pos) <= QLatin1Char('9')) {
            number = std::min<qint64>(number * 10 + (text.at(pos).unicode() - '0'), qint64(INT_MAX) + 1);
            bDigits = true;
            ++pos;
        }
        if (!bDigits)
            return;
        value = std::clamp<qint64>(bNegative ? -number : number, INT_MIN, INT_MAX);
    }
}

} // namespace

BOOL MonitorEnumProc(int hMonitor, const QRect &rcMonitor, CMainData &data)
{
    data.m_arrMonitors.append(MONITORINFOEx::FromRect(hMonitor, rcMonitor));
    return TRUE;
}

void RestoreMainWindowPos(IPlacedWindow &window)
{
    // The union of the monitors always holds the point (0, 0).
    qint64 unionLeft = 0, unionTop = 0, unionRight = 0, unionBottom = 0;
    for (const MONITORINFOEx &monitor : std::as_const(g_MainData.m_arrMonitors)) {
        unionLeft = std::min<qint64>(unionLeft, monitor.m_nLeft);
        unionTop = std::min<qint64>(unionTop, monitor.m_nTop);
        unionRight = std::max<qint64>(unionRight, monitor.m_nRight);
        unionBottom = std::max<qint64>(unionBottom, monitor.m_nBottom);
    }
    const QString text =
        platform::GetProfileString(QString::fromLatin1(kProfileSection), QString::fromLatin1(kProfileEntry));
    if (text.isEmpty())
        return;
    qint64 values[kPositionNumbers] = {0, 0, 0, 0};
    ReadPosition(text, values);
    const qint64 left = values[0];
    qint64 top = values[1];
    const qint64 right = values[2];
    const qint64 bottom = values[3];
    if (unionLeft > right - kMinVisibleWidth || unionRight < left + kMinVisibleWidth)
        return;
    if (unionTop > top)
        top = 0;
    if (unionBottom < top + kMinVisibleHeight)
        return;
    const int width = int(std::min<qint64>(right - left, INT_MAX));
    const int height = int(std::clamp<qint64>(bottom - top, INT_MIN, INT_MAX));
    window.MoveWindow(QRect(int(left), int(top), width, height), TRUE);
}

void SaveMainWindowPos(const IPlacedWindow &window)
{
    const QRect rect = window.GetWindowRect();
    const QString text = QString::asprintf("%d %d %d %d", rect.left(), rect.top(), rect.left() + rect.width(),
                                           rect.top() + rect.height());
    platform::WriteProfileString(QString::fromLatin1(kProfileSection), QString::fromLatin1(kProfileEntry), text);
}
