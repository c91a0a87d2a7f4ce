/*
 * Checks the painting of a tree list whose header is assembled from three skin pictures. The
 * fixture builds a temporary program folder, points the header at it and leaves the writing of the
 * pictures to each test, so the bare case can be tested too. Tests fill the list, show it, grab
 * the header or the rows into an image and judge single pixels by colour. The last test also
 * listens to the debug trace and switches the list to owner-drawn rows.
 */
#include "controls/ControlTestUtil.h"
#include "tests/common/TestUtil.h"

#include "controls/SkinListCtrl.h"
#include "core/DebugTrace.h"

#include <QDir>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace COM_CONTROL;

namespace {

constexpr QRgb kLeft = 0xFFFF0000;  // "Column-1.png" in the test's skin
constexpr QRgb kFace = 0xFF00FF00;  // "Column-2.png"
constexpr QRgb kRight = 0xFF0000FF; // "Column-3.png"
constexpr QRgb kText = 0xFF414141;

class SkinListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(m_program.filePath("image/control")));
        // The path handed over is that of a program file inside the temporary folder; the pictures
        // are looked for in image/control beside it. The file itself is never created.
        m_list.GetHeaderCtrl()->SetResourcePath(CGetResourcePath(m_program.filePath("program")));
        m_list.resize(300, 200);
    }
    void WritePictures()
    {
        // Every picture is one flat colour, so the colour of a grabbed pixel tells which picture
        // was painted there.
        const std::pair<const char *, QRgb> pictures[] = {
            {"Column-1.png", kLeft}, {"Column-2.png", kFace}, {"Column-3.png", kRight}};
        for (const auto &[name, colour] : pictures) {
            QImage image(3, 20, QImage::Format_ARGB32);
            image.fill(colour);
            ASSERT_TRUE(image.save(m_program.filePath(QString("image/control/") + name)));
        }
    }
    void Show()
    {
        m_list.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_list, kctest::kHangMs));
    }
    QImage Header() { return m_list.GetHeaderCtrl()->viewport()->grab().toImage(); }

    QTemporaryDir m_program;
    CSkinListCtrl m_list;
};

bool IsPicture(QRgb pixel)
{
    // Alpha is forced to opaque first, since a grabbed image may carry a different alpha byte than
    // the constants.
    pixel |= 0xFF000000u;
    return pixel == kLeft || pixel == kFace || pixel == kRight;
}

// Where the header's pixels are neither skin picture nor the empty
// background at (1, 1): the caption.
QRect TextBox(const QImage &image, int left, int right)
{
    const QRgb background = image.pixel(1, 1);
    // Starts as a null rectangle and grows by each pixel found, so an empty result means that no
    // caption was drawn.
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = left; x < right; ++x)
            if (!IsPicture(image.pixel(x, y)) && image.pixel(x, y) != background)
                box |= QRect(x, y, 1, 1);
    return box;
}

} // namespace

// The picture is only 3 by 20 while the header is 200 by 24, so a face colour at all corners and
// in the middle proves that it is stretched both ways.
TEST_F(SkinListTest, EmptyHeaderShowsOnlyTheStretchedFace)
{
    WritePictures();
    QStandardItemModel noColumns;
    CSkinHeaderCtrl header;
    header.SetResourcePath(CGetResourcePath(m_program.filePath("program")));
    header.setModel(&noColumns);
    header.resize(200, 24);
    header.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&header, kctest::kHangMs));
    const QImage shot = header.viewport()->grab().toImage();
    ASSERT_EQ(shot.size(), QSize(200, 24));
    for (const int x : {0, 1, 100, 199})
        for (const int y : {0, 12, 23})
            EXPECT_EQ(shot.pixel(x, y) | 0xFF000000u, kFace) << x << "," << y;
}

TEST_F(SkinListTest, ColumnsGetEdgesFaceAndText)
{
    WritePictures();
    m_list.setHeaderLabels({"Time", "Name"});
    // Otherwise the last column would grow to the header's full width and leave no background to
    // check at x 180.
    m_list.header()->setStretchLastSection(false);
    m_list.setColumnWidth(0, 100);
    m_list.setColumnWidth(1, 80);
    m_list.headerItem()->setTextAlignment(1, Qt::AlignRight); // not used by the paint
    Show();
    const QImage header = Header();
    // Samples close to the bottom edge, below the captions, so that text does not hide the
    // pictures.
    const int y = header.height() - 2;
    const auto at = [&](int x) { return header.pixel(x, y) | 0xFF000000u; };
    // Column 0 covers x 0 to 99 and column 1, 80 wide, covers 100 to 179. Each has one pixel of
    // left edge, then the face, then one pixel of right edge.
    EXPECT_EQ(at(0), kLeft);
    EXPECT_EQ(at(1), kFace);
    EXPECT_EQ(at(98), kFace);
    EXPECT_EQ(at(99), kRight);
    EXPECT_EQ(at(100), kLeft);
    EXPECT_EQ(at(178), kFace);
    EXPECT_EQ(at(179), kRight);
    EXPECT_EQ(at(180), kFace); // the header background beyond the last column

    for (const auto &[left, right] : {std::pair{0, 100}, std::pair{100, 180}}) {
        const QRect text = TextBox(header, left, right);
        ASSERT_FALSE(text.isEmpty()) << left;
        EXPECT_GE(text.left(), left + 2) << left; // from x + 3, less a pixel of smoothing
        EXPECT_LE(text.left(), left + 5) << left; // left-aligned whatever the item says
        EXPECT_GE(text.top(), 4) << left;
    }
    // The darkest caption pixel is the caption colour itself
    int darkest = 255;
    QRgb darkestPixel = 0;
    // Smoothing blends the glyph edges with the lighter face, so the darkest pixel that is no
    // picture colour comes closest to the pure text colour.
    for (int x = 0; x < 180; ++x)
        for (int yy = 0; yy < header.height(); ++yy)
            if (!IsPicture(header.pixel(x, yy)) && qGray(header.pixel(x, yy)) < darkest) {
                darkest = qGray(header.pixel(x, yy));
                darkestPixel = header.pixel(x, yy) | 0xFF000000u;
            }
    // (within the rounding of the text's smoothing)
    EXPECT_NEAR(qRed(darkestPixel), qRed(kText), 2);
    EXPECT_NEAR(qGreen(darkestPixel), qGreen(kText), 2);
    EXPECT_NEAR(qBlue(darkestPixel), qBlue(kText), 2);
}

// WritePictures is not called, so the picture folder exists but is empty.
TEST_F(SkinListTest, MissingPicturesStillDrawTheTexts)
{
    m_list.setHeaderLabels({"Time", "Name"});
    m_list.setColumnWidth(0, 100);
    Show();
    const QImage header = Header();
    EXPECT_FALSE(TextBox(header, 0, 100).isEmpty());
    EXPECT_FALSE(TextBox(header, 100, 180).isEmpty());
}

TEST_F(SkinListTest, RowsAlternateGreyAndWhite)
{
    WritePictures();
    m_list.setHeaderLabels({"Time", "Name"});
    for (int i = 0; i < 4; ++i)
        new QTreeWidgetItem(&m_list, {QString("row %1").arg(i), "x"});
    Show();
    const QImage rows = m_list.viewport()->grab().toImage();
    // Near the right edge, clear of the short row texts, so only the row's background is read.
    const int x = rows.width() - 5;
    const QRgb expected[] = {0xFFF2F2F2, 0xFFFFFFFF, 0xFFF2F2F2, 0xFFFFFFFF};
    for (int i = 0; i < 4; ++i) {
        const QRect row = m_list.visualItemRect(m_list.topLevelItem(i));
        EXPECT_EQ(rows.pixel(x, row.center().y()) | 0xFF000000u, expected[i]) << i;
        EXPECT_EQ(CSkinListCtrl::RowColour(i).rgba(), expected[i]) << i;
    }
    const QRect last = m_list.visualItemRect(m_list.topLevelItem(3));
    // A fifth row would be grey, so white here shows that the alternation stops at the last item.
    EXPECT_EQ(rows.pixel(x, last.bottom() + 10) | 0xFF000000u, 0xFFFFFFFFu); // below the rows
}

namespace {

// Global because a Qt message handler is a plain function and cannot capture a test's state.
QStringList g_traced;

void RecordTrace(QtMsgType, const QMessageLogContext &, const QString &text)
{
    g_traced.append(text);
}

} // namespace

TEST_F(SkinListTest, RowPaintsAreTracedAndOwnerDrawnRowsAreMeasured)
{
    m_list.setHeaderLabels({"Time", "Name"});
    new QTreeWidgetItem(&m_list, {"row", "x"});
    const int reportHeight = m_list.sizeHintForRow(0);
    EXPECT_LT(reportHeight, CSkinListCtrl::kMeasuredItemHeight); // a report keeps its own rows

    // Tracing and the handler are on before the first paint and are put back before the check. A
    // failed ASSERT inside Show leaves only Show, so the restoring lines still run.
    SetDebugTraceEnabled(true);
    g_traced.clear();
    const QtMessageHandler previous = qInstallMessageHandler(RecordTrace);
    Show();
    // repaint() paints before it returns, so its trace arrives while the recorder is still
    // installed.
    m_list.viewport()->repaint();
    qInstallMessageHandler(previous);
    SetDebugTraceEnabled(false);
    EXPECT_TRUE(g_traced.contains(QStringLiteral("[MESS]CDRF_NOTIFYITEMDRAW"))) << g_traced.join(u'|').toStdString();

    m_list.SetOwnerDrawFixed(true);
    // The same row that was lower than kMeasuredItemHeight as a report must now take exactly that
    // height, both as a hint and in the laid-out item.
    EXPECT_EQ(m_list.sizeHintForRow(0), CSkinListCtrl::kMeasuredItemHeight);
    EXPECT_EQ(m_list.visualItemRect(m_list.topLevelItem(0)).height(), CSkinListCtrl::kMeasuredItemHeight);
}
