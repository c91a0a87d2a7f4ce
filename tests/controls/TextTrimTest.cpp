/*
 * Checks how a text is wrapped into a box of a given size: lines break between words or at line
 * breaks in the text, and an ellipsis ends the last line when there is no room for the rest.
 * Widths and heights are measured with the metrics of the same font that is passed in, so the
 * checks hold whichever font the system uses for the requested one.
 */
#include "controls/TextTrim.h"

#include <QFontMetricsF>
#include <gtest/gtest.h>

using COM_CONTROL::kEllipsis;
using COM_CONTROL::WrapTextWithWordEllipsis;

namespace {

QFont TestFont()
{
    QFont font("Tahoma");
    font.setPointSize(11);
    font.setBold(true);
    return font;
}

} // namespace

TEST(TextTrim, ShortTextIsOneUntouchedLine)
{
    EXPECT_EQ(WrapTextWithWordEllipsis("Saved", TestFont(), QSizeF(288, 86)), QStringList{"Saved"});
}

TEST(TextTrim, LinesFitTheWidthAndBreakBetweenWords)
{
    const QFont font = TestFont();
    const QString text = "alpha beta gamma delta epsilon zeta eta theta iota kappa";
    // The height is ample, so the width alone decides the breaks.
    const QStringList lines = WrapTextWithWordEllipsis(text, font, QSizeF(120, 1000));
    ASSERT_GT(lines.size(), 1);
    const QFontMetricsF metrics(font);
    for (const QString &line : lines) {
        EXPECT_LE(metrics.horizontalAdvance(line), 120.0) << line.toStdString();
        EXPECT_FALSE(line.startsWith(' ') || line.endsWith(' '));
    }
    // Joining with single blanks restores the text, so no word was lost or doubled.
    EXPECT_EQ(lines.join(' '), text);
}

TEST(TextTrim, OverflowEndsTheLastFittingLineWithAnEllipsis)
{
    const QFont font = TestFont();
    const qreal line = QFontMetricsF(font).lineSpacing();
    const QString text = QString("word ").repeated(60).trimmed();
    const struct
    {
        // Whole lines that fit: 2.5 line heights give 2. Even 0.3 of a line still yields one line,
        // not none.
        qreal height;
        int lines;
    } rows[] = {{line * 2.5, 2}, {line * 1.0, 1}, {line * 0.3, 1}};
    for (const auto &row : rows) {
        const QStringList lines = WrapTextWithWordEllipsis(text, font, QSizeF(150, row.height));
        ASSERT_EQ(lines.size(), row.lines) << row.height;
        // The cut falls after a whole word, with the ellipsis directly behind it.
        EXPECT_TRUE(lines.back().endsWith(QString("word") + QChar(kEllipsis))) << lines.back().toStdString();
        EXPECT_LE(QFontMetricsF(font).horizontalAdvance(lines.back()), 150.0);
    }
}

TEST(TextTrim, AWordWiderThanTheBoxIsCutByCharacters)
{
    const QFont font = TestFont();
    const qreal line = QFontMetricsF(font).lineSpacing();
    // The first word offers no place to break, so it has to be cut inside.
    const QStringList lines = WrapTextWithWordEllipsis(QString("x").repeated(200) + " tail", font, QSizeF(60, line));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].endsWith(QChar(kEllipsis)));
    EXPECT_TRUE(lines[0].startsWith("xx"));
    EXPECT_LE(QFontMetricsF(font).horizontalAdvance(lines[0]), 60.0);
}

TEST(TextTrim, LineBreaksInTheTextStartNewLines)
{
    // "\r\n" counts as one break and leaves neither an empty line nor a stray "\r".
    EXPECT_EQ(WrapTextWithWordEllipsis("first\nsecond\r\nthird", TestFont(), QSizeF(288, 200)),
              (QStringList{"first", "second", "third"}));
}
