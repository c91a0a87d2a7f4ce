/*
 * Shows a pop-up grid of colours with optional text cells above ("default") and below ("custom"),
 * and reports the choice to its parent widget as messages. The constructor lays out the cells,
 * marks the one matching the initial colour and shows the window. Mouse moves and arrow keys go
 * through ChangeSelection, which sets the current cell and colour and sends UWM_COLOR_SELCHANGE. A
 * release, a key or a close ends in EndSelection, which sends a single final message and closes
 * the popup. Two cells are tracked: the chosen one, fixed at opening, and the current one.
 */
#include "controls/ColourPopup.h"

#include "controls/DialogGeometry.h"
#include "controls/ScreenFit.h"

#include <QApplication>
#include <QColorDialog>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QToolTip>
#include <qdrawutil.h>

namespace COM_CONTROL {

namespace {

constexpr int kEdgeWidth = 2;      // the platform's 3-D edge width, the grid's margin
constexpr int kMinBoxSize = 18;    // a colour cell is at least this square
constexpr int kBoxMarginTerms = 7; // ... and at least 2 margins plus this
constexpr int kTextMargins = 4;    // a text cell is its text's height plus this many margins
constexpr int kTextExtra = 2;      // ... plus this
// Rounded up, so that a partly filled last row still counts: 40 colours in 8 columns would give
// (40 + 7) / 8 = 5 rows, 41 would give 6.
constexpr int kRows = (kColourCount + CColourPopup::NUM_COLUMNS - 1) / CColourPopup::NUM_COLUMNS;

constexpr std::array<ColourTableEntry, kColourCount> kColours = {{
    {RGB(0, 0, 0), "Black"},
    {RGB(165, 42, 0), "Brown"},
    {RGB(0, 64, 64), "Dark Olive Green"},
    {RGB(0, 85, 0), "Dark Green"},
    {RGB(0, 0, 94), "Dark Teal"},
    {RGB(0, 0, 139), "Dark blue"},
    {RGB(75, 0, 130), "Indigo"},
    {RGB(40, 40, 40), "Dark grey"},
    {RGB(139, 0, 0), "Dark red"},
    {RGB(255, 104, 32), "Orange"},
    {RGB(139, 139, 0), "Dark yellow"},
    {RGB(0, 147, 0), "Green"},
    {RGB(56, 142, 142), "Teal"},
    {RGB(0, 0, 255), "Blue"},
    {RGB(123, 123, 192), "Blue-grey"},
    {RGB(102, 102, 102), "Grey - 40"},
    {RGB(255, 0, 0), "Red"},
    {RGB(255, 173, 91), "Light orange"},
    {RGB(50, 205, 50), "Lime"},
    {RGB(60, 179, 113), "Sea green"},
    {RGB(127, 255, 212), "Aqua"},
    {RGB(125, 158, 192), "Light blue"},
    {RGB(128, 0, 128), "Violet"},
    {RGB(127, 127, 127), "Grey - 50"},
    {RGB(255, 192, 203), "Pink"},
    {RGB(255, 215, 0), "Gold"},
    {RGB(255, 255, 0), "Yellow"},
    {RGB(0, 255, 0), "Bright green"},
    {RGB(64, 224, 208), "Turquoise"},
    {RGB(192, 255, 255), "Skyblue"},
    {RGB(72, 0, 72), "Plum"},
    {RGB(192, 192, 192), "Light grey"},
    {RGB(255, 228, 225), "Rose"},
    {RGB(210, 180, 140), "Tan"},
    {RGB(255, 255, 224), "Light yellow"},
    {RGB(152, 251, 152), "Pale green "},
    {RGB(175, 238, 238), "Pale turquoise"},
    {RGB(104, 131, 139), "Pale blue"},
    {RGB(230, 230, 250), "Lavender"},
    {RGB(255, 255, 255), "White"},
}};

constexpr int kLastColour = kColourCount - 1;

FnPickCustomColour &CustomColourPicker()
{
    // One picker for all popups. While it is empty, RunCustomColourDialog uses Qt's own colour
    // dialog.
    static FnPickCustomColour picker;
    return picker;
}

bool IsColourCell(int nIndex)
{
    // The text cells and INVALID_COLOUR must fail this test, since callers index kColours right
    // after it.
    return nIndex >= 0 && nIndex < kColourCount;
}

// The first of the candidates that exists, else the fallback colour cell.
int FirstOf(bool bFirst, int nFirst, bool bSecond, int nSecond, int nFallback)
{
    if (bFirst)
        return nFirst;
    return bSecond ? nSecond : nFallback;
}

} // namespace

const std::array<ColourTableEntry, kColourCount> &GetColourTable()
{
    return kColours;
}

void CColourPopup::SetCustomColourPicker(FnPickCustomColour picker)
{
    CustomColourPicker() = std::move(picker);
}

CColourPopup::CColourPopup(QPoint p, COLORREF crColour, QWidget *pParentWnd, const QString &szDefaultText,
                           const QString &szCustomText)
    : QWidget(pParentWnd, Qt::Popup | Qt::FramelessWindowHint), m_pParent(pParentWnd),
      m_pReceiver(dynamic_cast<platform::MessageTarget *>(pParentWnd)), m_strDefaultText(szDefaultText),
      m_strCustomText(szCustomText), m_crInitialColour(crColour), m_crColour(crColour), m_nMargin(kEdgeWidth),
      m_nBoxSize(std::max(kMinBoxSize, 2 * kEdgeWidth + kBoxMarginTerms))
{
    setAttribute(Qt::WA_DeleteOnClose);
    // The click outside that closes the popup ends there: it does not also
    // press the button below it (which would open the popup again).
    setAttribute(Qt::WA_NoMouseReplay);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // Must come before FindCellFromColour, which tells from the laid-out rectangles whether the
    // text cells exist.
    SetWindowSize(p);
    m_nChosenColourSel = FindCellFromColour(crColour);
    show();
    setFocus();
}

void CColourPopup::SetWindowSize(QPoint p)
{
    const QFontMetrics metrics(font());
    int textWidth = 0;
    int textHeight = 0;
    for (const QString &text : {m_strDefaultText, m_strCustomText}) {
        // An empty text means no such cell: its rectangle stays null, with height 0, and the other
        // methods test for that.
        if (text.isEmpty())
            continue;
        // Both text cells share the larger size. With the margin of 2, a font 16 pixels high gives
        // a cell of 16 + 4 * 2 + 2 = 26.
        textWidth = std::max(textWidth, metrics.horizontalAdvance(text) + 2 * m_nMargin);
        textHeight = std::max(textHeight, metrics.height() + kTextMargins * m_nMargin + kTextExtra);
    }
    // A long text widens the window but not the grid, which then leaves a blank strip on its
    // right.
    const int innerWidth = std::max(NUM_COLUMNS * m_nBoxSize, textWidth);
    const int gridHeight = kRows * m_nBoxSize;
    m_rectDefaultText = m_strDefaultText.isEmpty() ? QRect() : QRect(m_nMargin, m_nMargin, innerWidth, textHeight);
    const int gridTop = m_nMargin + m_rectDefaultText.height();
    m_rectCustomText =
        m_strCustomText.isEmpty() ? QRect() : QRect(m_nMargin, gridTop + gridHeight, innerWidth, textHeight);
    resize(innerWidth + 2 * m_nMargin, gridTop + gridHeight + m_rectCustomText.height() + m_nMargin);
    KeepOnScreen(p);
}

// Under its button on the button's screen: slid left when it would pass the
// right edge, right when it starts left of the screen, and above the button
// when it would pass the bottom.
void CColourPopup::KeepOnScreen(QPoint p)
{
    // In screen coordinates, as p is. Without a parent, a single pixel at p serves as the anchor.
    const QRect button =
        m_pParent ? QRect(m_pParent->mapToGlobal(QPoint(0, 0)), m_pParent->size()) : QRect(p, QSize(1, 1));
    move(DLG_UI::FitBesideAnchor(QRect(p, size()), button, DLG_UI::ScreenAreas()).topLeft());
}

int CColourPopup::FindCellFromColour(COLORREF crColour) const
{
    // CLR_DEFAULT has a non-zero high byte and so equals no table colour. Without a default cell
    // it falls through to the custom cell, like any colour that is not in the table.
    if (crColour == CLR_DEFAULT && !m_rectDefaultText.isEmpty())
        return DEFAULT_BOX_VALUE;
    for (int i = 0; i < kColourCount; ++i) {
        if (kColours[size_t(i)].crColour == crColour)
            return i;
    }
    // No custom cell either: no cell is marked as chosen.
    return m_rectCustomText.isEmpty() ? INVALID_COLOUR : CUSTOM_BOX_VALUE;
}

QRect CColourPopup::GetCellRect(int nIndex) const
{
    if (nIndex == CUSTOM_BOX_VALUE)
        return m_rectCustomText;
    if (nIndex == DEFAULT_BOX_VALUE)
        return m_rectDefaultText;
    if (!IsColourCell(nIndex))
        return {};
    // Must match the arithmetic in HitTest, which does the reverse. In a grid of 8 columns, cell
    // 10 is column 2 of row 1, at x = 2 + 2 * 18 = 38 and y = gridTop + 18.
    const int gridTop = m_nMargin + m_rectDefaultText.height();
    return QRect(m_nMargin + (nIndex % NUM_COLUMNS) * m_nBoxSize, gridTop + (nIndex / NUM_COLUMNS) * m_nBoxSize,
                 m_nBoxSize, m_nBoxSize);
}

int CColourPopup::HitTest(const QPoint &point) const
{
    if (m_rectCustomText.contains(point))
        return CUSTOM_BOX_VALUE;
    if (m_rectDefaultText.contains(point))
        return DEFAULT_BOX_VALUE;
    const int x = point.x() - m_nMargin;
    const int y = point.y() - m_nMargin - m_rectDefaultText.height();
    // Checked before dividing, because integer division rounds towards zero: x = -1 would give
    // column 0 and hit a cell from the margin.
    if (x < 0 || y < 0)
        return INVALID_COLOUR;
    const int row = y / m_nBoxSize;
    const int column = x / m_nBoxSize;
    // Without the column test, a point in the strip right of the grid would count as a cell of the
    // next row.
    if (column >= NUM_COLUMNS || row >= kRows)
        return INVALID_COLOUR;
    const int index = row * NUM_COLUMNS + column;
    return IsColourCell(index) ? index : INVALID_COLOUR;
}

// Nothing current yet: every arrow starts at cell 0.
int CColourPopup::MoveSelection(int nCurrent, int nKey, BOOL bDefaultBox, BOOL bCustomBox)
{
    // The cells form a ring: default, the colours from first to last, custom, and back to default;
    // a missing text cell is skipped. Left and Right walk the ring one cell at a time. Up and Down
    // move by a whole row inside the grid and leave it at the top or bottom. In a grid of 40
    // colours and 8 columns, Down from 35 would reach 43, past the end, and so goes to the custom
    // cell.
    const bool def = bDefaultBox;
    const bool custom = bCustomBox;
    const bool arrow = nKey == Qt::Key_Down || nKey == Qt::Key_Up || nKey == Qt::Key_Left || nKey == Qt::Key_Right;
    if (!arrow)
        return nCurrent;
    if (nCurrent == INVALID_COLOUR)
        return 0;
    // From the text cells.
    if (nCurrent == CUSTOM_BOX_VALUE) {
        if (nKey == Qt::Key_Down || nKey == Qt::Key_Right)
            return def ? DEFAULT_BOX_VALUE : 0;
        return kLastColour;
    }
    if (nCurrent == DEFAULT_BOX_VALUE) {
        if (nKey == Qt::Key_Down || nKey == Qt::Key_Right)
            return 0;
        return custom ? CUSTOM_BOX_VALUE : kLastColour;
    }
    // From a colour cell.
    switch (nKey) {
    case Qt::Key_Down:
        if (nCurrent + NUM_COLUMNS < kColourCount)
            return nCurrent + NUM_COLUMNS;
        return FirstOf(custom, CUSTOM_BOX_VALUE, def, DEFAULT_BOX_VALUE, 0);
    case Qt::Key_Up:
        // A cell in the first row has none above it, so Up leaves the grid.
        if (nCurrent >= NUM_COLUMNS)
            return nCurrent - NUM_COLUMNS;
        return FirstOf(def, DEFAULT_BOX_VALUE, custom, CUSTOM_BOX_VALUE, kLastColour);
    case Qt::Key_Left:
        if (nCurrent > 0)
            return nCurrent - 1;
        return FirstOf(def, DEFAULT_BOX_VALUE, custom, CUSTOM_BOX_VALUE, kLastColour);
    default: // Right
        if (nCurrent < kLastColour)
            return nCurrent + 1;
        return FirstOf(custom, CUSTOM_BOX_VALUE, def, DEFAULT_BOX_VALUE, 0);
    }
}

void CColourPopup::ChangeSelection(int nIndex)
{
    if (nIndex >= kColourCount)
        nIndex = CUSTOM_BOX_VALUE;
    // Both the old and the new cell are repainted, since the raised edge moves from one to the
    // other and the chosen cell changes its background when it becomes current.
    update(GetCellRect(m_nCurrentSel));
    m_nCurrentSel = nIndex;
    update(GetCellRect(m_nCurrentSel));
    if (nIndex == DEFAULT_BOX_VALUE)
        m_crColour = CLR_DEFAULT;
    else if (nIndex == CUSTOM_BOX_VALUE)
        m_crColour = m_crInitialColour;
    else if (IsColourCell(nIndex))
        m_crColour = kColours[size_t(nIndex)].crColour;
    if (m_pReceiver)
        platform::SendMessage(m_pReceiver, UWM_COLOR_SELCHANGE, m_crColour, 0);
}

void CColourPopup::EndSelection(UINT nMessage)
{
    // Lets just one final message out. The close() below comes back through closeEvent, which
    // would otherwise report a cancel after the choice.
    if (m_bEnded)
        return;
    m_bEnded = true;
    // The colour to report depends on the ending: the initial one on cancel, the dialog's for the
    // custom cell, and otherwise what ChangeSelection last set. If no cell was ever current, that
    // is still the initial colour.
    if (nMessage == UWM_COLOR_SELENDCANCEL) {
        m_crColour = m_crInitialColour;
    } else if (m_nCurrentSel == CUSTOM_BOX_VALUE) {
        COLORREF chosen = m_crInitialColour;
        if (RunCustomColourDialog(&chosen)) {
            m_crColour = chosen;
        } else {
            // Leaving the dialog without a colour turns the whole selection into a cancel.
            nMessage = UWM_COLOR_SELENDCANCEL;
            m_crColour = m_crInitialColour;
        }
    }
    // The receiver may destroy the button, and this popup with it.
    const QPointer<CColourPopup> self(this);
    if (m_pReceiver)
        platform::SendMessage(m_pReceiver, nMessage, m_crColour, 0);
    // Closing also deletes the popup, through WA_DeleteOnClose.
    if (self)
        close();
}

// The popup steps aside while the modal dialog runs, and is closed as soon
// as the dialog returns.
BOOL CColourPopup::RunCustomColourDialog(COLORREF *chosen)
{
    // While this is set, closeEvent reports no cancel.
    m_bChildWindowVisible = TRUE;
    hide();
    QWidget *owner = m_pParent ? m_pParent->window() : nullptr;
    bool accepted = false;
    if (CustomColourPicker()) {
        // The picker writes the colour to *chosen itself; its return value says whether that
        // counts.
        accepted = CustomColourPicker()(owner, m_crInitialColour, chosen);
    } else {
        // The conversion ignores the high byte, so an initial CLR_DEFAULT opens the dialog on
        // black. An invalid colour means it was cancelled, and *chosen is left alone.
        const QColor colour = QColorDialog::getColor(ColorFromRef(m_crInitialColour), owner);
        accepted = colour.isValid();
        if (accepted)
            *chosen = RefFromColor(colour);
    }
    m_bChildWindowVisible = FALSE;
    return accepted ? TRUE : FALSE;
}

bool CColourPopup::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const int index = HitTest(help->pos());
        if (IsColourCell(index)) {
            // The cell's rectangle makes the tip vanish once the mouse leaves that cell.
            QToolTip::showText(help->globalPos(), QString::fromLatin1(kColours[size_t(index)].szName), this,
                               GetCellRect(index));
        } else {
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    return QWidget::event(event);
}

void CColourPopup::mouseMoveEvent(QMouseEvent *event)
{
    const int index = HitTest(event->position().toPoint());
    // A point outside the cells keeps the last one current, and moving within a cell sends no
    // repeated message.
    if (index != INVALID_COLOUR && index != m_nCurrentSel)
        ChangeSelection(index);
    QWidget::mouseMoveEvent(event);
}

void CColourPopup::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    // The release picks the current cell and does no hit test of its own: released on the margin,
    // it takes the cell the mouse was last over. Only a release outside the window cancels.
    EndSelection(rect().contains(event->position().toPoint()) ? UWM_COLOR_SELENDOK : UWM_COLOR_SELENDCANCEL);
}

void CColourPopup::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        EndSelection(UWM_COLOR_SELENDOK);
        return;
    case Qt::Key_Escape:
        EndSelection(UWM_COLOR_SELENDCANCEL);
        return;
    case Qt::Key_Down:
    case Qt::Key_Up:
    case Qt::Key_Left:
    case Qt::Key_Right:
        // The selection moves at once and is reported like a mouse move; the popup stays open
        // until a key ends it.
        ChangeSelection(
            MoveSelection(m_nCurrentSel, event->key(), !m_rectDefaultText.isEmpty(), !m_rectCustomText.isEmpty()));
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

// A click outside closes a popup before any release reaches it: that is the
// end without a choice.
void CColourPopup::closeEvent(QCloseEvent *event)
{
    // Already ended when the close comes from EndSelection itself; only a close from elsewhere is
    // reported as a cancel here.
    if (!m_bEnded && !m_bChildWindowVisible)
        EndSelection(UWM_COLOR_SELENDCANCEL);
    QWidget::closeEvent(event);
}

void CColourPopup::paintEvent(QPaintEvent *)
{
    QPainter dc(this);
    dc.fillRect(rect(), palette().color(QPalette::Button));
    if (!m_rectDefaultText.isEmpty())
        DrawCell(dc, DEFAULT_BOX_VALUE);
    for (int i = 0; i < kColourCount; ++i)
        DrawCell(dc, i);
    if (!m_rectCustomText.isEmpty())
        DrawCell(dc, CUSTOM_BOX_VALUE);
    // Drawn last, so that the cells do not paint over the frame.
    qDrawWinPanel(&dc, rect(), palette(), false);
}

// A sunken outer edge marks the chosen cell, a raised inner edge the current one.
void CColourPopup::DrawEdges(QPainter &dc, const QRect &rect, int nIndex)
{
    const QColor shadow = palette().color(QPalette::Dark);
    const QColor light = palette().color(QPalette::Light);
    const auto edge = [&dc](const QRect &box, const QColor &topLeft, const QColor &bottomRight) {
        dc.setPen(topLeft);
        dc.drawLine(box.topLeft(), box.topRight());
        dc.drawLine(box.topLeft(), box.bottomLeft());
        dc.setPen(bottomRight);
        dc.drawLine(box.bottomLeft(), box.bottomRight());
        dc.drawLine(box.topRight(), box.bottomRight());
    };
    // A cell that is both chosen and current gets both edges, the raised one a pixel further in.
    if (nIndex == m_nChosenColourSel)
        edge(rect, shadow, light);
    if (nIndex == m_nCurrentSel)
        edge(rect.adjusted(1, 1, -1, -1), light, shadow);
}

void CColourPopup::DrawCell(QPainter &dc, int nIndex)
{
    const QRect cell = GetCellRect(nIndex);
    // The chosen cell loses its special background while it is current, and shows the edges alone.
    const bool chosenOnly = nIndex == m_nChosenColourSel && nIndex != m_nCurrentSel;
    const QColor shadow = palette().color(QPalette::Dark);
    if (IsColourCell(nIndex)) {
        dc.fillRect(cell, palette().color(chosenOnly ? QPalette::Highlight : QPalette::Button));
        DrawEdges(dc, cell, nIndex);
        // 2 + 1 = 3 pixels on each side leave a 12 x 12 swatch in an 18 x 18 cell, clear of both
        // edges.
        const int inset = m_nMargin + 1;
        const QRect swatch = cell.adjusted(inset, inset, -inset, -inset);
        dc.fillRect(swatch, ColorFromRef(kColours[size_t(nIndex)].crColour));
        dc.setPen(shadow);
        dc.setBrush(Qt::NoBrush);
        dc.drawRect(swatch.adjusted(0, 0, -1, -1));
        return;
    }
    dc.fillRect(cell, palette().color(chosenOnly ? QPalette::Midlight : QPalette::Button));
    DrawEdges(dc, cell, nIndex);
    dc.setPen(shadow);
    dc.setBrush(Qt::NoBrush);
    if (nIndex == DEFAULT_BOX_VALUE) {
        const int inset = 2 * m_nMargin;
        // A frame 4 pixels inside the cell; the extra 1 makes up for drawRect drawing one pixel
        // beyond the given width and height.
        dc.drawRect(cell.adjusted(inset, inset, -inset - 1, -inset - 1));
    } else {
        // A raised ridge above the custom cell parts it from the grid.
        dc.drawLine(cell.left(), cell.top() + 1, cell.right(), cell.top() + 1);
        dc.setPen(palette().color(QPalette::Light));
        dc.drawLine(cell.topLeft(), cell.topRight());
    }
    // The pen still holds an edge colour from the lines above and must be set again for the text.
    dc.setPen(palette().color(QPalette::ButtonText));
    dc.drawText(cell, Qt::AlignCenter | Qt::TextSingleLine,
                nIndex == DEFAULT_BOX_VALUE ? m_strDefaultText : m_strCustomText);
}

} // namespace COM_CONTROL
