// The demo users' photos the local peer serves (peer/data/photos): a face
// on a coloured ground with the user's initials, as JPEG files.
#pragma once

#include <QString>

namespace skin {

// Writes <key>.jpg for each demo user with a photo into the folder.
bool WriteDemoPhotos(const QString &folder);

} // namespace skin
