/*
 * A line edit that centres its text through margins and paints its own bands, frame and grey
 * prompt over what QLineEdit has drawn. CalcBands derives the geometry from size, font and side
 * margins, and paintEvent only reads it. The focus handlers switch the prompt by clearing
 * m_strDisplayCue and refilling it from m_strCueText.
 */
#include "controls/VEdit.h"

#include "controls/ControlTexts.h"

#include <QEvent>
#include <QPainter>
#include <QRegion>

namespace COM_CONTROL {

namespace {

constexpr char kCueKey[] = "SEARCHFOR";
constexpr char kMeasureText[] = "Ky"; // the tallest letters of a line
constexpr QRgb kFrame = 0xFFD0C8D7;   // RGB(208, 200, 215)
constexpr QRgb kCueColour = 0xFF8C8C8C;
constexpr QPoint kCueAt(20, 1);
constexpr int kCuePoints = 8;
constexpr int kSideInset = 1; // the client's left and right edges move in by this

} // namespace

CVEdit::CVEdit(QWidget *pParent)
    : QLineEdit(pParent), m_strCueText(GetControlLangText(QLatin1String(kCueKey))), m_strDisplayCue(m_strCueText),
      m_nLeftMargin(kSideInset), m_nRightMargin(kSideInset)
{
    setFrame(false);
    // Whether a prompt shows depends on the text being empty, so each change repaints the whole
    // box.
    connect(this, &QLineEdit::textChanged, this, qOverload<>(&QWidget::update));
    CalcBands();
}

void CVEdit::SetCueText(const QString &text)
{
    m_strCueText = text;
    m_strDisplayCue = text;
    update();
}

bool CVEdit::IsCueShown() const
{
    return text().isEmpty() && !m_strDisplayCue.isEmpty();
}

void CVEdit::SetFocusHint(const QString &text)
{
    m_strFocusHint = text;
    update();
}

// QLineEdit takes the four margins together, so the side ones are stored and CalcBands adds the
// vertical ones.
void CVEdit::SetMargins(int left, int right)
{
    m_nLeftMargin = left;
    m_nRightMargin = right;
    CalcBands();
}

void CVEdit::CalcBands()
{
    const int h = fontMetrics().boundingRect(QRect(), Qt::TextSingleLine, QLatin1String(kMeasureText)).height();
    const int cx = width();
    const int cy = height();
    // Height 22 and text height 14 give a = 4: top band rows 0 to 3, client 4 to 17, bottom band
    // 18 to 21. With height 23 the division rounds down and each band shares a row with the
    // client.
    const int a = (cy - h) / 2;
    m_rcTopBand = QRect(QPoint(0, 0), QPoint(cx - 1, cy - a - h - 1));
    m_rcBottomBand = QRect(QPoint(0, a + h), QPoint(cx - 1, cy - 1));
    m_rcClient = QRect(QPoint(kSideInset, a), QPoint(cx - kSideInset - 1, cy - a - 1));
    setTextMargins(m_nLeftMargin, a, m_nRightMargin, a);
}

void CVEdit::resizeEvent(QResizeEvent *event)
{
    QLineEdit::resizeEvent(event);
    CalcBands();
}

void CVEdit::changeEvent(QEvent *event)
{
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        CalcBands();
}

void CVEdit::paintEvent(QPaintEvent *event)
{
    QLineEdit::paintEvent(event);
    QPainter dc(this);
    // The bands are the system's non-client strips: never over the text line.
    const QColor window = palette().color(QPalette::Base);
    // Taking the client out keeps a shared row from being painted over the text.
    dc.setClipRegion(QRegion(m_rcTopBand).united(m_rcBottomBand).subtracted(m_rcClient));
    dc.fillRect(rect(), window);
    // The frame's sides and the prompt lie partly outside the bands and would be cut off by the
    // clip.
    dc.setClipping(false);
    dc.setPen(QColor::fromRgba(kFrame));
    dc.drawRect(rect().adjusted(0, 0, -1, -1));
    // Focus empties the displayed cue, so an empty box falls through to the hint; a box with text
    // gets neither.
    const QString shown = IsCueShown() ? m_strDisplayCue : text().isEmpty() && hasFocus() ? m_strFocusHint : QString();
    if (shown.isEmpty())
        return;
    dc.setFont(QFont(GetControlFontFace(), kCuePoints));
    dc.setPen(QColor::fromRgba(kCueColour));
    dc.drawText(QRect(kCueAt, QPoint(width(), height())), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, shown);
}

void CVEdit::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    m_strDisplayCue.clear();
    update();
}

void CVEdit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    m_strDisplayCue = m_strCueText;
    update();
}

} // namespace COM_CONTROL
