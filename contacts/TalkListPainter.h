// Paints one row of the talk list: background, the circular avatar of up to
// four member photos, the unread mark, title or alias, last message, time
// and the alarm-off or file-transfer icon. Pictures come from caches only.
#pragma once

#include "core/TalkItem.h"

#include <QImage>
#include <QPainter>
#include <QRect>

namespace COM_CONTROL {

class CTalkListPainter
{
public:
    // Skin picture category of the talk list's pictures.
    static constexpr int kSkinCategory = 9;

    // Paints the record into the row rectangle (left, top, right, bottom of
    // the line); the record gets the own photo when it has none.
    static void DrawRow(QPainter &dc, const QRect &row, CListTalkBoxItem *item, bool selected);

    // The avatar cells of n photos inside the 30 x 30 square.
    static QVector<QRect> AvatarCells(int photos);

    // The own user's photo file (the default picture while none is cached).
    static QString OwnPhotoPath();

    // A photo file's picture. The generic picture is kept until ForgetPhoto;
    // a user's photo is decoded off this thread (CPhotoFiles), null until
    // it is there.
    static const QImage &Photo(const QString &path);
    static void ForgetPhoto(const QString &path);
};

} // namespace COM_CONTROL
