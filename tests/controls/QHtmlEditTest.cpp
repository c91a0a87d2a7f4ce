// The chat and memo editor on the offscreen platform: ready notice, keys,
// plain paste, chat font, reset, context menu and commands.
#include "controls/QHtmlEdit.h"
#include "controls/MessagePage.h"
#include "core/MainData.h"

#include "HtmlTestUtil.h"
#include "common/TestUtil.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QTextBlock>

using namespace COM_CONTROL;

namespace {

// Gives each test an editor in a window that records the messages posted to it, with menu texts
// and chat font taken from a test environment. The editor is a child of that window, which deletes
// it. The environment is declared first and so outlives both.
class QHtmlEditTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        env.texts = {{QStringLiteral("MENU_CUT"), QStringLiteral("Cut")},
                     {QStringLiteral("MENU_COPY"), QStringLiteral("Copy")},
                     {QStringLiteral("MENU_ATTACH"), QStringLiteral("Paste")},
                     {QStringLiteral("MENU_DEL"), QStringLiteral("Delete")}};
        // The colour that ApplyFontSettings() falls back to when it is given none.
        env.chatFont.color = QStringLiteral("RGB(10,20,30)");
        editor = new CQHtmlEdit(&parent);
        editor->resize(300, 200);
        parent.show();
        editor->setFocus();
    }

    // Opens the message page and runs the event loop until the ready notice has arrived. The count
    // is never reset, so this waits properly only for the first load in a test.
    void Load()
    {
        ASSERT_TRUE(editor->Navigate(GetMessagePageUrl()));
        ASSERT_TRUE(kctest::WaitFor([&] { return parent.Count(UWM_HTMLEDIT_READY) > 0; }));
        editor->setFocus();
    }

    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(editor, Qt::Key(key), modifiers);
    }

    // The format of the character at pos, counted from 0. A cursor reports the format of the
    // character before it, hence the step of one: FormatAt(0) looks from position 1.
    QTextCharFormat FormatAt(int pos) const
    {
        QTextCursor cursor(editor->document());
        cursor.setPosition(pos + 1);
        return cursor.charFormat();
    }

    void SelectAll()
    {
        QTextCursor cursor = editor->textCursor();
        cursor.select(QTextCursor::Document);
        editor->setTextCursor(cursor);
    }

    QString BodyText() const { return editor->doc.GetBody().GetInnerText(); }

    kctest::CTestHtmlEnv env;
    kctest::CRecordingParent parent;
    CQHtmlEdit *editor = nullptr;
};

TEST_F(QHtmlEditTest, ReadyIsPostedOncePerLoadOfThePage)
{
    // A resource address with another number and a web address that ends in the right one are both
    // turned down.
    EXPECT_FALSE(editor->Navigate(QStringLiteral("res://x/2151")));
    EXPECT_FALSE(editor->Navigate(QStringLiteral("http://host/151")));
    ASSERT_TRUE(editor->Navigate(GetMessagePageUrl()));
    // Posted, not sent: the owner hears of the page after its own call.
    EXPECT_EQ(parent.Count(UWM_HTMLEDIT_READY), 0);
    ASSERT_TRUE(kctest::WaitFor([&] { return parent.Count(UWM_HTMLEDIT_READY) == 1; }));
    // Time for a second notice to turn up, if one were posted; the size check then covers messages
    // of every kind.
    QTest::qWait(50);
    ASSERT_EQ(parent.messages.size(), 1);
    EXPECT_EQ(parent.messages[0].msg, 2224u);
    EXPECT_EQ(parent.messages[0].wParam, 0u);
    EXPECT_EQ(parent.messages[0].lParam, 0);
    EXPECT_TRUE(editor->doc.GetDesignMode());
    EXPECT_EQ(editor->document()->blockCount(), 1);

    // Loading the same page again is a load of its own and gives a second notice.
    ASSERT_TRUE(editor->Navigate(GetMessagePageUrl()));
    ASSERT_TRUE(kctest::WaitFor([&] { return parent.Count(UWM_HTMLEDIT_READY) == 2; }));
}

TEST_F(QHtmlEditTest, LeftClicksPassOnlyOnceReadyAndResetKeepsReady)
{
    Load();
    QTest::keyClicks(editor, "abcdef");
    ASSERT_EQ(editor->textCursor().position(), 6);
    // The spot of the caret at the start of the text. A click that gets through moves the caret
    // there from position 6, so an unmoved caret shows that the click was swallowed.
    const QPoint start = editor->cursorRect(QTextCursor(editor->document())).center();
    // The ready notice and IsReady() are two different things: the notice has come, yet the editor
    // is not ready and left clicks are held back.
    EXPECT_FALSE(editor->IsReady());
    QTest::mouseClick(editor->viewport(), Qt::LeftButton, {}, start);
    EXPECT_EQ(editor->textCursor().position(), 6);
    EXPECT_TRUE(env.trace.contains(QStringLiteral("message == WM_LBUTTONDOWN")));

    editor->ResetDocument();
    EXPECT_FALSE(editor->IsReady());
    EXPECT_EQ(BodyText(), QString());

    // Readiness comes later, from the event loop, and not from within ResetDocument().
    ASSERT_TRUE(kctest::WaitFor([&] { return editor->IsReady() == TRUE; }));
    QTest::keyClicks(editor, "abcdef");
    QTest::mouseClick(editor->viewport(), Qt::LeftButton, {}, start);
    // Only "moved back" is asked for, since the exact position depends on where the click falls
    // between the characters.
    EXPECT_LT(editor->textCursor().position(), 6);

    QTest::keyClicks(editor, "x");
    editor->ResetDocument();
    // Once reached, readiness survives a reset, and neither reset posts another notice.
    EXPECT_TRUE(editor->IsReady());
    EXPECT_EQ(BodyText(), QString());
    EXPECT_EQ(editor->document()->blockCount(), 1);
    EXPECT_EQ(parent.Count(UWM_HTMLEDIT_READY), 1);
}

TEST_F(QHtmlEditTest, KeysBreakLinesAndSwallowEscapeAndReload)
{
    Load();
    QTest::keyClicks(editor, "a");
    // Ctrl+Return breaks the line within the paragraph, plain Return starts a new one; the block
    // counts after each tell them apart.
    Key(Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClicks(editor, "b");
    EXPECT_EQ(editor->document()->blockCount(), 1);
    Key(Qt::Key_Return);
    EXPECT_EQ(editor->document()->blockCount(), 2);
    QTest::keyClicks(editor, "c");
    Key(Qt::Key_Escape);
    Key(Qt::Key_F5);
    // The keypad's Enter with Ctrl breaks the line as well. Escape and F5 before it leave no
    // trace, so the text ends in exactly one more break, which a single Backspace removes.
    Key(Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_EQ(BodyText(), QStringLiteral("a\r\nb\r\nc\r\n"));
    Key(Qt::Key_Backspace);
    // Body text gives both kinds of break as "\r\n"; only the document itself shows that the first
    // one is a line separator inside a block.
    EXPECT_EQ(BodyText(), QStringLiteral("a\r\nb\r\nc"));
    EXPECT_EQ(editor->document()->begin().text(),
              QStringLiteral("a") + QChar(QChar::LineSeparator) + QStringLiteral("b"));
}

TEST_F(QHtmlEditTest, CtrlVPastesPlainTextAndLeavesTheClipboardAlone)
{
    Load();
    auto *mime = new QMimeData;
    mime->setHtml(QStringLiteral("<b>bold</b>"));
    mime->setText(QStringLiteral("bold"));
    // The clipboard takes ownership of the data, so it is not deleted here.
    QApplication::clipboard()->setMimeData(mime);

    Key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(BodyText(), QStringLiteral("bold"));
    // Ctrl+V takes the plain text although the clipboard offers HTML too, and the HTML must still
    // be there afterwards for other programs.
    EXPECT_NE(FormatAt(0).fontWeight(), QFont::Bold);
    const QMimeData *after = QApplication::clipboard()->mimeData();
    ASSERT_NE(after, nullptr);
    EXPECT_TRUE(after->hasHtml());
    EXPECT_EQ(after->html(), QStringLiteral("<b>bold</b>"));

    // The menu's paste takes whatever the clipboard holds.
    editor->OnEditCommand(CQHtmlEdit::ID_EDIT_MENU_PASTE);
    EXPECT_EQ(BodyText(), QStringLiteral("boldbold"));
    // Characters 0 to 3 are the plain paste and 4 to 7 the menu's, so 5 lies in the bold part.
    EXPECT_EQ(FormatAt(5).fontWeight(), QFont::Bold);
}

TEST_F(QHtmlEditTest, CtrlVWithOnlyAPictureInsertsNothing)
{
    Load();
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QApplication::clipboard()->setImage(picture);
    Key(Qt::Key_V, Qt::ControlModifier);
    // An empty document counts one character, its closing paragraph mark, so 1 means that nothing
    // was inserted.
    EXPECT_EQ(editor->document()->characterCount(), 1);
    EXPECT_TRUE(QApplication::clipboard()->mimeData()->hasImage());
}

// One row of the font table: the settings as the strings they are stored as, then the format
// expected from them.
struct FontRow
{
    const char *face;
    const char *size;
    const char *color;
    const char *bold;
    const char *italic;
    const char *strike;
    const char *underline;
    const char *family;
    int pixels;
    QColor colour;
    bool isBold;
    bool isItalic;
    bool isStruck;
    bool isUnderlined;
};

TEST_F(QHtmlEditTest, ApplyFontSettingsTable)
{
    // An empty face gives Tahoma and an empty colour the chat font's. Sizes 14 and 20 are taken as
    // pixels, while "8", an empty size and "12px" all come out as 12. Of the values tried, only
    // "1" switches a style on; "true" does not.
    const FontRow rows[] = {
        {"Arial", "14", "RGB(1,2,3)", "1", "0", "0", "0", "Arial", 14, QColor(1, 2, 3), true, false, false, false},
        {"", "8", "", "0", "1", "0", "0", "Tahoma", 12, QColor(10, 20, 30), false, true, false, false},
        {"Arial", "", "RGB(1,2,3)", "true", "0", "1", "0", "Arial", 12, QColor(1, 2, 3), false, false, true, false},
        {"Arial", "12px", "RGB(1,2,3)", "0", "0", "0", "1", "Arial", 12, QColor(1, 2, 3), false, false, false, true},
        {"Arial", "20", "RGB(1,2,3)", "0", "0", "1", "1", "Arial", 20, QColor(1, 2, 3), false, false, true, true},
    };
    Load();
    for (const FontRow &row : rows) {
        SCOPED_TRACE(std::string(row.face) + "/" + row.size + "/" + row.color);
        // Fresh content for each row, so that nothing from the row before is left. The bold run
        // shows that the settings override a style already in the text.
        editor->doc.GetBody().SetInnerHtml(QStringLiteral("<p><b>one</b></p><p>two</p>"));
        // The four styles are read from the environment's chat font; only face, size and colour
        // are passed as arguments.
        env.chatFont.bold = QString::fromLatin1(row.bold);
        env.chatFont.italic = QString::fromLatin1(row.italic);
        env.chatFont.strikeout = QString::fromLatin1(row.strike);
        env.chatFont.underline = QString::fromLatin1(row.underline);
        editor->ApplyFontSettings(QString::fromLatin1(row.face), QString::fromLatin1(row.size),
                                  QString::fromLatin1(row.color));
        // Every paragraph takes the font, a bold run included; so does new text.
        QTextCursor end(editor->document());
        end.movePosition(QTextCursor::End);
        editor->setTextCursor(end);
        QTest::keyClicks(editor, "n");
        // The text is "one", a paragraph mark and "two", then the typed "n": position 0 is the
        // bold run, 4 the second paragraph and 7 the new character.
        for (int pos : {0, 4, 7}) {
            SCOPED_TRACE(pos);
            const QTextCharFormat format = FormatAt(pos);
            EXPECT_EQ(format.fontFamilies().toStringList(), QStringList{QString::fromLatin1(row.family)});
            EXPECT_EQ(format.intProperty(QTextFormat::FontPixelSize), row.pixels);
            EXPECT_EQ(format.foreground().color(), row.colour);
            EXPECT_EQ(format.fontWeight() == QFont::Bold, row.isBold);
            EXPECT_EQ(format.fontItalic(), row.isItalic);
            EXPECT_EQ(format.fontStrikeOut(), row.isStruck);
            EXPECT_EQ(format.fontUnderline(), row.isUnderlined);
        }
    }
}

// The font goes on the body's paragraphs and the FONT runs in them; a table,
// a list or a heading directly in the body keeps its own font.
TEST_F(QHtmlEditTest, ApplyFontSettingsRestylesOnlyTheBodysParagraphs)
{
    Load();
    editor->doc.GetBody().SetInnerHtml(
        QStringLiteral("<p>one</p><table><tr><td>cell</td></tr></table><ul><li>item</li></ul>"
                       "<h2>head</h2><p>two<font size=\"5\">big</font></p><div>block</div>"
                       "<div style=\"color: #00ff00\" title=\"a>b\">styled block</div>"));
    editor->ApplyFontSettings(QStringLiteral("Arial"), QStringLiteral("17"), QStringLiteral("RGB(1,2,3)"));
    const struct
    {
        const char *text;
        bool restyled;
    } cases[] = {{"one", true},   {"two", true},   {"big", true},    {"cell", false},
                 {"item", false}, {"head", false}, {"block", false}, {"styled block", false}};
    // find() returns the first match from the top. That makes "block" the plain div, because it
    // stands before the styled one.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const QTextCursor found = editor->document()->find(QString::fromLatin1(c.text));
        ASSERT_FALSE(found.isNull());
        const QTextCharFormat format = FormatAt(found.selectionStart());
        // Each property is compared with the flag by itself, so text that is to be left alone must
        // differ from the new font in all three.
        EXPECT_EQ(format.fontFamilies().toStringList() == QStringList{QStringLiteral("Arial")}, c.restyled);
        EXPECT_EQ(format.intProperty(QTextFormat::FontPixelSize) == 17, c.restyled);
        EXPECT_EQ(format.foreground().color() == QColor(1, 2, 3), c.restyled);
    }
}

TEST_F(QHtmlEditTest, TimerOneAppliesTheChatFontAgain)
{
    Load();
    env.chatFont.face = QStringLiteral("Courier");
    env.chatFont.size = QStringLiteral("10");
    QTest::keyClicks(editor, "x");
    // The settings were changed after the page was loaded, so the new font can only come from the
    // timer's pass. Size "10" comes out at 14 pixels here, and the colour is still the one from
    // SetUp().
    editor->SetTimer(CQHtmlEdit::TIMER_APPLY_FONT, 1);
    ASSERT_TRUE(kctest::WaitFor([&] { return FormatAt(0).intProperty(QTextFormat::FontPixelSize) == 14; }));
    EXPECT_EQ(FormatAt(0).fontFamilies().toStringList(), QStringList{QStringLiteral("Courier")});
    EXPECT_EQ(FormatAt(0).foreground().color(), QColor(10, 20, 30));
}

TEST_F(QHtmlEditTest, ApplyFontSettingsWithoutBodyDoesNothing)
{
    CQHtmlEdit detached;
    // Cuts the editor off from its document, so there is no body to style; the call must return
    // and leave the text empty.
    detached.doc.Assign(nullptr, nullptr);
    detached.ApplyFontSettings(QStringLiteral("Arial"), QStringLiteral("14"), QString());
    EXPECT_TRUE(detached.document()->isEmpty());
}

TEST_F(QHtmlEditTest, ContextMenuItemsAndCommands)
{
    Load();
    // The menu belongs to the caller and its actions live only as long as it does. It is never
    // shown; the commands are triggered directly.
    const std::unique_ptr<QMenu> menu = editor->CreateEditMenu();
    const QList<QAction *> actions = menu->actions();
    ASSERT_EQ(actions.size(), 4);
    const struct
    {
        const char *text;
        // The command number travels in the action's data, and the order of the rows is the order
        // in the menu.
        UINT id;
    } expected[] = {{"Cut", 32910}, {"Copy", 32912}, {"Paste", 32915}, {"Delete", 32916}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(actions[i]->text(), QString::fromLatin1(expected[i].text));
        EXPECT_EQ(actions[i]->data().toUInt(), expected[i].id);
    }

    QTest::keyClicks(editor, "hello");
    SelectAll();
    actions[1]->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("hello"));
    // Copying left the selection in place, so cutting takes the same text and the clipboard still
    // says "hello".
    actions[0]->trigger();
    EXPECT_EQ(BodyText(), QString());
    QTest::keyClicks(editor, "abc");
    SelectAll();
    // Delete must not touch the clipboard: had it copied "abc", the paste below would bring that
    // back instead of "hello".
    actions[3]->trigger();
    EXPECT_EQ(BodyText(), QString());
    actions[2]->trigger();
    EXPECT_EQ(BodyText(), QStringLiteral("hello"));
}

} // namespace

namespace {

TEST(HtmlEnvTest, ChatFontAndFaceComeFromTheApplicationData)
{
    // Asked before the application data exists: the font then comes from built-in defaults. The
    // order matters, as Create() below changes the answers.
    EXPECT_EQ(GetHtmlEnv().GetChatFont().color, QStringLiteral("RGB(0,0,0)"));
    CMainData &data = CMainData::Create();
    data.m_strFontFace = QStringLiteral("MS PGothic");
    data.m_Setting.m_strChatFont = QStringLiteral("Courier");
    data.m_Setting.m_strChatFontSize = QStringLiteral("10");
    data.m_Setting.m_strChatFontColor = QStringLiteral("RGB(1,2,3)");
    data.m_Setting.m_strChatFontBold = QStringLiteral("1");
    data.m_Setting.m_strChatFontUnderline = QStringLiteral("1");
    const CHtmlChatFont font = GetHtmlEnv().GetChatFont();
    EXPECT_EQ(font.face, QStringLiteral("Courier"));
    EXPECT_EQ(font.size, QStringLiteral("10"));
    EXPECT_EQ(font.color, QStringLiteral("RGB(1,2,3)"));
    EXPECT_EQ(font.bold, QStringLiteral("1"));
    // Italic was not set above, so it keeps its default "0". A text key that is not known gives an
    // empty string.
    EXPECT_EQ(font.italic, QStringLiteral("0"));
    EXPECT_EQ(font.underline, QStringLiteral("1"));
    EXPECT_EQ(GetHtmlEnv().GetDefaultFontFace(), QStringLiteral("MS PGothic"));
    EXPECT_EQ(GetHtmlEnv().GetLangText(QStringLiteral("NO_SUCH_KEY")), QString());
    // From here on the reference to the data must not be used. With the data gone the face falls
    // back to Tahoma.
    CMainData::Destroy();
    EXPECT_EQ(GetHtmlEnv().GetDefaultFontFace(), QStringLiteral("Tahoma"));
}

} // namespace
