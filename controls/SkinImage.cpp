#include "controls/SkinImage.h"

#include "core/ResourcePath.h"

#include <QFileInfo>
#include <QImageReader>
#include <QPaintEngine>
#include <QPixmapCache>

namespace COM_CONTROL {

namespace {

// Density of the twin files the art pipeline writes beside each picture.
constexpr int kHighDensityRatio = 2;
constexpr char kHighDensitySuffix[] = "@2x";

QString HighDensityTwin(const QString &path)
{
    const QFileInfo info(path);
    const QString suffix = info.suffix();
    const QString stem = suffix.isEmpty() ? path : path.left(path.size() - suffix.size() - 1);
    return stem + QLatin1String(kHighDensitySuffix) + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
}

bool WantsHighDensity(qreal devicePixelRatio)
{
    return devicePixelRatio > 1.0;
}

QString CategoryPath(int category, const QString &fileName)
{
    static const CGetResourcePath paths;
    return paths.GetImagePath(category, fileName);
}

// The program's own skin files are written by the art pipeline in the format
// their suffix names, so the reader takes that format and does not probe the
// others: probing loads every image plugin (and libjpeg, Qt's SVG library)
// into the process on the first picture, which only pictures from elsewhere
// need. A file without a suffix is still probed.
QImage ReadSkinFile(const QString &file)
{
    const QByteArray format = QFileInfo(file).suffix().toLower().toLatin1();
    QImageReader reader(file, format);
    if (!format.isEmpty())
        reader.setAutoDetectImageFormat(false);
    return reader.read();
}

} // namespace

QString SkinImageFileFor(const QString &path, qreal devicePixelRatio)
{
    if (path.isEmpty() || !WantsHighDensity(devicePixelRatio))
        return path;
    const QString twin = HighDensityTwin(path);
    return QFileInfo(twin).isFile() ? twin : path;
}

QImage LoadSkinImage(const QString &path, qreal devicePixelRatio)
{
    if (path.isEmpty())
        return {};
    const QString file = SkinImageFileFor(path, devicePixelRatio);
    QImage image = ReadSkinFile(file);
    if (image.isNull())
        return {};
    image.setDevicePixelRatio(file == path ? 1 : kHighDensityRatio);
    return image;
}

QPixmap LoadSkinPixmap(const QString &path, qreal devicePixelRatio)
{
    if (path.isEmpty())
        return {};
    const QString key =
        path + QLatin1Char('|') + (WantsHighDensity(devicePixelRatio) ? QLatin1Char('2') : QLatin1Char('1'));
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    const QImage image = LoadSkinImage(path, devicePixelRatio);
    if (image.isNull())
        return {};
    pixmap = QPixmap::fromImage(image);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

qreal PaintDeviceRatio(const QPainter &painter)
{
    const QPaintEngine *engine = painter.paintEngine();
    const QPaintDevice *device = engine && engine->paintDevice() ? engine->paintDevice() : painter.device();
    return device ? device->devicePixelRatioF() : 1.0;
}

QPixmap LoadSkinPixmap(int category, const QString &fileName, qreal devicePixelRatio)
{
    return LoadSkinPixmap(CategoryPath(category, fileName), devicePixelRatio);
}

QImage LoadSkinImage(int category, const QString &fileName, qreal devicePixelRatio)
{
    return LoadSkinImage(CategoryPath(category, fileName), devicePixelRatio);
}

} // namespace COM_CONTROL
