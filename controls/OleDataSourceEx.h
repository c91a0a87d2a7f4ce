// The data of a drag out of the organisation tree: holds any format that is
// set on it, also ones it never offered, so a drop target or helper can
// attach its own data during the drag.
#pragma once

#include "platform/WinTypes.h"

#include <QMimeData>
#include <QStringList>

namespace COM_CONTROL {

// The program's private drag format "Kestrun_09CFE9D1_6D61_4cb6_9D0B_3BB3F643CA82",
// carried as a MIME type of our own; drag sources and drop targets share it.
inline constexpr char kPrivateDragFormat[] = "application/x-kestrun-Kestrun_09CFE9D1_6D61_4cb6_9D0B_3BB3F643CA82";

using HRESULT = std::int32_t;
inline constexpr HRESULT S_OK = 0;

class COleDataSourceEx : public QMimeData
{
    Q_OBJECT
public:
    COleDataSourceEx() = default;

    // Keeps a copy of the data under the format, replacing what the format
    // held; S_OK whether or not the format was offered before.
    HRESULT SetData(const QString &format, const QByteArray &data);
};

// A people drag carries the dragged users' keys under the private format, so
// that a drop acts on the people that were dragged and not on whatever is
// selected elsewhere.
void SetDraggedUserKeys(QMimeData &data, const QStringList &keys);
// The keys a people drag carries, in drag order; empty when it carries none.
QStringList DraggedUserKeys(const QMimeData &data);

} // namespace COM_CONTROL
