/*
 * Draws a button by showing one of three pictures prepared beforehand. SetImages stores the file
 * names and caption and has BuildImages make the pictures; the mouse handlers only pick one
 * through ShowImage, and paintEvent copies it to the widget. Nothing is painted until a picture
 * has been chosen, by the owner or by the mouse. The base class still gets the mouse events, and
 * its clicked signal becomes the command sent to the parent.
 */
#include "controls/BmpButton.h"

#include "controls/ControlNotify.h"
#include "controls/SkinImage.h"
#include "core/ResourcePath.h"

#include <QMouseEvent>
#include <QPainter>
#include <QtMath>

namespace COM_CONTROL {

namespace {

// Only this much of a button picture is used, whatever the file's size: the
// skin's button art is drawn for 70 x 26 and stretched to the button.
constexpr int kSourceWidth = 70;
constexpr int kSourceHeight = 26;
constexpr char kDefaultCaptionFace[] = "Tahoma";
constexpr int kDefaultCaptionPoints = 8;

} // namespace

CBmpButton::CBmpButton(QWidget *parent, int nID)
    : QAbstractButton(parent), m_strFontFace(QString::fromLatin1(kDefaultCaptionFace)),
      m_nFontSize(kDefaultCaptionPoints), m_nID(nID)
{
    // A notifying static: no focus, mouse moves without a button pressed.
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    // The id is read at the click, so one set later by Create or SetDlgCtrlID is the one sent.
    connect(this, &QAbstractButton::clicked, this, [this] { NotifyParentCommand(this, m_nID, STN_CLICKED); });
}

BOOL CBmpButton::Create(const QString &text, const QRect &rect, QWidget *parent, int nID)
{
    if (!parent)
        return FALSE;
    setParent(parent);
    // This text is not what gets painted: the printed caption is the one given to SetImages.
    setText(text);
    setGeometry(rect);
    m_nID = nID;
    show();
    return TRUE;
}

void CBmpButton::SetBigImages(const QString &caption)
{
    const CGetResourcePath paths;
    SetImages(paths.GetImagePath(kControlCategory, QStringLiteral("button-big.bmp")),
              paths.GetImagePath(kControlCategory, QStringLiteral("button-big-cursor.bmp")),
              paths.GetImagePath(kControlCategory, QStringLiteral("button-big-in.bmp")), caption);
}

void CBmpButton::SetImages(const QString &normal, const QString &hover, const QString &pressed, const QString &caption)
{
    m_arrFiles = {normal, hover, pressed};
    m_strCaption = caption;
    BuildImages();
}

void CBmpButton::ShowImage(int which)
{
    // An index out of range, such as 3, becomes -1, so paintEvent needs to test only for a
    // negative value before indexing the array.
    m_nShown = (which >= 0 && which < BMP_COUNT) ? which : -1;
    update();
}

const QPixmap &CBmpButton::GetImage(int which) const
{
    static const QPixmap none;
    return (which >= 0 && which < BMP_COUNT) ? m_arrImages[size_t(which)] : none;
}

void CBmpButton::BuildImages()
{
    for (size_t i = 0; i < m_arrFiles.size(); ++i) {
        m_arrImages[i] = m_strCaption.isEmpty() ? LoadSkinPixmap(m_arrFiles[i], devicePixelRatioF())
                                                : BuildCaptionedImage(m_arrFiles[i]);
    }
    update();
}

// The picture is composed in a fresh white image rather than painted over
// whatever memory a new bitmap happens to hold.
QPixmap CBmpButton::BuildCaptionedImage(const QString &file) const
{
    const qreal density = devicePixelRatioF();
    // A button still without width or height gives a null image and so an empty picture;
    // resizeEvent builds it again once there is a size.
    QImage image(qCeil(width() * density), qCeil(height() * density), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    image.setDevicePixelRatio(density);
    image.fill(Qt::white);
    QPainter dc(&image);
    const QImage source = LoadSkinImage(file, density);
    if (!source.isNull()) {
        const qreal ratio = source.devicePixelRatio();
        // The corner is cut in the picture's own pixels: at a ratio of 2 it is 140 x 52. The
        // source rectangle below is in those pixels too, while the target is in logical units.
        const QImage corner = source.copy(0, 0, qRound(kSourceWidth * ratio), qRound(kSourceHeight * ratio));
        dc.setRenderHint(QPainter::SmoothPixmapTransform);
        dc.drawImage(QRectF(0, 0, width(), height()), corner, QRectF(QPointF(0, 0), corner.size()));
    }
    // Face and size are read only here, so a change to either shows after the next build.
    QFont font(m_strFontFace);
    font.setPointSize(m_nFontSize);
    dc.setFont(font);
    dc.setPen(Qt::black);
    dc.drawText(QRect(0, 0, width(), height()), Qt::AlignCenter | Qt::TextSingleLine, m_strCaption);
    dc.end();
    return QPixmap::fromImage(image);
}

void CBmpButton::paintEvent(QPaintEvent *)
{
    if (m_nShown < 0)
        return;
    const QPixmap &image = m_arrImages[size_t(m_nShown)];
    if (image.isNull())
        return;
    QPainter dc(this);
    // Drawn without stretching: a picture made without a caption keeps its own size, and what
    // exceeds the button is cut off.
    dc.drawPixmap(0, 0, image);
}

void CBmpButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        ShowImage(BMP_PRESSED);
    QAbstractButton::mousePressEvent(event);
}

void CBmpButton::mouseReleaseEvent(QMouseEvent *event)
{
    // Set before the base class handles the release, since that may emit clicked and run the
    // owner's handler.
    if (event->button() == Qt::LeftButton)
        ShowImage(BMP_HOVER);
    QAbstractButton::mouseReleaseEvent(event);
}

void CBmpButton::mouseMoveEvent(QMouseEvent *event)
{
    // The first move inside arms the leave notice; every move shows hover,
    // also while the button is held down.
    if (!m_bTracking)
        m_bTracking = 1;
    ShowImage(BMP_HOVER);
    QAbstractButton::mouseMoveEvent(event);
}

void CBmpButton::leaveEvent(QEvent *event)
{
    m_bTracking = 0;
    ShowImage(BMP_NORMAL);
    QAbstractButton::leaveEvent(event);
}

void CBmpButton::resizeEvent(QResizeEvent *event)
{
    QAbstractButton::resizeEvent(event);
    // Only captioned pictures are composed to the button's size; the others would come out the
    // same.
    if (!m_strCaption.isEmpty())
        BuildImages();
}

} // namespace COM_CONTROL
