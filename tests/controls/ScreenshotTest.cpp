// Saves pictures of the skinned windows under the build folder for review:
// build/screenshots/*.png.
#include "controls/ControlTestUtil.h"
#include "tests/TestDirs.h"
#include "tests/common/TestUtil.h"

#include "controls/BmpButton.h"
#include "controls/CheckBoxEx.h"
#include "controls/DlgMessageBox.h"
#include "controls/QevDialog.h"

#include <QDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

QString ShotPath(const QString &name)
{
    // mkpath makes missing parent folders too and succeeds when the folder is already there, so
    // this can run again for each picture.
    const QString folder = kctest::BinaryPath("/screenshots");
    QDir().mkpath(folder);
    return folder + '/' + name;
}

void Save(QWidget &window, const QString &name)
{
    // A failed ASSERT in this helper returns from Save alone. The calling test is marked as failed
    // but goes on to its next window.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, kctest::kHangMs));
    // grab renders the widget itself instead of copying the screen, so other windows lying over it
    // do not get into the picture.
    const QImage shot = window.grab().toImage();
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(ShotPath(name))) << name.toStdString();
}

// A dialog dressed with the controls of this library.
void Dress(DLG_UI::CQevDialog &dlg, const QString &title)
{
    dlg.resize(360, 220);
    dlg.setWindowTitle(title);
    auto *check = new COM_CONTROL::CCheckBoxEx(dlg.ClientArea(), 1);
    check->setGeometry(20, 20, 240, 16);
    check->setText("Start with the system");
    // Set on this box alone; the second one keeps the state it is constructed with.
    check->m_nCheck = 1;
    auto *plain = new COM_CONTROL::CCheckBoxEx(dlg.ClientArea(), 2);
    plain->setGeometry(20, 44, 240, 16);
    plain->setText("Show notices above the tray");
    auto *ok = new COM_CONTROL::CBmpButton(dlg.ClientArea(), 33146);
    // ClientRect must already have its final size, hence the resize at the top. The button ends 90
    // - 70 = 20 from the right edge and 40 - 26 = 14 from the bottom.
    ok->setGeometry(dlg.ClientRect().width() - 90, dlg.ClientRect().height() - 40, 70, 26);
    ok->SetImages(kctest::SkinPath(12, "button-big.bmp"), kctest::SkinPath(12, "button-big-cursor.bmp"),
                  kctest::SkinPath(12, "button-big-in.bmp"), "Confirm");
    ok->ShowImage(COM_CONTROL::CBmpButton::BMP_NORMAL);
}

} // namespace

TEST(Screenshots, SkinnedDialogAndMessageBoxes)
{
    // Declared ahead of the windows, so it is destroyed after them.
    kctest::CLangTexts texts;

    DLG_UI::CQevDialog dialog(100);
    Dress(dialog, "Settings - Kestrun Messenger");
    dialog.show();
    dialog.AddCaptionButton(DLG_UI::CAPTION_MENU);
    Save(dialog, "skinned-dialog.png");

    DLG_UI::CQevDialog guest(100);
    guest.m_nAlternateSkin = 1;
    Dress(guest, "Guest chat (inactive)");
    guest.show();
    // Called directly, so the inactive look does not depend on which window the desktop has made
    // active.
    guest.OnActivate(DLG_UI::WA_INACTIVE, nullptr, FALSE);
    Save(guest, "skinned-dialog-guest-inactive.png");

    const struct
    {
        UINT type;
        const char *text;
        const char *file;
    } boxes[] = {
        {CDlgMessageBox::MB_OK, "The server could not be reached. Check the server name and try again.",
         "message-box-ok.png"},
        {CDlgMessageBox::MB_YESNO, "Do you want to leave this chat room?", "message-box-yesno.png"},
    };
    for (const auto &b : boxes) {
        // A new box for each row, destroyed at the end of the pass once its picture is saved.
        CDlgMessageBox box;
        box.m_strCaption = "Kestrun Messenger";
        box.m_strText = b.text;
        box.m_nType = b.type;
        box.show();
        Save(box, b.file);
    }
}
