/*
 * Gathers the pictures under a folder, flows them into rows beneath folder headings and paints
 * them all into one PNG. WriteContactSheet works in two passes: it first places every cell,
 * because the sheet's height is known only when the last row is closed, and then paints the cells
 * in that order. The cells point into the vector that Collect returned, so that vector must not
 * change or go away until painting is done.
 */
#include "ContactSheet.h"

#include <QDir>
#include <QDirIterator>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <vector>

namespace skin {

namespace {

constexpr int kSheetWidth = 1400;
constexpr int kPadding = 10;
constexpr int kGap = 8;     // between the 1x and the 2x picture
constexpr int kChecker = 4; // checkerboard square
constexpr int kLabelPoints = 8;
constexpr int kHeadingPoints = 11;
constexpr QRgb kSheetColour = 0xFFFFFFFF;
constexpr QRgb kCheckerLight = 0xFFF2F2F2;
constexpr QRgb kCheckerDark = 0xFFDADADA;
constexpr QRgb kLabelColour = 0xFF333333;
constexpr char kTwinMark[] = "@2x.";

// The folder is relative to the image root and empty for pictures directly in it. The twin is a
// null image, 0 x 0, when no @2x file can be loaded.
struct CEntry
{
    QString folder;
    QString name;
    QImage single;
    QImage twin;
};

// The file's pixels one to one: Qt gives "@2x" files a density of 2, which
// would draw them at the size of their 1x twin.
QImage NativePixels(const QString &path)
{
    QImage image(path);
    image.setDevicePixelRatio(1);
    return image;
}

std::vector<CEntry> Collect(const QString &imageDir)
{
    std::vector<CEntry> entries;
    const QDir root(QDir(imageDir).absolutePath());
    QDirIterator it(root.path(), {QStringLiteral("*.png"), QStringLiteral("*.bmp")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // A twin enters the list only through its 1x partner, so it gets no cell of its own and
        // does not add to the count.
        if (path.contains(QLatin1String(kTwinMark)))
            continue;
        const QString relative = root.relativeFilePath(path);
        // For a file directly in the root the slash is -1: the folder then becomes left(0), which
        // is empty, and the name mid(0), the whole path.
        const qsizetype slash = relative.lastIndexOf(QLatin1Char('/'));
        const QString suffix = QFileInfo(path).suffix();
        const QString twinPath = path.left(path.size() - suffix.size() - 1) + QStringLiteral("@2x.") + suffix;
        entries.push_back({relative.left(std::max<qsizetype>(slash, 0)), relative.mid(slash + 1), NativePixels(path),
                           NativePixels(twinPath)});
    }
    // The directory walk promises no order. Sorting by folder first keeps a folder's pictures
    // together; otherwise the layout would repeat its heading.
    std::sort(entries.begin(), entries.end(), [](const CEntry &a, const CEntry &b) {
        return a.folder != b.folder ? a.folder < b.folder : a.name < b.name;
    });
    return entries;
}

void DrawOnChecker(QPainter &dc, const QPoint &at, const QImage &image)
{
    if (image.isNull())
        return;
    const QRect area(at, image.size());
    dc.save();
    // Squares overshoot when a side is no multiple of 4: a 13-pixel picture gets squares at 0, 4,
    // 8 and 12, reaching 16, and the clip cuts off the last 3 pixels.
    dc.setClipRect(area);
    for (int y = area.top(); y <= area.bottom(); y += kChecker)
        for (int x = area.left(); x <= area.right(); x += kChecker)
            dc.fillRect(
                x, y, kChecker, kChecker,
                QColor::fromRgba(((x - area.left() + y - area.top()) / kChecker) % 2 ? kCheckerDark : kCheckerLight));
    dc.restore();
    dc.drawImage(at, image);
}

struct CCell
{
    // Not owned. A heading cell points to the first entry of its folder, just to get the folder's
    // name.
    const CEntry *entry;
    QRect rect;
    bool heading; // a folder heading instead of a picture
};

} // namespace

int WriteContactSheet(const QString &imageDir, const QString &sheetFile)
{
    const std::vector<CEntry> entries = Collect(imageDir);
    QFont label;
    label.setPointSize(kLabelPoints);
    QFont heading = label;
    heading.setPointSize(kHeadingPoints);
    heading.setBold(true);
    const QFontMetrics labelMetrics(label);
    const QFontMetrics headingMetrics(heading);

    std::vector<CCell> cells;
    int x = kPadding, y = kPadding, rowHeight = 0;
    QString folder;
    // Moves down by the tallest cell of the row being closed, so it must run before rowHeight is
    // set for the next one.
    auto newRow = [&] {
        x = kPadding;
        y += rowHeight + kPadding;
        rowHeight = 0;
    };
    for (const CEntry &entry : entries) {
        // The empty-list test gives root pictures their heading too: their folder is empty and
        // equals the initial value of the variable.
        if (entry.folder != folder || cells.empty()) {
            if (!cells.empty())
                newRow();
            folder = entry.folder;
            cells.push_back({&entry, QRect(x, y, kSheetWidth, headingMetrics.height()), true});
            rowHeight = headingMetrics.height();
            newRow();
        }
        // A missing twin counts as 0 wide, but the gap is still reserved.
        const QSize pictures(entry.single.width() + kGap + entry.twin.width(),
                             std::max(entry.single.height(), entry.twin.height()));
        const QSize cell(std::max(labelMetrics.horizontalAdvance(entry.name), pictures.width()),
                         labelMetrics.height() + kGap / 2 + pictures.height());
        // A cell may reach x = 1390 at most. At x = 1300 a cell 100 wide would end at 1400, so it
        // wraps. One that is too wide even for an empty row stays there, since wrapping would gain
        // nothing.
        if (x + cell.width() > kSheetWidth - kPadding && x > kPadding)
            newRow();
        cells.push_back({&entry, QRect(QPoint(x, y), cell), false});
        x += cell.width() + 2 * kPadding;
        rowHeight = std::max(rowHeight, cell.height());
    }
    // Closes the last row so that y becomes the full height. With no pictures y is 10 + 0 + 10 =
    // 20, which still gives a valid blank sheet and a result of 0.
    newRow();

    QImage sheet(kSheetWidth, y, QImage::Format_RGB32);
    sheet.fill(kSheetColour);
    QPainter dc(&sheet);
    dc.setPen(QColor::fromRgba(kLabelColour));
    for (const CCell &cell : cells) {
        if (cell.heading) {
            dc.setFont(heading);
            dc.drawText(cell.rect, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("image/") + cell.entry->folder);
            continue;
        }
        dc.setFont(label);
        // Text drawn at a point sits on its baseline, so the ascent is added to keep the name
        // inside the cell.
        dc.drawText(cell.rect.topLeft() + QPoint(0, labelMetrics.ascent()), cell.entry->name);
        const QPoint pictures = cell.rect.topLeft() + QPoint(0, labelMetrics.height() + kGap / 2);
        DrawOnChecker(dc, pictures, cell.entry->single);
        DrawOnChecker(dc, pictures + QPoint(cell.entry->single.width() + kGap, 0), cell.entry->twin);
    }
    dc.end();
    return sheet.save(sheetFile, "PNG") ? int(entries.size()) : -1;
}

} // namespace skin
