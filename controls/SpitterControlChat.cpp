#include "controls/SpitterControlChat.h"

#include "controls/SkinImage.h"

#include <QPainter>

namespace COM_CONTROL {

namespace {

constexpr int kSplitterCategory = 2; // "splitterview"
constexpr int kPictureHeight = 8;    // every piece is drawn this high
constexpr int kEndWidth = 17;        // the left and right pieces
constexpr int kMiddleShrink = 24;    // the middle piece is the bar's width less this
constexpr int kCentreWidth = 143;    // the grip in the middle
constexpr int kCentreHalf = 71;      // the grip starts this far left of the middle
constexpr int kWidthExtra = 3;       // the pictures span the client width plus this
constexpr int kLeftShift = 2;        // ... starting this far left of the edge
constexpr QRgb kTopLine = 0xFF8EBCE1;
constexpr QRgb kBottomLine = 0xFFBFBFBF;

} // namespace

CSpitterControl_Chat::CSpitterControl_Chat(QWidget *parent) : CSplitterControl(parent)
{}

void CSpitterControl_Chat::PaintBar(QPainter &dc, int x, int y)
{
    const int width = this->width() + kWidthExtra;
    const int left = x - kLeftShift;
    const qreal ratio = devicePixelRatioF();
    const auto draw = [&](const char *name, int px, int pw) {
        const QPixmap picture =
            LoadSkinPixmap(m_ResourcePath.GetImagePath(kSplitterCategory, QLatin1String(name)), ratio);
        if (!picture.isNull())
            dc.drawPixmap(QRect(px, y, pw, kPictureHeight), picture);
    };
    draw("chat-middle-left.png", left, kEndWidth);
    draw("chat-middle.png", left + kEndWidth, width - kMiddleShrink);
    draw("chat-middle-right.png", left + width - kEndWidth, kEndWidth);
    draw("chat-center.png", left + width / 2 - kCentreHalf, kCentreWidth);

    const int right = this->width() - 1 + kWidthExtra;
    dc.setPen(QPen(QColor::fromRgba(kTopLine), 0));
    dc.drawLine(0, 0, right, 0);
    dc.setPen(QPen(QColor::fromRgba(kBottomLine), 0));
    dc.drawLine(0, height() - 1, right, height() - 1);
}

} // namespace COM_CONTROL
