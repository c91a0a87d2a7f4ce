// The column header of the skinned report list: the whole strip and every
// column face drawn from the "control" skin pictures, captions in grey.
#pragma once

#include "core/ResourcePath.h"

#include <QHeaderView>

namespace COM_CONTROL {

class CSkinHeaderCtrl : public QHeaderView
{
    Q_OBJECT
public:
    explicit CSkinHeaderCtrl(QWidget *parent = nullptr);

    // Where the pictures are read from (the program folder by default).
    void SetResourcePath(const CGetResourcePath &path) { m_ResourcePath = path; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void PaintItem(QPainter &dc, const QRect &item, const QString &text);
    QPixmap Picture(const char *name) const;

    CGetResourcePath m_ResourcePath;
};

} // namespace COM_CONTROL
