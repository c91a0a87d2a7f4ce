// The read-only view on the offscreen platform: load notice, appended
// lines with dash and time, the queue before load, scrolling, refused keys,
// clicks and drops, and where link clicks may go.
#include "controls/QHtmlView.h"
#include "controls/MessagePage.h"
#include "platform/ShellOpen.h"

#include "HtmlTestUtil.h"
#include "common/TestUtil.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextBoundaryFinder>

using namespace COM_CONTROL;

namespace {

// Longer than the queue's 500 ms timer, to see a queued line stay queued.
constexpr int kPastQueueTimerMs = 800;

// A view whose clock the test sets.
class CClockedView : public CQHtmlView
{
public:
    using CQHtmlView::CQHtmlView;
    // The starting time has one-digit hours, minutes and seconds, so the expected "[01:02:03]"
    // also shows that the stamp pads each part to two digits.
    QTime now = QTime(1, 2, 3);

protected:
    // The view reads the time for an appended line through this override, so a test can change
    // `now` between two appends and know the exact stamp.
    QTime CurrentTime() const override { return now; }
};

// A parent that also sees the keys its child lets through.
class CKeyParent : public kctest::CRecordingParent
{
public:
    // Key presses arrive here because Qt hands a key event that a child ignores on to its parent
    // widget. A key the view swallows leaves no entry.
    QList<int> keys;

protected:
    void keyPressEvent(QKeyEvent *event) override { keys.append(event->key()); }
};

// Stands in for the shell while a test runs, so a link click adds its address to a list and starts
// no browser or mail program.
class CRecordingOpener : public platform::CShellOpener
{
public:
    BOOL Open(const QString &target) override
    {
        opened.append(target);
        return TRUE;
    }
    QStringList opened;
};

// Gives each test a fresh view inside a recording parent, with the opener installed for the whole
// process. gtest calls TearDown before it destroys the fixture, so the opener is taken out while
// the member still exists.
class QHtmlViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Created as a child of `parent`, which deletes it; no test may delete it as well. The
        // same parent receives the view's notices and the keys it lets through.
        view = new CClockedView(&parent);
        view->resize(300, 120);
        parent.resize(300, 120);
        parent.show();
        platform::SetShellOpener(&opener);
    }
    void TearDown() override { platform::SetShellOpener(nullptr); }

    // Starts the page load and turns the event loop until the view reports it done, since Navigate
    // returns before that. A failed ASSERT leaves only this helper; gtest still runs the rest of
    // the calling test.
    void Load()
    {
        ASSERT_TRUE(view->Navigate(GetMessagePageUrl()));
        ASSERT_TRUE(kctest::WaitFor([&] { return view->IsLoaded() == TRUE; }));
    }

    // Returns the format of the character at `pos`. QTextCursor::charFormat describes the
    // character before the cursor, hence the step to pos + 1; without it the first character of a
    // line would report its neighbour's format.
    QTextCharFormat FormatAt(int pos) const
    {
        QTextCursor cursor(view->document());
        cursor.setPosition(pos + 1);
        return cursor.charFormat();
    }

    CKeyParent parent;
    CRecordingOpener opener;
    CClockedView *view = nullptr;
};

// Calls Navigate itself and not Load(), because it has to look at the state between the call and
// the end of the load.
TEST_F(QHtmlViewTest, CompleteIsSentAfterTheLoad)
{
    // An address other than the message page's is turned down, and the refusal does not stop the
    // valid call that follows.
    EXPECT_FALSE(view->Navigate(QStringLiteral("http://host/151")));
    ASSERT_TRUE(view->Navigate(GetMessagePageUrl()));
    EXPECT_FALSE(view->IsLoaded());
    EXPECT_TRUE(parent.messages.isEmpty());
    ASSERT_TRUE(kctest::WaitFor([&] { return parent.Count(UWM_HTMLVIEW_COMPLETE) == 1; }));
    // The number is written out so that a changed message constant fails here; comparing with the
    // constant alone would pass with a new value.
    EXPECT_EQ(parent.messages[0].msg, 1425u);
    EXPECT_EQ(parent.messages[0].wParam, 0u);
    EXPECT_EQ(parent.messages[0].lParam, 0);
    EXPECT_TRUE(view->isReadOnly());

    // The owner may name another window for the notices.
    kctest::CRecordingParent other;
    view->m_pParentWnd = &other;
    view->AppendText(QStringLiteral("x"));
    EXPECT_EQ(other.Count(UWM_HTMLVIEW_APPENDED), 1);
    EXPECT_EQ(parent.Count(UWM_HTMLVIEW_APPENDED), 0);
}

TEST_F(QHtmlViewTest, AppendTextWritesAnIndentedLineWithDashAndTime)
{
    Load();
    // The line feed must become a line separator inside one block, not a new paragraph: the page
    // holds one block after the load and two after this append.
    view->AppendText(QStringLiteral("one\ntwo"));
    EXPECT_EQ(parent.Count(UWM_HTMLVIEW_APPENDED), 1);
    ASSERT_EQ(view->document()->blockCount(), 2);
    const QTextBlock line = view->document()->lastBlock();
    const QChar nbsp(QChar::Nbsp);
    EXPECT_EQ(line.text(), QString(nbsp) + QLatin1Char('-') + nbsp + QStringLiteral("one") + QChar(QChar::LineSeparator)
                               + QStringLiteral("two ") + nbsp + QStringLiteral("[01:02:03]"));
    EXPECT_EQ(line.blockFormat().leftMargin(), 15);

    // The line opens with blank, dash, blank, so start is the small grey prefix and start + 3 is
    // the "o" of "one", in the 12 pixel text format. The time stamp is found by its bracket and
    // shares the prefix's grey and 11 pixels.
    const int start = line.position();
    const QColor grey(150, 150, 150);
    EXPECT_EQ(FormatAt(start).foreground().color(), grey);
    EXPECT_EQ(FormatAt(start).intProperty(QTextFormat::FontPixelSize), 11);
    EXPECT_EQ(FormatAt(start + 3).intProperty(QTextFormat::FontPixelSize), 12);
    EXPECT_NE(FormatAt(start + 3).foreground().color(), grey);
    const int date = start + line.text().indexOf(QLatin1Char('['));
    EXPECT_EQ(FormatAt(date).foreground().color(), grey);
    EXPECT_EQ(FormatAt(date).intProperty(QTextFormat::FontPixelSize), 11);

    view->now = QTime(23, 59, 9);
    view->AppendText(QStringLiteral("three"));
    EXPECT_TRUE(view->document()->lastBlock().text().endsWith(QStringLiteral("[23:59:09]")));
    EXPECT_EQ(view->document()->blockCount(), 3);
    EXPECT_EQ(parent.Count(UWM_HTMLVIEW_APPENDED), 2);
}

TEST_F(QHtmlViewTest, LinesBeforeTheLoadAreWrittenInOrderWhenItCompletes)
{
    ASSERT_TRUE(view->Navigate(GetMessagePageUrl()));
    // Both ways of adding a line go through the same queue before the load ends, and their order
    // must survive. The event loop has not run yet, so the count of two below is certain.
    view->LastTagInsert(QStringLiteral("<p>first</p>"), TRUE);
    view->AppendText(QStringLiteral("second"));
    EXPECT_EQ(view->QueuedLines(), 2);
    EXPECT_EQ(parent.Count(UWM_HTMLVIEW_APPENDED), 0);
    ASSERT_TRUE(kctest::WaitFor([&] { return parent.Count(UWM_HTMLVIEW_APPENDED) == 2; }));
    // The completion notice must come before the notices of the queued lines, as an owner may wait
    // for it before it handles appended lines.
    EXPECT_EQ(parent.messages[0].msg, UWM_HTMLVIEW_COMPLETE);
    EXPECT_EQ(view->QueuedLines(), 0);
    // Queued lines come without block, dash or time.
    EXPECT_EQ(view->doc.GetBody().GetInnerText(), QStringLiteral("\r\nfirst\r\nsecond "));
    // A margin of 1 and not 15 shows that the queued line was written without the indented block
    // that AppendText makes on a loaded page.
    EXPECT_EQ(view->document()->lastBlock().blockFormat().leftMargin(), 1);
}

TEST_F(QHtmlViewTest, ALineQueuedWithoutAPageWaitsForIt)
{
    view->LastTagInsert(QStringLiteral("<p>waiting</p>"), FALSE);
    // Waits past the queue's timer with no page requested. The line must be neither written nor
    // dropped by then, and no notice may be sent.
    QTest::qWait(kPastQueueTimerMs);
    EXPECT_EQ(view->QueuedLines(), 1);
    EXPECT_EQ(parent.Count(UWM_HTMLVIEW_APPENDED), 0);
    Load();
    // Checked with no further wait: once the view reports itself loaded, the queue must already be
    // written out.
    EXPECT_EQ(view->QueuedLines(), 0);
    EXPECT_EQ(parent.Count(UWM_HTMLVIEW_APPENDED), 1);
    EXPECT_TRUE(view->doc.GetBody().GetInnerText().endsWith(QStringLiteral("waiting")));
}

TEST_F(QHtmlViewTest, BackspacesAreTakenOutOfLines)
{
    Load();
    // Only the backspace is removed; the "a" before it and the control character 0x01 stay. The
    // literal is split because the "c" is a hex digit: "\x01c" would be read as the single
    // character 0x1C.
    view->LastTagInsert(QStringLiteral("<p>a\bb\x01"
                                       "c</p>"),
                        FALSE);
    EXPECT_EQ(view->document()->lastBlock().text(), QStringLiteral("ab\x01"
                                                                   "c"));
}

TEST_F(QHtmlViewTest, AppendedLinesScrollToTheEnd)
{
    Load();
    for (int i = 0; i < 30; ++i)
        view->AppendText(QStringLiteral("line %1").arg(i));
    QScrollBar *bar = view->verticalScrollBar();
    // Scrolling may follow the appends only after events have run, so this waits. The maximum must
    // be above 0, or an unscrolled bar at 0 of 0 would pass.
    ASSERT_TRUE(kctest::WaitFor([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }));
    EXPECT_EQ(view->horizontalScrollBar()->value(), 0);
}

TEST_F(QHtmlViewTest, SetHtmlReplacesThePage)
{
    Load();
    // The expected text shows three things at once: the style rules do not count as text, the
    // entities come back as angle brackets, and the blank after the paragraph is dropped.
    view->SetHtml(QStringLiteral("<html><head><style>p { font-size: 12px }</style></head>"
                                 "<body scroll=auto > <p>long&lt;message&gt;</p> </body></html>"));
    EXPECT_EQ(view->doc.GetBody().GetInnerText(), QStringLiteral("long<message>"));
}

// A long paragraph whose lines the view made paragraphs of their own looks
// as it did whole: its indent, its empty lines, its formats and the
// paragraph after it in the same places, at its start and at its end.
TEST_F(QHtmlViewTest, LongHtmlLooksAsTheParagraphDidWhole)
{
    QString html = QStringLiteral("<p style='text-indent:20px'><font style='FONT-SIZE: 12px;'>");
    for (int i = 0; i < 400; ++i) {
        html += QStringLiteral("Line %1 <b>bold</b> <font color=red>red \u0e44\u0e17\u0e22</font><br>").arg(i);
        // Every seventh line, from i = 0 to i = 399, gets a second break, which leaves 58 empty
        // lines for the split view to reproduce.
        if (i % 7 == 0)
            html += QStringLiteral("<br>");
    }
    html += QStringLiteral("end</font></p><p>next paragraph</p>");
    CQHtmlView whole;
    CQHtmlView split;
    // Both views get the same size before the text is set, since width decides where lines wrap
    // and so the height, the scroll range and the pixels compared below.
    for (CQHtmlView *view : {&whole, &split}) {
        view->resize(600, 400);
        view->show();
    }
    // The lower-case setHtml is Qt's own and keeps the long paragraph as one block; it serves as
    // the reference for SetLongHtml.
    whole.setHtml(html);
    split.SetLongHtml(html);
    // Proves that the text really was split. Without this check, a view that did nothing special
    // would pass all the comparisons that follow.
    EXPECT_GT(split.document()->blockCount(), 400);
    EXPECT_EQ(split.document()->size(), whole.document()->size());
    // Holds although the block structure differs, because toPlainText turns both line separators
    // and block ends into line feeds.
    EXPECT_EQ(split.toPlainText(), whole.toPlainText());
    // The split view's scroll bar learns the height once its layout ends.
    ASSERT_TRUE(
        kctest::WaitFor([&] { return split.verticalScrollBar()->maximum() == whole.verticalScrollBar()->maximum(); }));
    for (const bool atEnd : {false, true}) {
        SCOPED_TRACE(atEnd ? "at the end" : "at the start");
        for (CQHtmlView *view : {&whole, &split})
            view->verticalScrollBar()->setValue(atEnd ? view->verticalScrollBar()->maximum() : 0);
        EXPECT_EQ(split.verticalScrollBar()->value(), whole.verticalScrollBar()->value());
        EXPECT_TRUE(split.grab().toImage() == whole.grab().toImage());
    }
}

// A paragraph too long to lay out in one turn is laid out in pieces, each
// ending where a line may break (after a blank, between two ideographs, or
// between two characters where it may break nowhere), the first keeping
// the paragraph's indent and top margin and the last its bottom margin; a
// copy of it gives the paragraph back whole, as text and as HTML.
TEST_F(QHtmlViewTest, ALongParagraphIsLaidOutInPiecesAndCopiedWhole)
{
    // Many times a screen's worth, and far below what held a turn.
    constexpr int kMaxPieceChars = 16 * 1024;
    // One case for each way a piece may end: 96,003 characters of words with blanks, 100,000
    // ideographs, and 100,000 letters that offer no break at all.
    const struct
    {
        const char *what;
        QString text;
    } cases[] = {
        {"words", QStringLiteral("Kim Lee ").repeated(12000) + QStringLiteral("end")},
        {"ideographs", QString::fromUtf8("中文名字").repeated(25000)},
        {"no place to break", QString(100000, u'x')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        CQHtmlView split;
        split.resize(600, 400);
        split.show();
        split.SetLongHtml(QStringLiteral("<p style='text-indent:20px; margin-top:7px; margin-bottom:9px'>") + c.text
                          + QStringLiteral("</p><p>next</p>"));
        QTextDocument *page = split.document();
        ASSERT_GT(page->blockCount(), 3);
        // Finds the places where the unsplit text may break, so each piece's end can be checked
        // against the original text.
        QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, c.text);
        // Running offset into the original text: the sum of the lengths of the pieces so far. It
        // is only right if splitting neither adds nor loses characters. The loop stops before the
        // last block, which holds "next".
        qsizetype at = 0;
        for (QTextBlock block = page->begin(); block != page->lastBlock(); block = block.next()) {
            // QTextBlock::length counts the block's closing separator too, so a piece may hold at
            // most 16,383 characters of text.
            EXPECT_LE(block.length(), kMaxPieceChars);
            at += block.text().size();
            // The end of the whole text is no cut and is skipped. The run of "x" has no line
            // boundary inside it, so there a cut is accepted at any offset.
            if (at < c.text.size()) {
                breaks.setPosition(at);
                EXPECT_TRUE(breaks.isAtBoundary() || c.text == QString(c.text.size(), u'x')) << at;
            }
        }
        const QTextBlockFormat first = page->firstBlock().blockFormat();
        EXPECT_EQ(first.textIndent(), 20);
        EXPECT_EQ(first.topMargin(), 7);
        EXPECT_EQ(first.bottomMargin(), 0);
        // The block before "next" is the last piece. Inner margins and indents must be 0, or gaps
        // and indents would show in the middle of the paragraph.
        const QTextBlockFormat last = page->lastBlock().previous().blockFormat();
        EXPECT_EQ(last.textIndent(), 0);
        EXPECT_EQ(last.topMargin(), 0);
        EXPECT_EQ(last.bottomMargin(), 9);

        split.selectAll();
        split.copy();
        const QMimeData *copied = QGuiApplication::clipboard()->mimeData();
        ASSERT_NE(copied, nullptr);
        // EXPECT_TRUE around the comparison keeps a failure from printing about 100,000 characters
        // twice.
        EXPECT_TRUE(copied->text() == c.text + QStringLiteral("\nnext"));
        QTextDocument pasted;
        pasted.setHtml(copied->html());
        // A plain QTextDocument knows nothing of the pieces, so two blocks here mean that the
        // copied HTML itself joins them. The indent of the first piece and the bottom margin of
        // the last must meet again in the one paragraph.
        ASSERT_EQ(pasted.blockCount(), 2);
        EXPECT_TRUE(pasted.firstBlock().text() == c.text);
        EXPECT_EQ(pasted.firstBlock().blockFormat().textIndent(), 20);
        EXPECT_EQ(pasted.firstBlock().blockFormat().bottomMargin(), 9);
    }
}

TEST_F(QHtmlViewTest, NavigationKeysAndTheMenuNeverReachThePane)
{
    Load();
    view->SetHtml(QStringLiteral("<p>see <a href='http://example.invalid/'>link</a></p>"));
    view->setFocus();
    // In a text browser Tab can move to a link, and Return would then follow it; this sets up that
    // case before the keys are sent.
    QTest::keyClick(view, Qt::Key_Tab);
    for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Left, Qt::Key_F5, Qt::Key_Backspace})
        QTest::keyClick(view, Qt::Key(key));
    EXPECT_TRUE(opener.opened.isEmpty());
    // Refused keys have to be swallowed, not just left unused: an ignored one would travel on to
    // the parent and be recorded there.
    for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Left, Qt::Key_F5, Qt::Key_Backspace})
        EXPECT_FALSE(parent.keys.contains(key)) << key;

    QTextCursor selection(view->document());
    selection.setPosition(0);
    selection.setPosition(3, QTextCursor::KeepAnchor);
    view->setTextCursor(selection);
    // The point lies away from the selected word, so a right click that moved the cursor would
    // clear the selection that the last check reads.
    QTest::mouseClick(view->viewport(), Qt::RightButton, {}, QPoint(150, 100));
    QTest::mouseDClick(view->viewport(), Qt::RightButton, {}, QPoint(150, 100));
    // Sent directly to the viewport, as a simulated right click need not bring its own context
    // menu event.
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(5, 5), view->viewport()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(view->viewport(), &menu);
    EXPECT_EQ(view->textCursor().selectedText(), QStringLiteral("see"));
}

TEST_F(QHtmlViewTest, LinkClicksOpenOnlyWebAndMailAddresses)
{
    Load();
    const struct
    {
        const char *href;
        bool opens;
    } cases[] = {
        {"http://example.invalid/a", true}, {"https://example.invalid/b", true}, {"mailto:a@example.invalid", true},
        {"file:///etc/passwd", false},      {"javascript:alert(1)", false},      {"res://x/151", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.href);
        opener.opened.clear();
        view->SetHtml(QStringLiteral("<p><a href='%1'>LINKLINKLINK</a></p>").arg(QString::fromLatin1(c.href)));
        // The cursor rectangle at the document's start marks the link's first letter. The click
        // goes 10 pixels further right, and the long link text makes sure it still hits the link.
        const QRect at = view->cursorRect(QTextCursor(view->document()));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at.center() + QPoint(10, 0));
        // Compares the whole list, so an allowed address must be handed over exactly once and
        // unchanged, and a refused one not at all.
        EXPECT_EQ(opener.opened, c.opens ? QStringList{QString::fromLatin1(c.href)} : QStringList());
        // The pane itself never leaves its page.
        EXPECT_TRUE(view->doc.GetBody().GetInnerText().contains(QStringLiteral("LINKLINKLINK")));
    }
}

TEST_F(QHtmlViewTest, DropsAreRefusedAndDropNoticesAnswered)
{
    Load();
    EXPECT_FALSE(view->acceptDrops());
    QMimeData data;
    data.setText(QStringLiteral("x"));
    // The event goes straight to the viewport, where a scroll area receives its drags, so the
    // refusal is tested apart from the acceptDrops flag.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &enter);
    EXPECT_FALSE(enter.isAccepted());
    // The first two numbers must be answered with 1. The next one up gets 0, which shows that the
    // answer is not given to just any message.
    EXPECT_EQ(platform::SendMessage(view, 1324), 1);
    EXPECT_EQ(platform::SendMessage(view, 1325), 1);
    EXPECT_EQ(platform::SendMessage(view, 1326), 0);
}

} // namespace
