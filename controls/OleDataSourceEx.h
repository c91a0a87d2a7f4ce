// The data of a drag out of the organisation tree: holds any format that is
// set on it, also ones it never offered, so a drop target or helper can
// attach its own data during the drag.
#pragma once

#include "core/MainData.h"
#include "platform/WinTypes.h"

#include <QMimeData>
#include <QStringList>

#include <array>
#include <cstddef>

namespace COM_CONTROL {

// The system's clipboard formats travel as MIME types of our own: this
// prefix before the name the system registers.
inline constexpr char kFormatMimePrefix[] = "application/x-kestrun-";

// The MIME type of a registered format name, made at compile time so that
// each name is written once.
template <std::size_t P, std::size_t N>
constexpr std::array<char, P + N - 1> MakeFormatMime(const char (&prefix)[P], const char (&name)[N])
{
    std::array<char, P + N - 1> mime{};
    for (std::size_t i = 0; i + 1 < P; ++i)
        mime[i] = prefix[i];
    for (std::size_t i = 0; i < N; ++i)
        mime[P - 1 + i] = name[i];
    return mime;
}

// The program's private drag format (core's kPrivateClipboardFormat);
// drag sources and drop targets share it.
inline constexpr auto kPrivateDragFormatMime = MakeFormatMime(kFormatMimePrefix, kPrivateClipboardFormat);
inline constexpr const char *kPrivateDragFormat = kPrivateDragFormatMime.data();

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
