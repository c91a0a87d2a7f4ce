/*
 * Answers each picture request from a hash keyed by the resolved path; a failed load is kept as
 * well, so it is not retried.
 */
#include "contacts/SkinImageCache.h"

#include "core/ResourcePath.h"

#include <QHash>

namespace COM_CONTROL {

const QImage &CSkinImageCache::Get(int category, const QString &fileName)
{
    static QHash<QString, QImage> cache;
    static const CGetResourcePath paths;
    const QString path = paths.GetImagePath(category, fileName);
    auto it = cache.find(path);
    if (it == cache.end())
        it = cache.insert(path, QImage(path));
    return *it;
}

} // namespace COM_CONTROL
