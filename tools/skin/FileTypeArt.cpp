// File-type pictures (image/ext): a 70 x 70 sheet of paper with a folded
// corner and a coloured band naming the extension, one per common type, and
// "default_file.png" (lines of text, no band) for every other type. File
// boxes draw them where a picture file would show its thumbnail, and offers
// of other files carry them as their thumbnail.
#include "SkinArt.h"
#include "SkinPalette.h"
#include "SkinShapes.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainterPath>

namespace skin {

namespace {

constexpr char kFolder[] = "ext";
constexpr char kDefaultName[] = "default_file.png";
constexpr QSize kIconSize(70, 70);

// The sheet inside the icon, its folded corner, and the band across it.
constexpr QRectF kSheet(14.5, 4.5, 41, 61);
constexpr qreal kFold = 12;
constexpr qreal kSheetRadius = 2;
constexpr QRectF kBand(8, 38, 54, 17);
constexpr qreal kBandRadius = 2.5;
constexpr qreal kBandTextPixels = 10;
constexpr qreal kBandTextMargin = 3;
constexpr QRgb kSheetFill = 0xFFFFFFFF;
constexpr QRgb kSheetEdge = 0xFF9AA7B4;
constexpr QRgb kFoldFill = 0xFFE3E9EF;
constexpr QRgb kLineColour = 0xFFC9D2DB;
// Text lines on the sheet: from this top, this far apart, inset from its sides.
constexpr qreal kLinesTop = 20;
constexpr qreal kLineStep = 6;
constexpr qreal kLineInset = 6;

// Band colours by family.
constexpr QRgb kText = 0xFF2F6DB5;
constexpr QRgb kSpreadsheet = 0xFF2E8B57;
constexpr QRgb kSlides = 0xFFD0652B;
constexpr QRgb kPdf = 0xFFCC3B33;
constexpr QRgb kArchive = 0xFF9A7424;
constexpr QRgb kPicture = 0xFF7E57C2;
constexpr QRgb kSound = 0xFF00897B;
constexpr QRgb kMovie = 0xFFAD3D7A;
constexpr QRgb kProgram = 0xFF5B6672;
constexpr QRgb kWeb = 0xFF3C8DBC;

struct CFileType
{
    const char *ext;
    QRgb band;
};

constexpr CFileType kTypes[] = {
    {"txt", kText},        {"doc", kText},         {"docx", kText},       {"hwp", kText},    {"rtf", kText},
    {"xls", kSpreadsheet}, {"xlsx", kSpreadsheet}, {"csv", kSpreadsheet}, {"ppt", kSlides},  {"pptx", kSlides},
    {"pdf", kPdf},         {"zip", kArchive},      {"rar", kArchive},     {"7z", kArchive},  {"alz", kArchive},
    {"egg", kArchive},     {"gz", kArchive},       {"tar", kArchive},     {"jpg", kPicture}, {"jpeg", kPicture},
    {"png", kPicture},     {"gif", kPicture},      {"bmp", kPicture},     {"tif", kPicture}, {"tiff", kPicture},
    {"mp3", kSound},       {"wav", kSound},        {"wma", kSound},       {"mp4", kMovie},   {"avi", kMovie},
    {"mov", kMovie},       {"wmv", kMovie},        {"mkv", kMovie},       {"exe", kProgram}, {"msi", kProgram},
    {"dll", kProgram},     {"html", kWeb},         {"htm", kWeb},         {"xml", kWeb},
};

void DrawSheet(QPainter &dc)
{
    QPainterPath sheet;
    sheet.moveTo(kSheet.left() + kSheetRadius, kSheet.top());
    sheet.lineTo(kSheet.right() - kFold, kSheet.top());
    sheet.lineTo(kSheet.right(), kSheet.top() + kFold);
    sheet.lineTo(kSheet.right(), kSheet.bottom() - kSheetRadius);
    sheet.quadTo(kSheet.right(), kSheet.bottom(), kSheet.right() - kSheetRadius, kSheet.bottom());
    sheet.lineTo(kSheet.left() + kSheetRadius, kSheet.bottom());
    sheet.quadTo(kSheet.left(), kSheet.bottom(), kSheet.left(), kSheet.bottom() - kSheetRadius);
    sheet.lineTo(kSheet.left(), kSheet.top() + kSheetRadius);
    sheet.quadTo(kSheet.left(), kSheet.top(), kSheet.left() + kSheetRadius, kSheet.top());
    sheet.closeSubpath();
    dc.setPen(QPen(Colour(kSheetEdge), 1));
    dc.setBrush(Colour(kSheetFill));
    dc.drawPath(sheet);

    QPainterPath fold;
    fold.moveTo(kSheet.right() - kFold, kSheet.top());
    fold.lineTo(kSheet.right() - kFold, kSheet.top() + kFold);
    fold.lineTo(kSheet.right(), kSheet.top() + kFold);
    fold.closeSubpath();
    dc.setBrush(Colour(kFoldFill));
    dc.drawPath(fold);
}

void DrawLines(QPainter &dc, qreal bottom)
{
    dc.setPen(QPen(Colour(kLineColour), 2, Qt::SolidLine, Qt::RoundCap));
    for (qreal y = kLinesTop; y <= bottom; y += kLineStep)
        dc.drawLine(QPointF(kSheet.left() + kLineInset, y), QPointF(kSheet.right() - kLineInset, y));
}

void DrawTypeIcon(QPainter &dc, const CFileType &type)
{
    DrawSheet(dc);
    DrawLines(dc, kBand.top() - kLineStep / 2);
    dc.setPen(Qt::NoPen);
    dc.setBrush(Colour(type.band));
    dc.drawRoundedRect(kBand, kBandRadius, kBandRadius);

    // Long extensions shrink to fit the band.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    font.setPixelSize(int(kBandTextPixels));
    const QString label = QString::fromLatin1(type.ext).toUpper();
    const qreal room = kBand.width() - 2 * kBandTextMargin;
    const qreal width = QFontMetricsF(font).horizontalAdvance(label);
    if (width > room)
        font.setPixelSize(int(kBandTextPixels * room / width));
    dc.setFont(font);
    dc.setPen(Colour(kOnColour));
    dc.drawText(kBand, Qt::AlignCenter, label);
}

void DrawDefaultIcon(QPainter &dc)
{
    DrawSheet(dc);
    DrawLines(dc, kSheet.bottom() - kLineStep);
}

bool AddFileTypeArt()
{
    for (const CFileType &type : kTypes)
        AddSkinArt({kFolder, QString::fromLatin1(type.ext) + QStringLiteral(".png"), kIconSize,
                    [type](QPainter &dc) { DrawTypeIcon(dc, type); }});
    AddSkinArt({kFolder, kDefaultName, kIconSize, DrawDefaultIcon});
    return true;
}

const bool kRegistered = AddFileTypeArt();

} // namespace

} // namespace skin
