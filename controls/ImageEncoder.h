// Finds the image writer for a MIME type, for saving photos and chat images.
#pragma once

#include "platform/WinTypes.h"

#include <QByteArray>
#include <QString>

namespace COM_CONTROL {

// TRUE with the writer's format name in *format when a writer offers exactly
// this MIME type (the comparison is case-sensitive); FALSE when none does.
BOOL GetImageEncoderClsid(const QString &mimeType, QByteArray *format);

} // namespace COM_CONTROL
