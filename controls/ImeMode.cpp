/*
 * Leaves the widget's input method alone: the call does nothing.
 */
#include "controls/ImeMode.h"

void SetImeNativeMode(QWidget *)
{}
