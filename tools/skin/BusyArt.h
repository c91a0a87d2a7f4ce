// The busy animation (the program's GIF 174): a row of dots with a light
// travelling along it, built into the controls library as a Qt resource.
#pragma once

#include <QString>

namespace skin {

// Writes the animation as a GIF file; false (with a message on stderr) when
// it cannot be written.
bool WriteBusyAnimation(const QString &path);

} // namespace skin
