// Saves pictures of the font dialog and of a transcript with the last-message
// strip under the build folder for review: build/screenshots/chat-font.png
// and chat-last-message.png.
#include "ChatTestUtil.h"
#include "tests/TestDirs.h"
#include "tests/common/TestUtil.h"

#include "chat/DlgFont.h"
#include "chat/QChatView.h"
#include "chat/QChatViewLastMessage.h"
#include "core/LangTable.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

using namespace COM_CONTROL;
using kctest::MakeItem;

namespace {

QString FontAndStripScreenshotShotPath(const QString &name)
{
    const QString folder = kctest::BinaryPath("/screenshots");
    // QImage::save creates no folders, so the folder has to exist before a picture is written.
    // mkpath also succeeds when it is already there.
    QDir().mkpath(folder);
    return folder + '/' + name;
}

// The shipped English texts for the controls.
class CEnglishTexts
{
public:
    CEnglishTexts()
    {
        QFile file(kctest::SourcePath("/resources/Lang/messenger_en.ini"));
        QHash<QString, QString> texts;
        if (file.open(QIODevice::ReadOnly))
            texts = CLangTable::ReadSection(file.readAll(), QStringLiteral("messenger"));
        // The table is copied into the lambda, because the local one ends with the constructor
        // while lookups go on until the destructor. If the file could not be opened, the table is
        // empty and so is each text.
        SetControlLangTextSource([texts](const QString &key) { return texts.value(key); });
    }
    ~CEnglishTexts() { SetControlLangTextSource(nullptr); }
};

// A simple member photo: a head and shoulders on blue.
QString WritePhoto()
{
    QImage photo(64, 64, QImage::Format_RGB32);
    photo.fill(QColor(91, 141, 184));
    {
        // The painter has its own block so that it has finished with the image before the image is
        // saved.
        QPainter dc(&photo);
        dc.setRenderHint(QPainter::Antialiasing);
        dc.setPen(Qt::NoPen);
        dc.setBrush(QColor(240, 240, 240));
        dc.drawEllipse(QRectF(20, 10, 24, 24));
        // Reaches down to 78 in a picture 64 high; the lower part is cut off, which leaves the
        // shape of shoulders.
        dc.drawEllipse(QRectF(8, 38, 48, 40));
    }
    const QString path = QDir(qEnvironmentVariable("KESTRUN_HOME")).filePath("shot-photo.png");
    photo.save(path);
    return path;
}

} // namespace

TEST(ChatScreenshots, FontDialog)
{
    // Declared before the dialog, so the texts are there when it is built and are taken away only
    // after it is gone.
    CEnglishTexts texts;
    DLG_UI::CDlgFont dlg;
    dlg.SetFontInfo(QStringLiteral("DejaVu Serif"), 14, 127, 0, 0);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg, kctest::kHangMs));
    const QImage shot = dlg.grab().toImage();
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(FontAndStripScreenshotShotPath("chat-font.png")));
}

TEST(ChatScreenshots, TranscriptWithTheLastMessageStrip)
{
    kctest::CChatTexts texts;
    kctest::CMessageSink window;
    window.resize(520, 400);
    // The window is the parent and deletes the view, so there is no delete here.
    auto *view = new CQChatView(&window);
    view->setGeometry(0, 0, 520, 400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, kctest::kHangMs));
    for (int i = 1; i <= 20; ++i) {
        auto itemOwned =
            MakeItem(CHATKIND_RECEIVE_TEXT, QStringLiteral("Earlier message %1").arg(i), QString::number(i), "kim");
        // The plain pointer serves only to fill in the item before ownership moves to the view
        // with AddItem.
        CHATITEM *item = itemOwned.get();
        item->mTimeText = "AM 09:00";
        view->AddItem(std::move(itemOwned), -1, 1);
    }
    view->viewport()->repaint();
    // An angle of 720 is six wheel notches of 120, and a positive value scrolls up, away from the
    // newest message.
    QWheelEvent wheel(QPointF(50, 50), view->viewport()->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, 720),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // sendEvent delivers at once, so the view has already been scrolled when the next message is
    // added. The strip checked below depends on that order.
    QCoreApplication::sendEvent(view->viewport(), &wheel);
    auto newsOwned =
        MakeItem(CHATKIND_RECEIVE_TEXT,
                 "The release notes are ready for review; please read them before the meeting at three.", "21", "kim");
    CHATITEM *news = newsOwned.get();
    news->mPhotoPath = WritePhoto();
    view->AddItem(std::move(newsOwned), -1, 1);
    // Fatal, since without the strip the saved picture would not show what it is for.
    ASSERT_TRUE(view->mLastMessage->isVisible());
    const QImage shot = view->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(FontAndStripScreenshotShotPath("chat-last-message.png")));
}
