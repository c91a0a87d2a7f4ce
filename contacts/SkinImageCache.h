// Skin pictures for painting, loaded once per path and kept: the lists paint
// many rows per frame and the pictures do not change while the program runs.
#pragma once

#include <QImage>
#include <QString>

namespace COM_CONTROL {

class CSkinImageCache
{
public:
    // The picture of the category (see CGetResourcePath) and name; a null
    // image when the file is missing.
    static const QImage &Get(int category, const QString &fileName);
};

} // namespace COM_CONTROL
