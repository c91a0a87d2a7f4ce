/*
 * Collects picture descriptions during static initialisation and later renders each one to files
 * at both densities. Writing goes through the list in order of registration, creates the folder,
 * and renders and saves one image per density. Drawing functions are called only at that point, so
 * whatever they capture must still be valid then.
 */
#include "SkinArt.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>

#include <cstdio>

namespace skin {

namespace {

constexpr int kDensities[] = {1, 2};

// A local static is built on first use, so other source files can register from their own
// initialisers in whatever order those run.
std::vector<CSkinArt> &Catalogue()
{
    static std::vector<CSkinArt> list;
    return list;
}

bool IsBitmapFile(const QString &name)
{
    return name.endsWith(QLatin1String(".bmp"), Qt::CaseInsensitive);
}

} // namespace

bool AddSkinArt(CSkinArt art)
{
    Catalogue().push_back(std::move(art));
    return true;
}

const std::vector<CSkinArt> &SkinArtList()
{
    return Catalogue();
}

QString FileNameAt(const QString &name, int density)
{
    if (density == 1)
        return name;
    const QString suffix = QFileInfo(name).suffix();
    const QString stem = name.left(name.size() - suffix.size() - 1);
    return stem + QStringLiteral("@%1x.").arg(density) + suffix;
}

QImage RenderSkinArt(const CSkinArt &art, int density)
{
    QImage image(art.size * density, QImage::Format_ARGB32_Premultiplied);
    image.fill(IsBitmapFile(art.name) ? Qt::white : Qt::transparent);
    QPainter dc(&image);
    dc.setRenderHint(QPainter::Antialiasing);
    dc.scale(density, density);
    art.draw(dc);
    // Painting must end before the image is converted or returned.
    dc.end();
    return IsBitmapFile(art.name) ? image.convertToFormat(QImage::Format_RGB32) : image;
}

bool WriteSkinArt(const QString &imageDir)
{
    bool ok = true;
    for (const CSkinArt &art : SkinArtList()) {
        const QString folder = imageDir + QLatin1Char('/') + art.folder;
        QDir().mkpath(folder);
        for (const int density : kDensities) {
            const QString path = folder + QLatin1Char('/') + FileNameAt(art.name, density);
            const char *format = IsBitmapFile(art.name) ? "BMP" : "PNG";
            if (!RenderSkinArt(art, density).save(path, format)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
                // A failed file does not stop the run; the remaining pictures are still written
                // and the result stays false.
                ok = false;
            }
        }
    }
    return ok;
}

} // namespace skin
