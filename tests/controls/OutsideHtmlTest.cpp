// HTML from outside: what the reduction keeps of a body, how it bounds nesting,
// tags and length, and what the view and the editor load for a picture: only
// the program's own files, never a pipe, a device or a file elsewhere, and
// without holding the user-interface thread.
#include "controls/OutsideHtml.h"
#include "controls/QHtmlEdit.h"
#include "controls/QHtmlView.h"
#include "controls/StaticEx.h"
#include "core/MainData.h"
#include "core/ReceivedFolder.h"

#include "FifoWatch.h"
#include "common/StallDetector.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QUrl>

using namespace COM_CONTROL;

namespace {

// The longest the user-interface thread may go without a turn while a page is shown.
constexpr qint64 kMaxStallMs = 100;
// Deep enough that the rich-text engine, given it whole, stalls for a minute or runs out of stack.
constexpr int kDeepTables = 3000;

QString Repeat(const QString &text, int times)
{
    QString out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

QString NestedTables(int depth)
{
    return Repeat(QStringLiteral("<table><tr><td>"), depth) + QStringLiteral("deep")
           + Repeat(QStringLiteral("</td></tr></table>"), depth);
}

// The deepest nesting of the elements in well-formed output.
int Depth(const QString &html)
{
    static const QRegularExpression kTag(QStringLiteral("<(/?)([a-z0-9]+)[^>]*>"));
    int depth = 0;
    int deepest = 0;
    for (auto it = kTag.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const QString name = match.captured(2);
        if (name == u"br" || name == u"hr" || name == u"img")
            continue;
        depth += match.captured(1).isEmpty() ? 1 : -1;
        deepest = std::max(deepest, depth);
    }
    EXPECT_EQ(depth, 0) << "every element is closed";
    return deepest;
}

QByteArray Png(const QSize &size, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(size, format);
    image.fill(0);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

bool Write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QSize PictureSize(const QVariant &resource)
{
    return resource.value<QPixmap>().size();
}

} // namespace

TEST(OutsideHtmlTest, BodiesKeepTheirFormattingAndLoseTheRest)
{
    struct CCase
    {
        const char *in;
        const char *out;
    };
    const CCase cases[] = {
        {"plain &amp; escaped &lt;text&gt;<br>line", "plain &amp; escaped &lt;text&gt;<br>line"},
        {"<P><B>bold</B> <font color=red face='Arial'>x</font></P>",
         "<p><b>bold</b> <font color=\"red\" face=\"Arial\">x</font></p>"},
        {"<script>alert('<b>')</script>ok</SCRIPT>", "ok"},
        {"<style>p { background: url(/dev/zero) }</style>ok", "ok"},
        {"<link rel=stylesheet href=/dev/zero><meta charset=x>ok", "ok"},
        {"<img src=\"/tmp/a.png\" onerror=\"x()\" width=10 />", "<img src=\"/tmp/a.png\" width=\"10\">"},
        {"<table background=\"/dev/zero\"><tr><td style=\"background-image:url(/dev/zero)\" bgcolor=#fff>c",
         "<table><tr><td bgcolor=\"#fff\">c</td></tr></table>"},
        {"<p style=\"b\\61 ckground: u\\72l(x)\">e</p>", "<p>e</p>"},
        {"<table><tr><td colspan=100000 rowspan=x>s</td></tr></table>",
         "<table><tr><td colspan=\"64\">s</td></tr></table>"},
        {"<td>cells</td><td>outside a table</td>", " cells outside a table"},
        {"a < b <3 </ >", "a &lt; b &lt;3 "},
        {"<!-- note --><!DOCTYPE html><html><head><title>T</title></head><body>t</body></html>", "t"},
        {"<div><span>open", "<div><span>open</span></div>"},
        {"<ul><li>a<li>b</ul><p>1<p>2", "<ul><li>a</li><li>b</li></ul><p>1</p><p>2</p>"},
        {"<b>x</i></b>", "<b>x</b>"},
        {"<img alt='a\"b<c' src=x>", "<img alt=\"a&quot;b&lt;c\" src=\"x\">"},
        {"<span title=\"<img src=/dev/zero>\">tip</span>", "<span>tip</span>"},
        {"<a href=\"http://example.com/?a=1&amp;b=2\">link</a>",
         "<a href=\"http://example.com/?a=1&amp;b=2\">link</a>"},
        {"before<img src=\"never closed", "before"},
        {"<form><input value=x>text</form><iframe src=x>inner</iframe>", "text"},
    };
    for (const CCase &c : cases)
        EXPECT_EQ(ReduceOutsideHtml(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(OutsideHtmlTest, NestingTagsAndLengthAreBounded)
{
    const QString tables = ReduceOutsideHtml(NestedTables(kDeepTables));
    EXPECT_EQ(tables.count(QLatin1String("<table>")), kMaxOutsideTableDepth);
    EXPECT_TRUE(tables.contains(QLatin1String("deep")));
    EXPECT_LE(Depth(tables), kMaxOutsideHtmlDepth);

    const QString divs = ReduceOutsideHtml(Repeat(QStringLiteral("<div>"), 10000) + QStringLiteral("x"));
    EXPECT_EQ(Depth(divs), kMaxOutsideHtmlDepth);

    const QString flat = ReduceOutsideHtml(Repeat(QStringLiteral("<table><tr><td>c</td></tr></table>"), 1000));
    EXPECT_EQ(flat.count(QLatin1String("<table>")), kMaxOutsideTables);
    EXPECT_EQ(flat.count(u'c'), 1000);

    const QString many = ReduceOutsideHtml(Repeat(QStringLiteral("<b>b</b>"), 3 * kMaxOutsideHtmlTags));
    EXPECT_EQ(many.count(QLatin1String("<b>")), kMaxOutsideHtmlTags);

    const QString huge = ReduceOutsideHtml(QString(2 * kMaxOutsideHtmlChars, u'x'));
    EXPECT_EQ(huge.size(), kMaxOutsideHtmlChars);
}

class OutsideViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CMainData::Create();
        ASSERT_TRUE(m_dir.isValid());
    }
    void TearDown() override { CMainData::Destroy(); }

    QTemporaryDir m_dir;
};

// The pipe stands for any file that holds a reader (a device, a mount that
// does not answer); /dev/zero for one that never ends.
TEST_F(OutsideViewTest, ViewAndEditorOpenNoFileAPageNamesAndNeverStall)
{
    const QString fifo = m_dir.filePath(QStringLiteral("pipe"));
    kctest::CFifoWatch watch(fifo);
    ASSERT_TRUE(watch.IsMade());
    const QString pages[] = {
        QStringLiteral("<p>a<img src=\"%1\">b</p>").arg(fifo),
        QStringLiteral("<img src=\"%1\" width=40 height=40>").arg(QUrl::fromLocalFile(fifo).toString()),
        QStringLiteral("<table background=\"%1\"><tr><td>t</td></tr></table>").arg(fifo),
        QStringLiteral("<p style=\"background-image: url(%1)\">s</p>").arg(fifo),
        QStringLiteral("<link rel=\"stylesheet\" href=\"%1\"><p>l</p>").arg(fifo),
        QStringLiteral("<img src=\"/dev/zero\"><img src=\"file:///dev/zero\" width=30 height=30>"),
        ReduceOutsideHtml(Repeat(QStringLiteral("<table><tr><td colspan=999>c</td><td>d</td></tr></table>"), 1000)),
        ReduceOutsideHtml(Repeat(QStringLiteral("<ul><li><div>"), 5000)),
        ReduceOutsideHtml(NestedTables(kDeepTables)),
    };
    CQHtmlView view;
    view.resize(400, 300);
    view.show();
    CQHtmlEdit editor;
    editor.resize(400, 300);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    kctest::StallDetector stall;
    for (const QString &page : pages) {
        SCOPED_TRACE(page.left(80).toStdString());
        stall.Reset();
        view.setHtml(page);
        view.grab();
        QTest::qWait(20);
        EXPECT_LT(stall.LongestMs(), kMaxStallMs) << "view";
        stall.Reset();
        editor.clear();
        editor.textCursor().insertHtml(page);
        editor.grab();
        QTest::qWait(20);
        EXPECT_LT(stall.LongestMs(), kMaxStallMs) << "editor";
        EXPECT_FALSE(watch.WasOpened());
    }
    EXPECT_TRUE(view.toPlainText().contains(QLatin1String("deep")));
}

TEST_F(OutsideViewTest, PicturesComeOnlyFromTheProgramsOwnFolders)
{
    const QString received = ReceivedFilesFolder();
    ASSERT_TRUE(QDir().mkpath(received));
    const QByteArray png = Png(QSize(8, 6));
    const QString inside = QDir(received).filePath(QStringLiteral("in.png"));
    const QString outside = m_dir.filePath(QStringLiteral("out.png"));
    const QString huge = QDir(received).filePath(QStringLiteral("huge.png"));
    const QString zeroLink = QDir(received).filePath(QStringLiteral("zero.png"));
    const QString outLink = QDir(received).filePath(QStringLiteral("elsewhere.png"));
    ASSERT_TRUE(Write(inside, png) && Write(outside, png));
    ASSERT_TRUE(Write(huge, Png(QSize(2049, 2048), QImage::Format_Mono)));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zeroLink));
    ASSERT_TRUE(QFile::link(outside, outLink));
    const QString fifo = QDir(received).filePath(QStringLiteral("pipe.png"));
    kctest::CFifoWatch watch(fifo);
    ASSERT_TRUE(watch.IsMade());

    struct CCase
    {
        QString name;
        QSize size; // of the picture given to the engine; 1 x 1 is the blank one
    };
    const CCase cases[] = {
        {inside, QSize(8, 6)},
        {QUrl::fromLocalFile(inside).toString(), QSize(8, 6)},
        {QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64()), QSize(1, 1)},
        {outside, QSize(1, 1)},
        {outLink, QSize(1, 1)},
        {zeroLink, QSize(1, 1)},
        {QStringLiteral("/dev/zero"), QSize(1, 1)},
        {QStringLiteral("file:///dev/zero"), QSize(1, 1)},
        {fifo, QSize(1, 1)},
        {huge, QSize(1, 1)},
        {QStringLiteral("../../../../../../../etc/hostname"), QSize(1, 1)},
        {QStringLiteral("http://192.0.2.1/x.png"), QSize(1, 1)},
        {QStringLiteral("file://server/share/x.png"), QSize(1, 1)},
    };
    for (const CCase &c : cases) {
        SCOPED_TRACE(c.name.left(80).toStdString());
        const QVariant picture = LoadViewResource(QTextDocument::ImageResource, QUrl(c.name));
        EXPECT_FALSE(picture.isNull());
        EXPECT_EQ(PictureSize(picture), c.size);
    }
    EXPECT_FALSE(watch.WasOpened());
    // Anything but a picture is never read, and never left for the engine to read.
    const QVariant sheet = LoadViewResource(QTextDocument::StyleSheetResource, QUrl::fromLocalFile(inside));
    EXPECT_FALSE(sheet.isNull());
    EXPECT_TRUE(sheet.toByteArray().isEmpty());
    QFile::remove(inside);
    QFile::remove(huge);
    QFile::remove(zeroLink);
    QFile::remove(outLink);
}

// A document that is only parsed (the first line of a memo, a block's format)
// reads nothing either, not even a background the parser asks for at once.
TEST_F(OutsideViewTest, ParsedDocumentsReadNothing)
{
    const QString fifo = m_dir.filePath(QStringLiteral("pipe"));
    kctest::CFifoWatch watch(fifo);
    ASSERT_TRUE(watch.IsMade());
    COutsideTextDocument doc;
    doc.setHtml(QStringLiteral("<table background=\"%1\"><tr><td>x</td></tr></table><link rel=stylesheet href=\"%1\">")
                    .arg(fifo));
    EXPECT_EQ(doc.toPlainText().trimmed(), QStringLiteral("x"));
    EXPECT_FALSE(watch.WasOpened());
}

// A label that shows a name from outside draws it as written: markup in it is
// neither applied nor followed to a file.
TEST_F(OutsideViewTest, SkinnedLabelsShowNamesAsWritten)
{
    const QString fifo = m_dir.filePath(QStringLiteral("pipe"));
    kctest::CFifoWatch watch(fifo);
    ASSERT_TRUE(watch.IsMade());
    const QString name =
        QStringLiteral("<img src=\"%1\"><table background=\"%1\"><tr><td>Eve</td></tr></table>").arg(fifo);
    CStaticEx label(name, nullptr);
    label.resize(label.sizeHint());
    label.show();
    label.grab();
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
    EXPECT_EQ(label.text(), name);
    EXPECT_FALSE(watch.WasOpened());
}
