// Where the user finds received files: the folder chosen in the settings, or
// the default one (made when missing) while none is chosen.
#pragma once

#include <QString>

// For windows that show the folder or start a file dialog there; the
// settings keep an empty value for "the default folder".
QString ReceivedFilesFolder();
