#include "BusyArt.h"

#include "GifWriter.h"
#include "SkinPalette.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>

#include <cstdio>

namespace skin {

namespace {

constexpr QSize kSize(141, 39); // the animation's logical screen
constexpr int kDots = 5;
constexpr qreal kDotSpacing = 18;
constexpr qreal kRestRadius = 4;    // a dot at rest
constexpr qreal kNearRadius = 4.75; // beside the lit dot
constexpr qreal kLitRadius = 5.5;   // the lit dot
constexpr QRgb kRestDot = kPressWash;
constexpr QRgb kNearDot = 0xFF86B3DE;
constexpr int kFrameDelay = 12; // hundredths of a second per frame
// The light runs to the end of the row and back.
constexpr int kLitSequence[] = {0, 1, 2, 3, 4, 3, 2, 1};

QImage DrawFrame(int lit)
{
    QImage frame(kSize, QImage::Format_RGB32);
    frame.fill(Qt::white);
    QPainter dc(&frame);
    dc.setRenderHint(QPainter::Antialiasing);
    dc.setPen(Qt::NoPen);
    const qreal firstX = kSize.width() / 2.0 - kDotSpacing * (kDots - 1) / 2;
    const qreal y = kSize.height() / 2.0;
    for (int i = 0; i < kDots; ++i) {
        const int distance = std::abs(i - lit);
        const qreal radius = distance == 0 ? kLitRadius : distance == 1 ? kNearRadius : kRestRadius;
        dc.setBrush(Colour(distance == 0 ? kAccent : distance == 1 ? kNearDot : kRestDot));
        dc.drawEllipse(QPointF(firstX + i * kDotSpacing, y), radius, radius);
    }
    return frame;
}

} // namespace

bool WriteBusyAnimation(const QString &path)
{
    QList<QImage> frames;
    for (const int lit : kLitSequence)
        frames.push_back(DrawFrame(lit));
    const QByteArray gif = EncodeAnimatedGif(frames, kFrameDelay);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (gif.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(gif) != gif.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

} // namespace skin
