// Plain text from outside: what the shared helpers keep of it (the start a
// width can show, a bounded run of combining marks), that normal texts are
// cut exactly as before, and that hostile ones are elided, wrapped and
// painted by the controls in a bounded time.
#include "controls/OutsideText.h"
#include "common/HostileTexts.h"
#include "common/StallDetector.h"
#include "controls/ControlTestUtil.h"
#include "controls/DlgMessageBox.h"
#include "controls/QevDialog.h"
#include "controls/SkinListCtrl.h"
#include "controls/TextTrim.h"

#include <QFontMetrics>
#include <QTest>
#include <QTextLayout>
#include <QTreeWidgetItem>
#include <gtest/gtest.h>

#include <cmath>

using namespace COM_CONTROL;

namespace outsidetexttest {

constexpr char16_t kAcute = u'\u0301';
constexpr char16_t kJoiner = u'\u2060';
constexpr int kManyMarks = 120000;
constexpr int kWordWidths[] = {0, 10, 40, 80, 120, 200, 400};
constexpr QSizeF kWrapBoxes[] = {{60, 20}, {150, 15}, {150, 45}, {288, 86}, {300, 400}};

// The word cut as it was first written, every head measured anew (time that
// grows with the square of the text): the reference a normal text matches.
QString EllipsisWordByEveryHead(const QString &text, const QFontMetrics &metrics, int width)
{
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    const QString ellipsis(kEllipsis);
    qsizetype cut = text.lastIndexOf(QLatin1Char(' '));
    while (cut > 0) {
        const QString head = text.left(cut).trimmed();
        if (!head.isEmpty() && metrics.horizontalAdvance(head + ellipsis) <= width)
            return head + ellipsis;
        cut = text.lastIndexOf(QLatin1Char(' '), cut - 1);
    }
    return metrics.elidedText(text, Qt::ElideRight, width);
}

// The box wrap as it was first written: every line of the whole text, and
// the last one cut a word at a time.
QStringList WrapOfTheWholeText(const QString &text, const QFont &font, const QSizeF &box)
{
    QString laidOut = text;
    laidOut.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
    laidOut.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(laidOut, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(box.width());
        QString segment = laidOut.mid(line.textStart(), line.textLength());
        segment.remove(QChar::LineSeparator);
        while (!segment.isEmpty() && segment.back().isSpace())
            segment.chop(1);
        lines << segment;
    }
    layout.endLayout();
    const QFontMetricsF metrics(font);
    const int fitting = std::max(1, int(std::floor(box.height() / metrics.lineSpacing())));
    if (lines.size() <= fitting)
        return lines;
    QString line = lines.mid(fitting - 1).join(QLatin1Char(' ')).simplified();
    lines = lines.mid(0, fitting - 1);
    while (!line.isEmpty() && metrics.horizontalAdvance(line + QChar(kEllipsis)) > box.width()) {
        const qsizetype space = line.lastIndexOf(QLatin1Char(' '));
        if (space > 0)
            line = line.left(space).trimmed();
        else
            line.chop(1);
    }
    return lines << line + QChar(kEllipsis);
}

QFont RowFont(bool bold)
{
    QFont font(QStringLiteral("sans-serif"));
    font.setPointSizeF(8);
    font.setBold(bold);
    return font;
}

const QStringList &NormalTexts()
{
    static const QStringList texts = {
        QString(),
        QStringLiteral("Kim"),
        QStringLiteral("Kim Min-jun"),
        QStringLiteral("Ågjpqy 김민준 (Jumping)"),
        QStringLiteral("A colleague with a name far too long for the tree's width"),
        QStringLiteral("   leading blanks, then words"),
        QStringLiteral("trailing blanks   "),
        QStringLiteral("Averyveryverylongfirstwordthatfitsnowhere and then more words"),
        QString::fromUtf8("Nguye\u0302\u0303n Va\u0306n Anh, the marks apart"),
        QStringLiteral("ที่ทำงาน ภาษาไทย ข้อความยาว"),
        QStringLiteral("مرحبا بكم في الشركة الجديدة"),
        QStringLiteral("中文名字 很长的 部门名称 和更多"),
        QStringLiteral("👨‍👩‍👧 family trip 🏴󠁧󠁢󠁳󠁣󠁴󠁿 photos"),
        QStringLiteral("a line\nand the next\r\nand a third one with more words"),
        QStringLiteral("The meeting moved to three o'clock; the room is on the second floor, past the kitchen. "
                       "Bring the printed plans, we will mark them up together."),
    };
    return texts;
}

} // namespace outsidetexttest

using namespace outsidetexttest;

TEST(OutsideText, NormalTextsAreCutAtWordsAsBefore)
{
    for (const bool bold : {false, true}) {
        const QFontMetrics metrics(RowFont(bold));
        for (const QString &text : NormalTexts())
            for (const int width : kWordWidths)
                EXPECT_EQ(EllipsisWord(text, metrics, width), EllipsisWordByEveryHead(text, metrics, width))
                    << text.toStdString() << " at " << width;
    }
}

TEST(OutsideText, NormalTextsAreWrappedIntoABoxAsBefore)
{
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(11);
    font.setBold(true);
    for (const QString &text : NormalTexts())
        for (const QSizeF &box : kWrapBoxes)
            EXPECT_EQ(WrapTextWithWordEllipsis(text, font, box), WrapOfTheWholeText(text, font, box))
                << text.toStdString() << " in " << box.width() << " x " << box.height();
}

TEST(OutsideText, NormalTextsKeepEveryMark)
{
    for (const QString &text : NormalTexts()) {
        EXPECT_EQ(BoundOutsideMarks(text), text);
        EXPECT_EQ(HideSurplusMarks(text), text);
        EXPECT_EQ(ShowableText(text, 400), text);
        EXPECT_EQ(OutsideFieldText(text), text);
    }
}

TEST(OutsideText, MarksBeyondTheBoundInARowAreDropped)
{
    const QString marks(kMaxOutsideMarks, QChar(kAcute));
    const QString tremolo = QString::fromUcs4(U"\U0001D167"); // a mark beyond the basic plane
    const struct
    {
        const char *what;
        QString text;
        QString kept;
    } rows[] = {
        {"one letter, many marks", u'a' + QString(kManyMarks, QChar(kAcute)) + u'b', u'a' + marks + u'b'},
        {"every letter a few too many", QString(u'z' + marks + QChar(kAcute)).repeated(3),
         QString(u'z' + marks).repeated(3)},
        {"marks of two units", u'a' + tremolo.repeated(kMaxOutsideMarks + 5),
         u'a' + tremolo.repeated(kMaxOutsideMarks)},
        {"marks before any letter", QString(kMaxOutsideMarks + 1, QChar(kAcute)), marks},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(BoundOutsideMarks(row.text), row.kept);
        // Hidden in place, the indexes stay: each surplus unit is a joiner.
        const QString hidden = HideSurplusMarks(row.text);
        ASSERT_EQ(hidden.size(), row.text.size());
        QString withoutJoiners = hidden;
        withoutJoiners.remove(QChar(kJoiner));
        EXPECT_EQ(withoutJoiners, row.kept);
    }
}

TEST(OutsideText, OnlyTheStartAWidthCanShowIsKept)
{
    EXPECT_EQ(ShowableUnits(100), 264);
    EXPECT_EQ(ShowableUnits(100, 3), 3 * 264);
    EXPECT_EQ(ShowableUnits(-5, 0), 64);
    EXPECT_EQ(ShowableUnits(1e12), ShowableUnits(1e9));
    bool cut = false;
    EXPECT_EQ(ShowableText(QString(1 << 20, u'x'), 100, 1, &cut), QString(264, u'x'));
    EXPECT_TRUE(cut);
    const QString face = QString::fromUcs4(U"\U0001F600");
    const QString faces = ShowableText(u'a' + face.repeated(1000), 100, 1, &cut);
    EXPECT_TRUE(cut);
    EXPECT_EQ(faces, u'a' + face.repeated(131)); // 264 units would end inside a pair
    EXPECT_EQ(ShowableText(QStringLiteral("short"), 100, 1, &cut), QStringLiteral("short"));
    EXPECT_FALSE(cut);
    EXPECT_EQ(OutsideFieldText(QString(1 << 20, u'y')).size(), kMaxOutsideFieldUnits);
    // A box holds as many lines as fit, and the one it shows in part.
    const QFont font = RowFont(false);
    const qreal line = QFontMetricsF(font).lineSpacing();
    EXPECT_EQ(ShowableText(QString(1 << 20, u'x'), font, QSizeF(100, line * 2.5)).size(), 3 * 264);
}

// A cut text whose shown part fits (characters of no width) still ends in
// the ellipsis: the reader sees that it goes on.
// A view that lays a whole text out takes its start by units and by line
// ends, never half of a pair; a run with no place to break a line is found
// by its length.
TEST(OutsideText, AStartByUnitsAndLinesAndRunsTooLongToWrapAtWords)
{
    const struct
    {
        const char *text;
        qsizetype units;
        int lines;
        const char *start;
        bool cut;
    } starts[] = {
        {"a\nb\nc", 100, 0, "a", true}, {"a\nb\nc", 100, 1, "a\nb", true}, {"a\nb\nc", 100, 2, "a\nb\nc", false},
        {"ab\nc", 1, 5, "a", true},     {"a\U0001F600b", 2, 5, "a", true}, {"a\U0001F600", 3, 5, "a\U0001F600", false},
        {"", 10, 0, "", false},
    };
    for (const auto &c : starts) {
        bool cut = !c.cut;
        EXPECT_EQ(OutsideTextStart(QString::fromUtf8(c.text), c.units, c.lines, &cut), QString::fromUtf8(c.start))
            << c.text << " " << c.units << " " << c.lines;
        EXPECT_EQ(cut, c.cut) << c.text << " " << c.units << " " << c.lines;
    }
    EXPECT_FALSE(HasLongUnbreakableRun(QStringLiteral("ab cd"), 3));
    EXPECT_FALSE(HasLongUnbreakableRun(QString(4, u'x'), 4));
    EXPECT_TRUE(HasLongUnbreakableRun(QString(5, u'x'), 4));
    // A no-break space allows no break.
    EXPECT_TRUE(HasLongUnbreakableRun(QStringLiteral("ab\u00A0cd"), 4));
}

TEST(OutsideText, ACutTextThatFitsStillShowsTheEllipsis)
{
    const QString invisible = u'a' + QString(1 << 16, QChar(0x200B));
    const QFontMetrics metrics(RowFont(false));
    EXPECT_TRUE(ElideOutside(invisible, metrics, 200).endsWith(QChar(kEllipsis)));
    EXPECT_TRUE(ElideOutside(invisible, QFontMetricsF(RowFont(false)), 200).endsWith(QChar(kEllipsis)));
    EXPECT_TRUE(EllipsisWord(invisible, metrics, 200).endsWith(QChar(kEllipsis)));
}

// A window title keeps a text of a title's length whole and cuts a longer
// one to that length with the ellipsis at its end, never half a surrogate
// pair, marks bounded.
TEST(OutsideText, TitlesAreCutToATitlesLengthWithTheEllipsis)
{
    const QString full(kMaxOutsideTitleUnits, u'x');
    EXPECT_EQ(OutsideTitleText(full), full);
    const QString longer = full + u'y';
    EXPECT_EQ(OutsideTitleText(longer), full.left(kMaxOutsideTitleUnits - 1) + QChar(kEllipsis));
    const QString pairAtTheCut = QString(kMaxOutsideTitleUnits - 2, u'x') + QString::fromUtf8("\U0001F600") + u'z';
    EXPECT_EQ(OutsideTitleText(pairAtTheCut), QString(kMaxOutsideTitleUnits - 2, u'x') + QChar(kEllipsis));
    EXPECT_EQ(OutsideTitleText(u'a' + QString(kManyMarks, kAcute)),
              u'a' + QString(kMaxOutsideMarks, kAcute) + QChar(kEllipsis));
}

// One line for a label, a tooltip or a notice: breaks and controls become
// blanks, the bidirectional scopes go, emoji and right-to-left letters stay,
// and a long text is cut to a line's length with the ellipsis.
TEST(OutsideText, LinesAreFlatAndCutToALinesLength)
{
    const QString family = QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    const struct
    {
        const char *what;
        QString text;
        QString line;
    } cases[] = {
        {"plain", QStringLiteral("Kim Minjun"), QStringLiteral("Kim Minjun")},
        {"line breaks", QStringLiteral("a\nb\r\nc\u2028d\u2029e"), QStringLiteral("a b  c d e")},
        {"tab and other controls", QStringLiteral("a\tb\u0007c\u0085d\u007Fe"), QStringLiteral("a b c d e")},
        {"bidirectional scopes", QStringLiteral("\u202Egpj.exe\u202C and \u2067x\u2069"),
         QStringLiteral("gpj.exe and x")},
        {"marks that stay", QStringLiteral("\u200Fتجربة\u200E ") + family,
         QStringLiteral("\u200Fتجربة\u200E ") + family},
        {"a line's length", QString(kMaxOutsideLineUnits, u'x'), QString(kMaxOutsideLineUnits, u'x')},
        {"one unit more", QString(kMaxOutsideLineUnits + 1, u'x'),
         QString(kMaxOutsideLineUnits - 1, u'x') + QChar(kEllipsis)},
        {"a pair at the cut", QString(kMaxOutsideLineUnits - 2, u'x') + QString::fromUtf8("\U0001F600") + u'z',
         QString(kMaxOutsideLineUnits - 2, u'x') + QChar(kEllipsis)},
        {"marks on one letter", u'a' + QString(kManyMarks, kAcute),
         u'a' + QString(kMaxOutsideMarks, kAcute) + QChar(kEllipsis)},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(OutsideLineText(row.text), row.line);
    }
    for (const kctest::CHostileText &hostile : kctest::HostileTexts()) {
        SCOPED_TRACE(hostile.what);
        const QString line = OutsideLineText(hostile.text);
        EXPECT_LE(line.size(), kMaxOutsideLineUnits);
        EXPECT_FALSE(line.contains(u'\n'));
    }
}

// The shared helpers and the controls that show a caption, a message or
// list rows from outside take a bounded time for any of the hostile texts.
TEST(OutsideText, HostileTextsAreElidedWrappedAndPaintedWithoutAHang)
{
    kctest::CLangTexts texts;
    const QFont font = RowFont(false);
    const QFontMetrics metrics(font);
    kctest::StallDetector stall;
    for (const kctest::CHostileText &hostile : kctest::HostileTexts()) {
        SCOPED_TRACE(hostile.what);
        stall.Reset();
        EXPECT_FALSE(ElideOutside(hostile.text, metrics, 300).isEmpty());
        EXPECT_FALSE(ElideOutside(hostile.text, QFontMetricsF(font), 300).isEmpty());
        EXPECT_FALSE(EllipsisWord(hostile.text, metrics, 300).isEmpty());
        EXPECT_FALSE(WrapTextWithWordEllipsis(hostile.text, font, QSizeF(300, 60)).isEmpty());
        EXPECT_GT(WrappedLineCount(hostile.text, font, 300, 40), 0);
        EXPECT_LT(stall.LongestMs(), kctest::kHangTurnMs) << "helpers " << stall.LongestTurn().toStdString();

        DLG_UI::CQevDialog dialog(100);
        dialog.resize(300, 200);
        dialog.setWindowTitle(hostile.text);
        stall.Reset();
        dialog.grab();
        EXPECT_LT(stall.LongestMs(), kctest::kHangTurnMs) << "caption " << stall.LongestTurn().toStdString();

        CDlgMessageBox box;
        box.m_strText = hostile.text;
        stall.Reset();
        box.show();
        box.grab();
        EXPECT_LT(stall.LongestMs(), kctest::kHangTurnMs) << "message " << stall.LongestTurn().toStdString();
        EXPECT_FALSE(box.MessageLines().isEmpty());

        CSkinListCtrl list;
        list.setColumnCount(2);
        list.resize(400, 200);
        new QTreeWidgetItem(&list, {hostile.text, hostile.text});
        list.show();
        stall.Reset();
        list.grab();
        EXPECT_LT(stall.LongestMs(), kctest::kHangTurnMs) << "list " << stall.LongestTurn().toStdString();
    }
}
