// A small GIF89a writer for the art Qt cannot save: equally sized frames
// sharing one colour table, LZW-compressed, looping for ever.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>

namespace skin {

// The animation as GIF bytes: every frame shown for delay hundredths of a
// second and left in place for the next; empty when the frames differ in
// size or use more than 256 colours together.
QByteArray EncodeAnimatedGif(const QList<QImage> &frames, int delay);

} // namespace skin
