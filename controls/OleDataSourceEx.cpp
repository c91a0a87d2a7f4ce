#include "controls/OleDataSourceEx.h"

namespace COM_CONTROL {

HRESULT COleDataSourceEx::SetData(const QString &format, const QByteArray &data)
{
    setData(format, data);
    return S_OK;
}

} // namespace COM_CONTROL
