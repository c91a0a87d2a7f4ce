/*
 * Splits a font description into face, size and colour, tolerating missing fields.
 */
#include "core/ChatMessage.h"

#include "core/StringUtil.h"

#include <QtGlobal>

namespace {
constexpr int kColourMax = 255; // colour components are single bytes
} // namespace

void ReadMessageFont(const QString &font, CHATMESSAGE &message)
{
    const QStringList fields = font.split(u'|');
    message.mFontFace = fields.value(0);
    message.mFontSize = StrToInt(fields.value(1));
    QString colour = fields.value(2);
    colour.remove(QLatin1String("RGB(")).remove(u')');
    const QStringList parts = colour.split(u',');
    // A missing part reads as empty text and becomes 0, so "RGB(300,20)" gives 255, 20, 0.
    for (int i = 0; i < 3; ++i)
        message.mColor[i] = BYTE(qBound(0, StrToInt(parts.value(i)), kColourMax));
}
