/*
 * Packs the keys of dragged users into one private drag format, separated by newlines, and unpacks
 * them in the same order.
 */
#include "controls/OleDataSourceEx.h"

namespace COM_CONTROL {

HRESULT COleDataSourceEx::SetData(const QString &format, const QByteArray &data)
{
    setData(format, data);
    return S_OK;
}

namespace {
constexpr char kKeySeparator = '\n';
}

void SetDraggedUserKeys(QMimeData &data, const QStringList &keys)
{
    QByteArray block;
    for (const QString &key : keys) {
        // A key containing the separator would come back as two.
        if (key.isEmpty() || key.contains(QLatin1Char(kKeySeparator)))
            continue;
        if (!block.isEmpty())
            block += kKeySeparator;
        block += key.toUtf8();
    }
    data.setData(QString::fromLatin1(kPrivateDragFormat), block);
}

QStringList DraggedUserKeys(const QMimeData &data)
{
    QStringList keys;
    const QByteArray block = data.data(QString::fromLatin1(kPrivateDragFormat));
    for (const QByteArray &part : block.split(kKeySeparator)) {
        // Splitting an empty block yields one empty part, which must not become a key.
        if (!part.isEmpty())
            keys.append(QString::fromUtf8(part));
    }
    return keys;
}

} // namespace COM_CONTROL
