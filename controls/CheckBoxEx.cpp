/*
 * Shows a two-state box with its label and flips the state once per click. A click runs OnClicked,
 * which changes m_nCheck, asks for a repaint and then tells the parent; paintEvent chooses the
 * picture for the tick and the enabled state through GetImagePathFor.
 */
#include "controls/CheckBoxEx.h"

#include "controls/ControlNotify.h"
#include "controls/ControlTexts.h"
#include "controls/SkinImage.h"
#include "core/ResourcePath.h"

#include <QPainter>

namespace COM_CONTROL {

namespace {

constexpr int kBoxSize = 13; // the pictures are drawn 13 x 13 at the top-left
constexpr int kDefaultPoints = 8;
constexpr QRgb kDefaultBackground = 0xFFFFFFFF;
constexpr char kImageOff[] = "checkbox-1.png";
constexpr char kImageOn[] = "checkbox-2.png";
constexpr char kImageOffDisabled[] = "checkbox_dis-1.png";
constexpr char kImageOnDisabled[] = "checkbox_dis-2.png";

} // namespace

CCheckBoxEx::CCheckBoxEx(QWidget *parent, int nID)
    : QAbstractButton(parent), m_strFontFace(GetControlFontFace()), m_nFontSize(kDefaultPoints),
      m_clrBackground(kDefaultBackground), m_nID(nID)
{
    connect(this, &QAbstractButton::clicked, this, &CCheckBoxEx::OnClicked);
}

QString CCheckBoxEx::GetImagePathFor(int nCheck, BOOL disabled) const
{
    // Only 1 counts as ticked; 0, 2 or -1 give the unticked picture.
    const bool on = nCheck == 1;
    const char *name = disabled ? (on ? kImageOnDisabled : kImageOffDisabled) : (on ? kImageOn : kImageOff);
    return CGetResourcePath().GetImagePath(kControlCategory, QString::fromLatin1(name));
}

void CCheckBoxEx::OnClicked()
{
    // Flipped before the parent is told, so a parent that reads m_nCheck when notified gets the
    // new value. 1 becomes 0, any other value becomes 1.
    m_nCheck = m_nCheck == 1 ? 0 : 1;
    update();
    NotifyParentCommand(this, m_nID, BN_CLICKED);
}

void CCheckBoxEx::paintEvent(QPaintEvent *)
{
    QPainter dc(this);
    dc.fillRect(rect(), QColor::fromRgba(m_clrBackground));
    const QPixmap box = LoadSkinPixmap(GetImagePathFor(m_nCheck, !isEnabled()), devicePixelRatioF());
    // Without a picture the label is still drawn.
    if (!box.isNull())
        dc.drawPixmap(QRect(0, 0, kBoxSize, kBoxSize), box);
    QFont font(m_strFontFace);
    font.setPointSize(m_nFontSize);
    dc.setFont(font);
    dc.setPen(Qt::black);
    dc.drawText(QRect(kBoxSize, 0, width() - kBoxSize, height()), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                text());
}

} // namespace COM_CONTROL
