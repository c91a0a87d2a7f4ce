// The chat window's drag bar between transcript and editor: a splitter
// painted from the "splitterview" skin pictures.
#pragma once

#include "controls/SplitterControl.h"
#include "core/ResourcePath.h"

namespace COM_CONTROL {

class CSpitterControl_Chat : public CSplitterControl
{
    Q_OBJECT
public:
    explicit CSpitterControl_Chat(QWidget *parent = nullptr);

    // Where the pictures are read from (the program folder by default).
    void SetResourcePath(const CGetResourcePath &path) { m_ResourcePath = path; }

protected:
    void PaintBar(QPainter &dc, int x, int y) override;

private:
    CGetResourcePath m_ResourcePath;
};

} // namespace COM_CONTROL
