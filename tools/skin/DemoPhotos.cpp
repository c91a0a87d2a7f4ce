/*
 * Paints one portrait for each entry of a fixed table and saves it as a JPEG in the given folder.
 * WriteDemoPhotos creates the folder first, then draws and saves the entries in table order. It
 * stops at the first failed save, leaving the files already written in place.
 */
#include "DemoPhotos.h"

#include <QDir>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace skin {

namespace {

// The photo page is asked for 100 x 100 pictures.
constexpr int kPhotoSize = 100;
constexpr int kJpegQuality = 90;
constexpr int kInitialsPixels = 22;

struct CDemoPhoto
{
    const char *key;
    const char *initials;
    QRgb ground;
    QRgb face;
};

// The users of peer/data/org.xml whose PHOTOTIME is not "0".
constexpr CDemoPhoto kPhotos[] = {
    {"u101", "AP", 0xFF3E7CB1, 0xFFF2D3B5},
    {"u201", "CJ", 0xFF5B9A68, 0xFFE8C39E},
    {"u301", "EY", 0xFFB5654B, 0xFFF5DEC8},
};

QImage DrawPhoto(const CDemoPhoto &photo)
{
    QImage image(kPhotoSize, kPhotoSize, QImage::Format_RGB32);
    image.fill(QColor::fromRgb(photo.ground));
    QPainter dc(&image);
    dc.setRenderHint(QPainter::Antialiasing);
    dc.setPen(Qt::NoPen);
    dc.setBrush(QColor::fromRgb(photo.face));
    dc.drawEllipse(QRectF(30, 16, 40, 44));
    // The shoulders reach y 114, past the picture's end at 100, so the border cuts off their lower
    // rounded corners.
    dc.drawRoundedRect(QRectF(16, 64, 68, 50), 26, 26);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(kInitialsPixels);
    font.setBold(true);
    dc.setFont(font);
    // The initials lie across the shoulders in a darker shade of the ground, so they stand out
    // from the face colour there.
    dc.setPen(QColor::fromRgb(photo.ground).darker(150));
    dc.drawText(QRect(0, 70, kPhotoSize, 30), Qt::AlignCenter, QString::fromLatin1(photo.initials));
    return image;
}

} // namespace

bool WriteDemoPhotos(const QString &folder)
{
    // An existing folder counts as success, so a repeated run writes into it again.
    if (!QDir().mkpath(folder))
        return false;
    for (const CDemoPhoto &photo : kPhotos) {
        const QString path = QDir(folder).filePath(QString::fromLatin1(photo.key) + QStringLiteral(".jpg"));
        if (!DrawPhoto(photo).save(path, "JPG", kJpegQuality))
            return false;
    }
    return true;
}

} // namespace skin
