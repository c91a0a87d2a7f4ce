#include "controls/DlgMessageBox.h"

#include "controls/BitmapDC.h"
#include "controls/ControlNotify.h"
#include "controls/ControlTexts.h"
#include "controls/OutsideText.h"
#include "controls/TextTrim.h"
#include "core/ResourcePath.h"

#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace {

constexpr UINT kTemplateId = 159;
// The box keeps the outer size the system gives its template: 203 x 95
// dialog units of 8-point "MS Shell Dlg" (6/4 and 13/8 pixels a unit, so
// 305 x 154) plus the standard caption (23) and frame (8 a side) that a
// template's size leaves out. Its own frame then takes its margins inside.
constexpr int kWindowWidth = 321;
constexpr int kWindowHeight = 193;
constexpr int kButtonWidth = 70;
constexpr int kButtonHeight = 26;
constexpr int kButtonRise = 70;    // button tops stand this far above the client bottom
constexpr int kButtonGap = 80;     // from the left edge of yes to that of no
constexpr int kMessageMargin = 10; // message rectangle: left and top
// The message rectangle ends this far above the client bottom, at the
// buttons' top, so that no line lies under a button.
constexpr int kMessageFoot = kButtonRise;
constexpr int kWidenStep = 40; // a message too tall for the screen widens the box by this much a step
constexpr int kMessagePoints = 11;
constexpr QRgb kOutlineColour = 0xFF646464;

} // namespace

CDlgMessageBox::CDlgMessageBox(QWidget *pParent)
    : CQevDialog(kTemplateId, pParent), m_btnFirst(ClientArea(), IDC_FIRST), m_btnSecond(ClientArea(), IDC_SECOND)
{
    setFixedSize(kWindowWidth, kWindowHeight);
    setWindowTitle(QStringLiteral("Dialog"));
    // The template's controls, hidden until initialisation dresses them.
    m_btnFirst.setText(QStringLiteral("OK"));
    m_btnSecond.setText(QStringLiteral("CANCLE"));
    m_btnFirst.hide();
    m_btnSecond.hide();
}

BOOL CDlgMessageBox::OnInitDialog()
{
    InitCloseOnlyFrame(DLG_UI::kBoxBorderWidth, DLG_UI::kBoxCaptionHeight, DLG_UI::kBoxBorderColour);
    setWindowTitle(COM_CONTROL::OutsideTitleText(m_strCaption)); // often the server's title

    FitToText();
    const int centre = ClientRect().width() / 2;
    if (m_nType == MB_YESNO) {
        PrepareButton(m_btnFirst, QStringLiteral("YES"));
        PlaceButton(m_btnFirst, centre - kButtonWidth);
        PrepareButton(m_btnSecond, QStringLiteral("NO"));
        PlaceButton(m_btnSecond, centre - kButtonWidth + kButtonGap);
    } else {
        // Any type but yes/no gets the single button, so that the box can
        // always be answered.
        PrepareButton(m_btnFirst, QStringLiteral("TXT_CHECK"));
        PrepareButton(m_btnSecond, QStringLiteral("TXT_CANCLE"));
        PlaceButton(m_btnFirst, centre - kButtonWidth / 2);
    }
    return TRUE;
}

void CDlgMessageBox::FitToText()
{
    // Lower first, then wider, never beyond the screen's free area; what does
    // not fit even then ends in an ellipsis.
    const QRect area = screen() ? screen()->availableGeometry() : QRect();
    const QMargins frame = ClientMargins();
    const int lineHeight = int(std::ceil(QFontMetricsF(MessageFont()).lineSpacing()));
    const int minClientWidth = kWindowWidth - frame.left() - frame.right();
    const int minClientHeight = kWindowHeight - frame.top() - frame.bottom();
    const int maxClientWidth = area.isValid() ? area.width() - frame.left() - frame.right() : minClientWidth;
    const int maxClientHeight = area.isValid() ? area.height() - frame.top() - frame.bottom() : minClientHeight;
    // Lines beyond what the screen holds change nothing: they are not counted.
    const int maxLines = std::max(1, (maxClientHeight - kMessageMargin - kMessageFoot) / lineHeight + 1);
    const auto heightAt = [&](int clientWidth) {
        const int lines =
            COM_CONTROL::WrappedLineCount(m_strText, MessageFont(), clientWidth - kMessageMargin, maxLines);
        return std::max(minClientHeight, lines * lineHeight + kMessageMargin + kMessageFoot);
    };
    int clientWidth = minClientWidth;
    int clientHeight = heightAt(clientWidth);
    if (clientHeight > maxClientHeight && maxClientWidth > minClientWidth) {
        // Too tall even as wide as the screen: as wide as it goes.
        if (heightAt(maxClientWidth) > maxClientHeight)
            clientWidth = maxClientWidth;
        while (clientWidth < maxClientWidth && clientHeight > maxClientHeight) {
            clientWidth = std::min(maxClientWidth, clientWidth + kWidenStep);
            clientHeight = heightAt(clientWidth);
        }
        clientHeight = heightAt(clientWidth);
    }
    clientHeight = std::max(minClientHeight, std::min(clientHeight, maxClientHeight));
    clientWidth = std::max(minClientWidth, clientWidth);
    setFixedSize(clientWidth + frame.left() + frame.right(), clientHeight + frame.top() + frame.bottom());
}

void CDlgMessageBox::PrepareButton(COM_CONTROL::CBmpButton &button, const QString &captionKey)
{
    button.SetBigImages(COM_CONTROL::GetControlLangText(captionKey));
    button.ShowImage(COM_CONTROL::CBmpButton::BMP_NORMAL);
    button.hide();
}

void CDlgMessageBox::PlaceButton(COM_CONTROL::CBmpButton &button, int x)
{
    button.setGeometry(x, ClientRect().height() - kButtonRise, kButtonWidth, kButtonHeight);
    button.ShowImage(COM_CONTROL::CBmpButton::BMP_NORMAL);
    button.show();
}

LRESULT CDlgMessageBox::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == COM_CONTROL::WM_COMMAND) {
        switch (COM_CONTROL::LOWORD(wParam)) {
        case IDC_FIRST:
            done(DLG_UI::IDOK);
            return 0;
        case IDC_SECOND:
            done(ID_SECOND_RESULT);
            return 0;
        default:
            break;
        }
    }
    return CQevDialog::OnMessage(msg, wParam, lParam);
}

QFont CDlgMessageBox::MessageFont() const
{
    QFont font(COM_CONTROL::GetControlFontFace());
    font.setPointSize(kMessagePoints);
    font.setBold(true);
    return font;
}

QRect CDlgMessageBox::MessageRect() const
{
    const QRect client = ClientRect();
    return QRect(kMessageMargin, kMessageMargin, client.width() - kMessageMargin,
                 client.height() - kMessageMargin - kMessageFoot);
}

QStringList CDlgMessageBox::MessageLines() const
{
    return COM_CONTROL::WrapTextWithWordEllipsis(m_strText, MessageFont(), MessageRect().size());
}

void CDlgMessageBox::OnPaint(QPainter &dc)
{
    const QRect client = ClientRect();
    COM_CONTROL::CBitmapDC buffer(client.width(), client.height(), dc.device(), Qt::white);
    QPainter &bdc = buffer.DC();
    bdc.setPen(QPen(QColor::fromRgba(kOutlineColour), 1));
    bdc.drawRect(QRect(0, 0, client.width() - 1, client.height() - 1));

    const QFont font = MessageFont();
    const QRect box = MessageRect();
    const QStringList lines = MessageLines();
    const qreal lineHeight = QFontMetricsF(font).lineSpacing();
    qreal y = box.y() + (box.height() - lineHeight * lines.size()) / 2;
    bdc.setFont(font);
    bdc.setPen(Qt::black);
    for (const QString &line : lines) {
        bdc.drawText(QRectF(box.x(), y, box.width(), lineHeight), Qt::AlignHCenter | Qt::AlignTop, line);
        y += lineHeight;
    }
    buffer.CopyTo(dc, 0, 0);
}

int ShowMessageBox(const QString &text, const QString &caption, UINT type, QWidget *parent)
{
    CDlgMessageBox box(parent);
    box.m_strCaption = caption;
    box.m_strText = text;
    box.m_nType = type;
    return box.exec();
}
