// A label painted on a chosen background colour: black text, wrapped at
// words from the top-left corner, in a chosen face and size.
#pragma once

#include <QLabel>
#include <QRgb>
#include <QString>

namespace COM_CONTROL {

class CStaticEx : public QLabel
{
    Q_OBJECT
public:
    explicit CStaticEx(QWidget *pParent = nullptr);
    CStaticEx(const QString &text, QWidget *pParent);

    QString m_strFontFace; // the application's font face by default
    int m_nFontSize = 8;   // points, regular
    QRgb m_clrBackground = 0xFFFFFFFF;

    // The font the text is painted in.
    QFont TextFont() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace COM_CONTROL
