/*
 * Walks the MIME types Qt's image writers offer and picks the first format listed for an exact
 * match.
 */
#include "controls/ImageEncoder.h"

#include <QImageWriter>

namespace COM_CONTROL {

BOOL GetImageEncoderClsid(const QString &mimeType, QByteArray *format)
{
    const QByteArray wanted = mimeType.toUtf8();
    for (const QByteArray &offered : QImageWriter::supportedMimeTypes()) {
        if (offered != wanted)
            continue;
        const QList<QByteArray> formats = QImageWriter::imageFormatsForMimeType(offered);
        if (formats.isEmpty())
            continue;
        // A null format pointer merely asks whether a writer exists.
        if (format)
            *format = formats.front();
        return TRUE;
    }
    return FALSE;
}

} // namespace COM_CONTROL
