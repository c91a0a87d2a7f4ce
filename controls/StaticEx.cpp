#include "controls/StaticEx.h"

#include "controls/ControlTexts.h"

#include <QPainter>

namespace COM_CONTROL {

CStaticEx::CStaticEx(QWidget *pParent) : CStaticEx(QString(), pParent)
{}

CStaticEx::CStaticEx(const QString &text, QWidget *pParent) : QLabel(pParent), m_strFontFace(GetControlFontFace())
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Drawn as plain text; a label set to markup would also parse it (and load what it names).
    setTextFormat(Qt::PlainText);
    setText(text);
}

QFont CStaticEx::TextFont() const
{
    QFont font(m_strFontFace);
    font.setPointSize(m_nFontSize);
    return font;
}

void CStaticEx::paintEvent(QPaintEvent *)
{
    QPainter dc(this);
    dc.fillRect(rect(), QColor::fromRgba(m_clrBackground));
    dc.setFont(TextFont());
    dc.setPen(Qt::black);
    dc.drawText(QRect(0, 0, width(), height()), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text());
}

} // namespace COM_CONTROL
