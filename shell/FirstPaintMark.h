// A time stamp of the login window's first paint, for the start benchmark:
// written to standard output only when the environment asks for it, so that a
// program started normally shows and writes nothing different.
#pragma once

namespace DLG_UI {

// The variable that asks for the mark; any non-empty value.
inline constexpr char kFirstPaintMarkVariable[] = "KESTRUN_FIRST_PAINT_MARK";

// Watches for the login window's first paint when the variable is set; after
// that paint "first paint <ns>" goes to standard output, ns read from the
// monotonic clock (the same clock in every process of the machine).
void InstallFirstPaintMark();

} // namespace DLG_UI
