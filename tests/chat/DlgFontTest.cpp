// The font dialog: its lists, the preselection of the current choice, the
// selection rule, the preview, the texts and how each way of closing ends.
#include "ChatTestUtil.h"
#include "tests/TestDirs.h"

#include "chat/ChatFontChoice.h"
#include "chat/DlgFont.h"
#include "common/TestUtil.h"
#include "core/LangTable.h"
#include "core/MainSetting.h"

#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

using DLG_UI::CDlgFont;

namespace {

// An installed face (fonts-dejavu-core).
const QString kFace = QStringLiteral("DejaVu Sans");
// Must be installed as well: the tests that change the face look up its row, and a missing face
// gives row -1, which fails the assertion in ClickRow.
const QString kOtherFace = QStringLiteral("DejaVu Serif");
// Bounds a modal run: a dialog nobody answers ends with this instead of hanging.
constexpr int kUnanswered = -99;
constexpr int kAnswerTimeoutMs = kctest::kHangMs; // a dialog the test never answered ends (a hang bound)

// Language texts: each key's text is the key in lower case with a mark.
class CFontTexts
{
public:
    CFontTexts()
    {
        // The mark shows that a text went through the lookup: the key "FONT" comes back as
        // "t:font", so neither a raw key nor a fixed caption can pass for it.
        COM_CONTROL::SetControlLangTextSource([](const QString &key) { return "t:" + key.toLower(); });
    }
    // Takes the source away again, so that the marked texts do not reach tests that run later in
    // the same process.
    ~CFontTexts() { COM_CONTROL::SetControlLangTextSource(nullptr); }
};

// Returns the texts in row order, so comparing the result checks the order of the entries as well
// as their content.
QStringList Texts(const QListWidget &list)
{
    QStringList texts;
    for (int i = 0; i < list.count(); ++i)
        texts << list.item(i)->text();
    return texts;
}

// Goes by the selection and not by the current row, because Qt can have a current item that is not
// selected. The result -1 means no selection, as in the expected rows of the tables below.
int Selected(const QListWidget &list)
{
    const QList<QListWidgetItem *> items = list.selectedItems();
    return items.isEmpty() ? -1 : list.row(items.first());
}

// Clicks the entry of a list as the user does.
void ClickRow(QListWidget &list, int row)
{
    // A row of -1 from FaceRow yields null here. The assertion leaves only this helper; the
    // calling test goes on and fails at its own checks.
    QListWidgetItem *item = list.item(row);
    ASSERT_NE(item, nullptr);
    // The entry has to be scrolled into view first: visualItemRect gives viewport coordinates, and
    // for a row further down they would lie outside the visible part, where the click could not
    // reach it.
    list.scrollToItem(item);
    const QRect box = list.visualItemRect(item);
    // An item view takes its mouse events on the viewport, which is also what the rectangle's
    // coordinates refer to.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, box.center());
}

// The row depends on the fonts installed on the machine, so it is looked up at run time. The match
// is on the whole text: "DejaVu" does not find "DejaVu Sans" and gives -1.
int FaceRow(const CDlgFont &dlg, const QString &face)
{
    const QList<QListWidgetItem *> found = dlg.m_pFontList->findItems(face, Qt::MatchExactly);
    return found.isEmpty() ? -1 : dlg.m_pFontList->row(found.first());
}

// The text source is a member, so it is in place before a test body creates its dialog and goes
// only after the body's local dialogs are destroyed.
class DlgFontTest : public ::testing::Test
{
protected:
    // A dialog opened with that choice (initialised by being shown).
    std::unique_ptr<CDlgFont> Open(const QString &face, int size, BYTE r, BYTE g, BYTE b)
    {
        auto dlg = std::make_unique<CDlgFont>();
        // The choice has to be set before show(), because showing the dialog fills the lists and
        // selects the entries equal to these members.
        dlg->SetFontInfo(face, size, r, g, b);
        dlg->show();
        // EXPECT and not ASSERT, since a fatal assertion can only be used in a function that
        // returns void.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dlg.get(), kctest::kHangMs));
        return dlg;
    }

    CFontTexts m_texts;
};

using FnAnswer = std::function<void(CDlgFont &)>;

// Runs the dialog modally and answers it once it is up.
int RunAndAnswer(CDlgFont &dlg, const FnAnswer &answer)
{
    // exec() blocks, so the answer is queued beforehand and runs once the modal event loop turns.
    // The callback is copied into the lambda; the dialog can be held by reference because it
    // outlives exec().
    QTimer::singleShot(0, &dlg, [&dlg, answer] {
        // Armed before the answer runs, so an answer that fails to close the dialog still ends.
        // The value -99 differs from the results 1 and 2, which makes the caller's comparison
        // fail. With the dialog as context, the timer dies with it.
        QTimer::singleShot(kAnswerTimeoutMs, &dlg, [&dlg] { dlg.done(kUnanswered); });
        answer(dlg);
    });
    return dlg.exec();
}

} // namespace

// The dialog is never shown here, so these are the constructor's values alone: no face, size 0 and
// white.
TEST_F(DlgFontTest, InitialMembers)
{
    CDlgFont dlg;
    EXPECT_EQ(dlg.m_strFace, "");
    EXPECT_EQ(dlg.m_nSize, 0);
    EXPECT_EQ(dlg.m_byRed, 255);
    EXPECT_EQ(dlg.m_byGreen, 255);
    EXPECT_EQ(dlg.m_byBlue, 255);
    EXPECT_EQ(dlg.GetTemplateID(), 165u);
}

TEST_F(DlgFontTest, SizeAndColourListsInOrder)
{
    auto dlg = Open(kFace, 9, 0, 0, 0);
    // The order matters beyond this test, since others click by row: row 1 is "9", row 2 is "10"
    // and row 5 is "14".
    EXPECT_EQ(Texts(*dlg->m_pSizeList),
              QStringList({"8", "9", "10", "11", "12", "14", "16", "18", "20", "22", "24", "26", "28"}));
    // The position in this table is the expected row, and other tests rely on it: 0 is black, 1
    // maroon, 9 red and 12 blue. Maroon has 127 where the other half-bright colours have 128.
    const struct
    {
        const char *key;
        int r, g, b;
    } colours[] = {
        {"COLOR_BLACK", 0, 0, 0},       {"COLOR_MAROON", 127, 0, 0},   {"COLOR_GREEN", 0, 128, 0},
        {"COLOR_OLIVE", 128, 128, 0},   {"COLOR_DARKBLUE", 0, 0, 128}, {"COLOR_PURPLE", 128, 0, 128},
        {"COLOR_SKYBLUE", 0, 128, 128}, {"COLOR_GRAY", 128, 128, 128}, {"COLOR_SILVER", 192, 192, 192},
        {"COLOR_RED", 255, 0, 0},       {"COLOR_LIME", 0, 255, 0},     {"COLOR_YELLOW", 255, 255, 0},
        {"COLOR_BLUE", 0, 0, 255},      {"COLOR_CLARET", 255, 0, 255}, {"COLOR_SEEGRASS", 0, 255, 255},
    };
    // Both counts are fatal checks, because the loop below indexes the list and the item table by
    // the same row and would otherwise run past the shorter one.
    ASSERT_EQ(dlg->m_lstColor.count(), int(std::size(colours)));
    ASSERT_EQ(dlg->ColorItems().size(), std::size(colours));
    for (int row = 0; row < int(std::size(colours)); ++row) {
        const auto &c = colours[row];
        const QString shown = "t:" + QString(c.key).toLower();
        EXPECT_EQ(dlg->m_lstColor.item(row)->text(), shown) << c.key;
        EXPECT_EQ(dlg->m_lstColor.GetItemColor(row), QColor(c.r, c.g, c.b)) << c.key;
        // The dialog's items run parallel to the list rows, and their name is the translated text.
        // The static ColorTable() used further down holds the language keys in the same field.
        const CDlgFont::COLORITEM &item = dlg->ColorItems()[size_t(row)];
        EXPECT_EQ(item.name, shown);
        EXPECT_EQ(QColor(item.red, item.green, item.blue), QColor(c.r, c.g, c.b)) << c.key;
    }
}

TEST_F(DlgFontTest, FaceListHoldsTheInstalledFacesSortedWithoutVerticalOnes)
{
    auto dlg = Open(kFace, 9, 0, 0, 0);
    const QStringList faces = Texts(*dlg->m_pFontList);
    EXPECT_TRUE(faces.contains(kFace));
    EXPECT_TRUE(faces.contains(kOtherFace));
    // QString's own comparison goes by code units and is case-sensitive, so the list has to follow
    // that order and not a locale's.
    QStringList sorted = faces;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(faces, sorted);
    for (const QString &face : faces)
        EXPECT_FALSE(face.contains('@')) << face.toStdString();

    // The enumeration callback is called directly from here on, with names no font has to provide.
    // An '@' at the front or in the middle keeps a face out, so the count stays the same.
    const int before = dlg->m_pFontList->count();
    dlg->EnumFontFamExProc("@" + kFace, "Latin", "Book");
    dlg->EnumFontFamExProc("Some@Face", "Latin", "Book");
    EXPECT_EQ(dlg->m_pFontList->count(), before);
    dlg->EnumFontFamExProc("Aardvark Sans", "Latin", "Book");
    EXPECT_EQ(dlg->m_pFontList->count(), before + 1);
    EXPECT_EQ(dlg->m_pFontList->item(0)->text(), "Aardvark Sans"); // the list keeps itself sorted
}

TEST_F(DlgFontTest, PreselectsTheEqualEntries)
{
    // Each list is matched by itself and exactly, with -1 for no selection. Size 13 leaves the
    // size list unselected while face and black are still found, and 128,0,0 misses maroon, which
    // is 127,0,0.
    const struct
    {
        QString face;
        int size;
        QRgb colour;
        bool face_selected;
        int size_row;
        int colour_row;
        const char *name;
    } rows[] = {
        {kFace, 9, qRgb(255, 0, 0), true, 1, 9, "all three"},
        {kFace, 28, qRgb(127, 0, 0), true, 12, 1, "maroon is 127"},
        {kFace, 10, qRgb(128, 0, 0), true, 2, -1, "128,0,0 is no colour"},
        {kFace, 13, qRgb(0, 0, 0), true, -1, 0, "13 is no size"},
        {"No Such Face", 8, qRgb(0, 255, 255), false, 0, 14, "unknown face"},
        {"", 0, qRgb(255, 255, 255), false, -1, -1, "nothing chosen"},
        {"DejaVu", 8, qRgb(0, 0, 0), false, 0, 0, "a prefix is not equal"},
    };
    for (const auto &row : rows) {
        auto dlg = Open(row.face, row.size, qRed(row.colour), qGreen(row.colour), qBlue(row.colour));
        // The expected face row is looked up in the same dialog, as it varies with the installed
        // fonts; the size and colour rows are fixed.
        EXPECT_EQ(Selected(*dlg->m_pFontList), row.face_selected ? FaceRow(*dlg, row.face) : -1) << row.name;
        EXPECT_EQ(Selected(*dlg->m_pSizeList), row.size_row) << row.name;
        EXPECT_EQ(Selected(dlg->m_lstColor), row.colour_row) << row.name;
        // Preselection alone changes no member.
        EXPECT_EQ(dlg->m_strFace, row.face) << row.name;
        EXPECT_EQ(dlg->m_nSize, row.size) << row.name;
        // qRgb sets the alpha to 255 on both sides, so one comparison covers exactly the three
        // colour bytes.
        EXPECT_EQ(qRgb(dlg->m_byRed, dlg->m_byGreen, dlg->m_byBlue), row.colour) << row.name;
    }
}

TEST_F(DlgFontTest, SelectionChangeTakesAllThreeWhenAllAreSelected)
{
    // Face, size 9 and red are all offered, so every list starts with a selection and each click
    // below can be taken over.
    auto dlg = Open(kFace, 9, 255, 0, 0);
    ClickRow(*dlg->m_pSizeList, 5); // "14"
    EXPECT_EQ(dlg->m_nSize, 14);
    ClickRow(dlg->m_lstColor, 12); // blue
    EXPECT_EQ(qRgb(dlg->m_byRed, dlg->m_byGreen, dlg->m_byBlue), qRgb(0, 0, 255));
    // The face is changed last, to show that re-reading the lists keeps the 14 clicked earlier
    // instead of going back to 9.
    ClickRow(*dlg->m_pFontList, FaceRow(*dlg, kOtherFace));
    EXPECT_EQ(dlg->m_strFace, kOtherFace);
    EXPECT_EQ(dlg->m_nSize, 14);
}

TEST_F(DlgFontTest, SelectionChangeStopsAtTheFirstListWithoutSelection)
{
    // No size selected (13 is not offered): a new face is taken, size and colour are not.
    auto dlg = Open(kFace, 13, 255, 0, 0);
    // The lists are read in the order face, size, colour. The face is read, the size list has no
    // selection and the reading ends there, so the click on blue leaves the members at red.
    ClickRow(dlg->m_lstColor, 12);
    EXPECT_EQ(dlg->m_strFace, kFace);
    EXPECT_EQ(dlg->m_nSize, 13);
    EXPECT_EQ(qRgb(dlg->m_byRed, dlg->m_byGreen, dlg->m_byBlue), qRgb(255, 0, 0));
    ClickRow(*dlg->m_pFontList, FaceRow(*dlg, kOtherFace));
    EXPECT_EQ(dlg->m_strFace, kOtherFace);
    EXPECT_EQ(dlg->m_nSize, 13);

    // No face selected: nothing is taken at all.
    auto none = Open("No Such Face", 9, 255, 0, 0);
    // Size and colour both have a selection after these two clicks, yet the members keep 9 and
    // red, because the face is read first and is missing.
    ClickRow(*none->m_pSizeList, 0);
    ClickRow(none->m_lstColor, 0);
    EXPECT_EQ(none->m_strFace, "No Such Face");
    EXPECT_EQ(none->m_nSize, 9);
    EXPECT_EQ(qRgb(none->m_byRed, none->m_byGreen, none->m_byBlue), qRgb(255, 0, 0));
}

TEST_F(DlgFontTest, TextsComeFromTheLanguageKeysAndTheTitleStays)
{
    auto dlg = Open(kFace, 9, 0, 0, 0);
    // The title lacks the "t:" mark, so it does not come from the language source.
    EXPECT_EQ(dlg->windowTitle(), "Font");
    // Labels, group boxes and buttons keep their text in different properties, so each type is
    // tried in turn. A missing control passes through the casts as null and gives "?", which fails
    // the comparison without a crash.
    auto text = [&](int id) -> QString {
        QWidget *w = dlg->GetDlgItem(id);
        if (auto *label = qobject_cast<QLabel *>(w))
            return label->text();
        if (auto *group = qobject_cast<QGroupBox *>(w))
            return group->title();
        if (auto *button = qobject_cast<QPushButton *>(w))
            return button->text();
        return "?";
    };
    EXPECT_EQ(text(CDlgFont::IDC_STATIC_FONT), "t:font");
    EXPECT_EQ(text(CDlgFont::IDC_STATIC_SIZE), "t:size");
    EXPECT_EQ(text(CDlgFont::IDC_STATIC_COLOR), "t:color");
    EXPECT_EQ(text(CDlgFont::IDC_STATIC_PREVIEW), "t:preview");
    EXPECT_EQ(text(CDlgFont::IDC_BUTTON_OK), "t:save");
    EXPECT_EQ(text(CDlgFont::IDC_BUTTON_CANCEL), "t:txt_cancle");
}

TEST_F(DlgFontTest, FrameAndPlaces)
{
    auto dlg = Open(kFace, 9, 0, 0, 0);
    EXPECT_EQ(dlg->size(), QSize(402, 271)); // 257 x 143 dialog units and the standard frame
    EXPECT_EQ(dlg->m_nBorderWidth, 8);
    EXPECT_EQ(dlg->m_nCaptionHeight, 25);
    EXPECT_EQ(dlg->m_clrBorder, 0xFFE7F3FCu);
    // Fatal, because the next line reads the first caption button.
    ASSERT_EQ(dlg->CaptionButtons().size(), 1u);
    EXPECT_EQ(dlg->CaptionButtons()[0]->kind, DLG_UI::CAPTION_CLOSE);
    EXPECT_EQ(dlg->GetDlgItem(CDlgFont::IDC_LIST_FONT)->geometry(), QRect(14, 29, 119, 125));
    EXPECT_EQ(dlg->GetDlgItem(CDlgFont::IDC_BUTTON_OK)->geometry(), QRect(308, 29, 68, 26));
    EXPECT_EQ(dlg->PreviewRect(), QRect(0, 150, dlg->ClientRect().width(), 100));
    // The preview's text lies inside the client area.
    EXPECT_GT(dlg->ClientRect().height(), 200);
}

TEST_F(DlgFontTest, PreviewIsDrawnInTheChosenColourOnlyWithFaceAndSize)
{
    // What counts is that a face is named, not that it is installed: Qt substitutes another font
    // for an unknown one and the text is still drawn. An empty face or size 0 leaves the preview
    // blank.
    const struct
    {
        QString face;
        int size;
        bool drawn;
    } rows[] = {{kFace, 12, true}, {"No Such Face", 12, true}, {"", 12, false}, {kFace, 0, false}};
    for (const auto &row : rows) {
        auto dlg = Open(row.face, row.size, 255, 0, 0);
        const QImage image = dlg->ClientArea()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // grab() renders in device pixels, so positions in the widget have to be scaled. At a
        // ratio of 2 the band from 170, 50 high, becomes 340 and 100. It lies well inside the
        // preview, which runs from 150 to 250.
        const qreal ratio = image.devicePixelRatio();
        const QRect preview(0, int(170 * ratio), image.width(), int(50 * ratio));
        const int red = kctest::ColourCount(image, preview, qRgb(255, 0, 0), 40);
        // More than 20 matching pixels count as drawn text. The comparison with the flag tests
        // both directions, so a preview drawn without a face or size fails too.
        EXPECT_EQ(red > 20, row.drawn) << row.face.toStdString() << " " << row.size;
        // Above the preview, the client stays white around the controls.
        EXPECT_EQ(image.pixelColor(int(2 * ratio), int(2 * ratio)), QColor(Qt::white));
    }
}

TEST_F(DlgFontTest, ResultsForEveryWayToClose)
{
    // The control ids are plain numbers in these answers, so the test also notices when a button's
    // id changes.
    const FnAnswer ok = [](CDlgFont &d) {
        QTest::mouseClick(qobject_cast<QPushButton *>(d.GetDlgItem(33146)), Qt::LeftButton);
    };
    const FnAnswer cancel = [](CDlgFont &d) {
        QTest::mouseClick(qobject_cast<QPushButton *>(d.GetDlgItem(1028)), Qt::LeftButton);
    };
    const FnAnswer escape = [](CDlgFont &d) { QTest::keyClick(&d, Qt::Key_Escape); };
    const FnAnswer close = [](CDlgFont &d) {
        // The click goes to the dialog itself, at the place its caption button records; no child
        // widget is involved.
        QTest::mouseClick(&d, Qt::LeftButton, {}, d.CaptionButtons().front()->button.rect.center());
    };
    const struct
    {
        const FnAnswer *answer;
        int result;
        const char *name;
    } rows[] = {{&ok, 1, "ok"}, {&cancel, 2, "cancel"}, {&escape, 2, "escape"}, {&close, 2, "caption close"}};
    for (const auto &row : rows) {
        // A new dialog for every row, so that no result or selection carries over from the
        // previous way of closing.
        CDlgFont dlg;
        dlg.SetFontInfo(kFace, 9, 0, 0, 0);
        EXPECT_EQ(RunAndAnswer(dlg, *row.answer), row.result) << row.name;
    }
}

TEST_F(DlgFontTest, CancelAfterChangesStillReturnsCancel)
{
    CDlgFont dlg;
    dlg.SetFontInfo(kFace, 9, 0, 0, 0);
    const int result = RunAndAnswer(dlg, [](CDlgFont &d) {
        ClickRow(*d.m_pSizeList, 2);
        QTest::mouseClick(qobject_cast<QPushButton *>(d.GetDlgItem(1028)), Qt::LeftButton);
    });
    EXPECT_EQ(result, 2);
    EXPECT_EQ(dlg.m_nSize, 10); // the members changed; the caller ignores them on cancel
}

TEST(DlgFontTexts, EveryKeyIsInBothShippedLanguageFiles)
{
    // No text source is installed in this test; the keys are looked up directly in the files. A
    // key added to the dialog's own texts has to be added here by hand, while the colours follow
    // the table.
    QStringList keys = {"FONT", "SIZE", "COLOR", "PREVIEW", "SAVE", "TXT_CANCLE"};
    for (const CDlgFont::COLORITEM &item : CDlgFont::ColorTable())
        keys << item.name;
    for (const char *code : {"en", "ko"}) {
        QFile file(kctest::SourcePath("/resources/Lang/messenger_%1.ini").arg(code));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << code;
        const QHash<QString, QString> texts = CLangTable::ReadSection(file.readAll(), "messenger");
        // value() gives an empty string for a key that is absent, so a missing entry and a blank
        // one both fail.
        for (const QString &key : keys)
            EXPECT_FALSE(texts.value(key).isEmpty()) << code << " " << key.toStdString();
    }
}

// --- the chat font command around the dialog

TEST_F(DlgFontTest, TheSettingsPreselectAndOkWritesTheChoiceBack)
{
    CMainSetting setting;
    setting.m_strChatFont = kFace;
    setting.m_strChatFontSize = "9";
    setting.m_strChatFontColor = "RGB(255,0,0)";
    CDlgFont dlg;
    // Turns the stored texts into members before the dialog is shown: "9" becomes 9 and
    // "RGB(255,0,0)" the three bytes. The preselection then finds rows 1 and 9.
    LoadChatFont(setting, dlg);
    EXPECT_EQ(dlg.m_strFace, kFace);
    EXPECT_EQ(dlg.m_nSize, 9);
    EXPECT_EQ(qRgb(dlg.m_byRed, dlg.m_byGreen, dlg.m_byBlue), qRgb(255, 0, 0));
    const int result = RunAndAnswer(dlg, [](CDlgFont &d) {
        EXPECT_EQ(Selected(*d.m_pSizeList), 1);
        EXPECT_EQ(Selected(d.m_lstColor), 9);
        ClickRow(*d.m_pSizeList, 2); // "10"
        ClickRow(d.m_lstColor, 1);   // maroon
        QTest::mouseClick(qobject_cast<QPushButton *>(d.GetDlgItem(CDlgFont::IDC_BUTTON_OK)), Qt::LeftButton);
    });
    // Fatal, so that the choice is written back only after OK; the members change with each click,
    // even in a dialog that is cancelled later.
    ASSERT_EQ(result, DLG_UI::IDOK);
    StoreChatFont(dlg, setting);
    EXPECT_EQ(setting.m_strChatFont, kFace);
    EXPECT_EQ(setting.m_strChatFontSize, "10");
    EXPECT_EQ(setting.m_strChatFontColor, "RGB(127,0,0)");
    // The setting keeps the dialog's size 10, while the editor's text for the same choice is "14".
    // The two values must not be exchanged.
    EXPECT_EQ(DLG_UI::EditorFontSizeText(dlg.m_nSize), "14");
}

TEST_F(DlgFontTest, UnreadableSettingsOpenWithoutSelection)
{
    CMainSetting setting;
    setting.m_strChatFont = "";
    setting.m_strChatFontSize = "big";
    setting.m_strChatFontColor = "blue";
    CDlgFont dlg;
    LoadChatFont(setting, dlg);
    EXPECT_EQ(dlg.m_nSize, 0);
    // A new dialog starts out white, so black here shows that an unreadable colour text still
    // overwrites the three members.
    EXPECT_EQ(qRgb(dlg.m_byRed, dlg.m_byGreen, dlg.m_byBlue), qRgb(0, 0, 0));
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg, kctest::kHangMs));
    EXPECT_EQ(Selected(*dlg.m_pFontList), -1);
    EXPECT_EQ(Selected(*dlg.m_pSizeList), -1);
    EXPECT_EQ(Selected(dlg.m_lstColor), 0); // "blue" reads as 0,0,0: black
}
