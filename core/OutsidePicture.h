// The one gate every picture from outside is decoded through (a colleague's
// file-offer thumbnail, a memo's picture, a linked page's image, a user's
// photo, a shared capture). It reads PNG, JPEG, GIF and BMP only, told by
// their first bytes and handed to the image reader by name with its own
// probing off, so that no other image plug-in (a vector or packed format, one
// that follows a reference to another file) ever sees the bytes; it checks
// the size the header tells before any pixel is made; it reads a picture
// larger than it is shown smaller, keeping only that; and its asynchronous
// calls decode on the gate's worker, never on the user-interface thread.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <functional>

class QIODevice;
class QObject;

enum class EPictureFormat { None, Png, Jpeg, Gif, Bmp };

// Why the gate gave no picture.
enum class EPictureRefusal {
    None,        // decoded
    NotAPicture, // none of the formats the gate reads
    TooLarge,    // more pixels, bytes or decoding memory than the limits allow
    Unreadable,  // its decoder made nothing of it
};

// The most pixels a picture's header may tell: a phone's 50-megapixel photo
// passes, a header of 60,000 x 60,000 does not.
inline constexpr qint64 kMaxOutsidePicturePixels = 8192LL * 8192;
// The most memory one decode may take before its picture is made smaller:
// an 8000 x 2000 picture at four bytes a pixel.
inline constexpr qint64 kMaxPictureDecodeBytes = 64LL * 1024 * 1024;
// The most bytes of a picture's file.
inline constexpr qint64 kMaxOutsidePictureBytes = 16LL * 1024 * 1024;

// What the header of a picture tells, read without decoding it.
struct CPictureHeader
{
    EPictureFormat format = EPictureFormat::None;
    // What the decoder makes of the first picture: a GIF's screen, grown to
    // its first frame where that reaches past it.
    QSize size;
    // Memory the decoder takes for the picture at that size, beyond the
    // picture itself (a progressive JPEG keeps every coefficient).
    qint64 extraBytes = 0;
    // Bytes of a decoded pixel at most: eight for a PNG of 16 bits a channel.
    int bytesPerPixel = 4;
    // Read row by row into the smaller picture, never whole (a PNG of up to
    // 8 bits a channel, not interlaced).
    bool scaledByRows = false;
};

struct CPictureLimits
{
    // The largest the picture is shown at: a larger one is read smaller, in
    // its proportions. Empty: read at its own size.
    QSize box;
    qint64 maxPixels = kMaxOutsidePicturePixels;
    qint64 maxDecodeBytes = kMaxPictureDecodeBytes;
    qint64 maxBytes = kMaxOutsidePictureBytes;
};

// The format the first bytes tell, of those the gate reads.
EPictureFormat PictureFormatOf(const QByteArray &head);

// The header of the picture the device holds from its start (reads only the
// header; a JPEG's segments are skipped, not read). format None when it is
// none the gate reads or the header is broken.
CPictureHeader ReadPictureHeader(QIODevice &device);

// The size such a picture is decoded to within the limits, or an invalid size
// when the gate refuses it (and why, when asked).
QSize PlannedPictureSize(const CPictureHeader &header, const CPictureLimits &limits, EPictureRefusal *why = nullptr);

// The size a picture of that size takes within the box: the same when it
// fits, else scaled down in its proportions, each side at least a pixel.
QSize FittedPictureSize(const QSize &size, const QSize &box);

// Decodes on the calling thread: for code that already runs on a worker.
QImage DecodeOutsidePicture(const QByteArray &bytes, const CPictureLimits &limits, EPictureRefusal *why = nullptr);
// The same from a regular file, read no further than the decoder needs; the
// caller has judged the path.
QImage DecodeOutsidePictureFile(const QString &path, const CPictureLimits &limits, EPictureRefusal *why = nullptr);

// Runs on the thread of its context (the user-interface thread) with what
// the gate made of the picture.
using PictureDecoded = std::function<void(const QImage &picture, EPictureRefusal why)>;
// Decode on the gate's worker, one picture at a time, so that the memory of
// decodes under way stays that of one; done runs on the context's thread,
// and not at all when the context has gone by then. Calls come from the
// user-interface thread.
void DecodeOutsidePictureLater(const QByteArray &bytes, const CPictureLimits &limits, QObject *context,
                               PictureDecoded done);
void DecodeOutsidePictureFileLater(const QString &path, const CPictureLimits &limits, QObject *context,
                                   PictureDecoded done);
// Decodes asked for whose answer has not yet been delivered or dropped.
int OutsidePicturesPending();
