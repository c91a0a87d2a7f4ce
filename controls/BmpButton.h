// A push button drawn from three skin pictures (normal, hover, pressed), with
// its caption printed into the pictures; a click reaches the owner as
// WM_COMMAND with the control id.
#pragma once

#include "platform/WinTypes.h"

#include <QAbstractButton>
#include <QPixmap>
#include <QString>

#include <array>

namespace COM_CONTROL {

class CBmpButton : public QAbstractButton
{
    Q_OBJECT
public:
    // The three state pictures, in the order SetImages takes them.
    enum { BMP_NORMAL = 0, BMP_HOVER = 1, BMP_PRESSED = 2, BMP_COUNT = 3 };

    explicit CBmpButton(QWidget *parent = nullptr, int nID = 0);

    // Makes a visible button at rect (parent's coordinates) with this id.
    BOOL Create(const QString &text, const QRect &rect, QWidget *parent, int nID);
    void SetDlgCtrlID(int nID) { m_nID = nID; }
    int GetDlgCtrlID() const { return m_nID; }

    // Builds the three state pictures from the files (full paths). With a
    // caption each picture is the file's top-left 70 x 26 pixels stretched
    // over the button, on white, with the caption centred on it in black;
    // the pictures follow the button's size. Without a caption each is the
    // file as it is, transparency kept. A missing file gives an empty picture.
    void SetImages(const QString &normal, const QString &hover, const QString &pressed, const QString &caption);
    // The wide plate of the boxes' confirm and cancel buttons ("button-big*"
    // of the control pictures), with this caption.
    void SetBigImages(const QString &caption);

    // Shows one of the state pictures (BMP_*); the owner shows the normal one
    // once the button is placed. -1 shows nothing.
    void ShowImage(int which);
    int GetShownImage() const { return m_nShown; }
    const QPixmap &GetImage(int which) const;
    QString GetCaption() const { return m_strCaption; }

    int m_bTracking = 0;   // nonzero while the cursor is inside
    QString m_strFontFace; // face of the printed caption
    int m_nFontSize;       // points

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void BuildImages();
    QPixmap BuildCaptionedImage(const QString &file) const;

    int m_nID;
    int m_nShown = -1;
    QString m_strCaption;
    std::array<QString, BMP_COUNT> m_arrFiles;
    std::array<QPixmap, BMP_COUNT> m_arrImages;
};

} // namespace COM_CONTROL
