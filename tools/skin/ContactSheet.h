// One PNG that shows every skin picture found under an image folder, each at
// 1x and beside it its @2x twin, on a checkerboard that reveals transparency.
#pragma once

#include <QString>

namespace skin {

// Number of pictures placed, or -1 when the sheet cannot be written.
int WriteContactSheet(const QString &imageDir, const QString &sheetFile);

} // namespace skin
