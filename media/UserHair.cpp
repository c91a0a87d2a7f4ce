/*
 * Shows name chips, each with a remove mark, in wrapped rows that two buttons scroll by whole
 * rows. AddItem measures a chip; LayoutRows turns the sizes into rows and positions for the
 * current width, and GetScrollStart uses it to find the chip that opens the scroll row. Painting
 * starts at that chip and writes the positions back into the chips. The mouse release tests
 * against these, so a click relies on the paint before it.
 */
#include "media/UserHair.h"

#include "controls/BmpButton.h"
#include "controls/OutsideText.h"
#include "core/MainData.h"
#include "core/ResourcePath.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

namespace COM_CONTROL {

namespace {

constexpr int kButtonColumn = 17; // width of the scroll buttons' column
constexpr int kButtonHeight = 20;
constexpr int kRowWidthLoss = 21;     // 2 pixels on the left, 19 for the buttons
constexpr int kGap = 4;               // between chips and rows, and above the first row
constexpr qreal kChipExtraWidth = 16; // room for the remove mark
constexpr qreal kChipExtraHeight = 2;
constexpr int kMarkSize = 10;
constexpr int kMarkRight = 14; // mark's left from the chip's right edge
constexpr int kMarkHit = 15;   // the mark's column, counted from the right edge
constexpr QRgb kFrameColour = 0xFFA6AEB4;

} // namespace

CUserHair::CUserHair(QWidget *parent)
    : QWidget(parent), m_strFontFace(g_MainData.m_strFontFace), m_btnUp(new CBmpButton(this, IDC_SCROLL_UP)),
      m_btnDown(new CBmpButton(this, IDC_SCROLL_DOWN))
{
    setObjectName(QStringLiteral("CUserHair"));
    const CGetResourcePath paths;
    const auto image = [&paths](const char *name) { return paths.GetImagePath(kMemoCategory, QLatin1String(name)); };
    m_btnUp->SetImages(image("whisper-top.png"), image("whisper-top3.png"), image("whisper-top2.png"), QString());
    m_btnDown->SetImages(image("whisper-under.png"), image("whisper-under3.png"), image("whisper-under2.png"),
                         QString());
    for (CBmpButton *button : {m_btnUp, m_btnDown}) {
        button->resize(kButtonColumn, kButtonHeight);
        button->ShowImage(CBmpButton::BMP_NORMAL);
    }
    connect(m_btnUp, &QAbstractButton::clicked, this, &CUserHair::ScrollUp);
    connect(m_btnDown, &QAbstractButton::clicked, this, &CUserHair::ScrollDown);
    PlaceButtons();
}

CUserHair::~CUserHair() = default;

QFont CUserHair::ChipFont() const
{
    QFont font(m_strFontFace);
    font.setPointSize(m_nFontSize);
    return font;
}

void CUserHair::AddItem(const QString &name, TreeCtrlItem *user)
{
    auto chip = std::make_unique<STITEM>();
    chip->strName = name;
    chip->pUser = user;
    chip->strKey = user ? user->m_UserInfo.m_strKey : QString();
    // A chip shows a name a colleague chose: only what a field keeps of it is measured.
    const QRectF box = QFontMetricsF(ChipFont()).boundingRect(QRectF(rect()), 0, COM_CONTROL::OutsideFieldText(name));
    // Layout, painting and clicks use only the width and height of this box; the place comes from
    // LayoutRows.
    chip->rcBox = QRectF(box.x(), box.y(), box.width() + kChipExtraWidth, box.height() + kChipExtraHeight);
    m_arrChips.push_back(std::move(chip));
    update();
}

int CUserHair::RowWidth() const
{
    return width() - kRowWidthLoss;
}

// Fills rows one after the other and counts them from the chip at from, not from the first of all.
// In a widget 221 wide a row has 200: two chips of 90 by 18 get left 4 and 98, and a third, as 188
// + 90 + 4 is not below 200, opens row 1 at left 4, top 26.
std::vector<CUserHair::PLACE> CUserHair::LayoutRows(int from) const
{
    std::vector<PLACE> places;
    const int rowWidth = RowWidth();
    qreal x = 0;
    qreal top = kGap;
    int row = 0;
    for (std::size_t i = std::size_t(qMax(0, from)); i < m_arrChips.size(); ++i) {
        const QRectF &box = m_arrChips[i]->rcBox;
        // A chip wider than a row stands alone on its row instead of never
        // being placed.
        if (!(x + box.width() + kGap < rowWidth) && x > 0) {
            x = 0;
            ++row;
            top += box.height() + kGap;
        }
        places.push_back({row, int(x) + kGap, int(top)});
        x += box.width() + kGap;
    }
    return places;
}

// Lays out all chips anew, so the answer follows the present width and chips: the index of the
// scroll row's first chip, or -1 when there are no chips or no such row.
int CUserHair::GetScrollStart() const
{
    if (m_arrChips.empty())
        return -1;
    const std::vector<PLACE> places = LayoutRows(0);
    for (std::size_t i = 0; i < places.size(); ++i) {
        if (places[i].row == m_nScrollRow)
            return int(i);
    }
    return -1;
}

void CUserHair::ScrollUp()
{
    if (m_nScrollRow <= 0)
        return;
    --m_nScrollRow;
    // The button column does not change, so it is left out of the repaint.
    update(0, 0, width() - kButtonColumn, height());
}

void CUserHair::ScrollDown()
{
    // Steps first and checks then: with rows 0 to 2 and row 2 on top, row 3 has no chip and the
    // step is taken back.
    ++m_nScrollRow;
    if (GetScrollStart() < 0) {
        --m_nScrollRow;
        return;
    }
    update(0, 0, width() - kButtonColumn, height());
}

void CUserHair::PlaceButtons()
{
    m_btnUp->move(width() - kButtonColumn, 0);
    m_btnDown->move(width() - kButtonColumn, height() - kButtonHeight);
}

void CUserHair::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    PlaceButtons();
}

void CUserHair::paintEvent(QPaintEvent *)
{
    QPixmap buffer(size());
    buffer.fill(Qt::white);
    QPainter dc(&buffer);
    const int start = GetScrollStart();
    if (!m_arrChips.empty() && start < 0)
        return; // nothing at all in this pass, as when the rows ran out
    if (start >= 0) {
        const CGetResourcePath paths;
        const QPixmap back(paths.GetImagePath(kMemoCategory, QStringLiteral("whisper-name.png")));
        const QPixmap mark(paths.GetImagePath(kMemoCategory, QStringLiteral("whisper-cancel-2.png")));
        dc.setFont(ChipFont());
        dc.setPen(Qt::black);
        // Starting at a row's first chip breaks the rows just as the full layout does, with that
        // row now at the top.
        const std::vector<PLACE> places = LayoutRows(start);
        for (std::size_t i = 0; i < places.size(); ++i) {
            STITEM &chip = *m_arrChips[std::size_t(start) + i];
            chip.nLeft = places[i].left;
            chip.nTop = places[i].top;
            const QRectF box(chip.nLeft, chip.nTop, chip.rcBox.width(), chip.rcBox.height());
            if (!back.isNull())
                dc.drawPixmap(box, back, QRectF(back.rect()));
            dc.drawPixmap(QRect(int(box.right()) - kMarkRight, chip.nTop + kGap, kMarkSize, kMarkSize), mark);
            dc.drawText(QRectF(chip.nLeft, chip.nTop + 2, box.width(), box.height()),
                        COM_CONTROL::OutsideFieldText(chip.strName));
            // The first chip below the bottom edge ends the pass; those after it keep the
            // positions they had.
            if (chip.nTop > height())
                break;
        }
    }
    dc.setPen(QColor::fromRgba(kFrameColour));
    dc.drawRect(0, 0, width() - 1, height() - 1);
    // The painter must let go of the buffer before the buffer is drawn to the widget.
    dc.end();
    QPainter(this).drawPixmap(0, 0, buffer);
}

void CUserHair::mouseReleaseEvent(QMouseEvent *event)
{
    const int start = GetScrollStart();
    const QPoint p = event->position().toPoint();
    for (int i = qMax(start, 0); start >= 0 && i < int(m_arrChips.size()); ++i) {
        const STITEM &chip = *m_arrChips[std::size_t(i)];
        // For a chip at left 4 and 90 wide, right is 94: the mark is drawn from x 80, and clicks
        // at x 80 to 93 hit it at nearly any height of the chip.
        const int right = int(chip.nLeft + chip.rcBox.width());
        const int bottom = int(chip.nTop + chip.rcBox.height());
        if (right - kMarkHit < p.x() && p.x() < right && chip.nTop < p.y() && p.y() < bottom) {
            if (int(m_arrChips.size()) > m_nMinItems) {
                m_arrChips.erase(m_arrChips.begin() + i);
                update();
            }
            // After the erase, chip refers to a destroyed item, so the loop must not go on.
            break;
        }
        // Chips further on may not have been placed by the last paint.
        if (bottom > height())
            break;
    }
    QWidget::mouseReleaseEvent(event);
}

} // namespace COM_CONTROL
