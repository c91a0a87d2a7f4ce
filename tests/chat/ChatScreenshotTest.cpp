// Saves a picture of a transcript with every text kind under the build
// folder for review: build/screenshots/chat-transcript.png (and @2x).
#include "ChatTestUtil.h"
#include "tests/TestDirs.h"
#include "tests/common/TestUtil.h"

#include "chat/QChatView.h"

#include <QDir>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

using namespace COM_CONTROL;
using kctest::MakeItem;

namespace {

// Renders one filled transcript twice and saves both pictures as PNG files. Fill adds the items to
// a view inside a shown window, a selection is set on the model, and the picture is then taken
// once by grabbing the widget and once by letting the view's painter draw into an image of double
// density. The folder is created before a path is returned, since saving an image does not create
// folders. The test checks that the pictures are saved, not how they look.
QString ShotPath(const QString &name)
{
    const QString folder = kctest::BinaryPath("/screenshots");
    QDir().mkpath(folder);
    return folder + '/' + name;
}

void Fill(CQChatView &view)
{
    auto add = [&view](std::unique_ptr<CHATITEM> item) { view.AddItem(std::move(item), -1, 1); };
    auto dateOwned = MakeItem(CHATKIND_DATE_LINE, QStringLiteral(u"날짜표시 되었습니다."));
    CHATITEM *date = dateOwned.get();
    // Built from local time, so the local date is 5 March 2024 in whatever zone the test runs.
    date->mTime = QDateTime(QDate(2024, 3, 5), QTime(9, 0)).toMSecsSinceEpoch();
    add(std::move(dateOwned));
    add(MakeItem(CHATKIND_SYSTEM, "Kim Minji joined the conversation"));
    auto firstOwned = MakeItem(CHATKIND_RECEIVE_TEXT, "Good morning! Did the build go green?", "1", "kim");
    CHATITEM *first = firstOwned.get();
    first->mTimeText = "AM 09:01";
    first->mUnreadMap.SetAt("lee", nullptr);
    add(std::move(firstOwned));
    auto secondOwned =
        MakeItem(CHATKIND_RECEIVE_TEXT, "The log is at http://ci.example/run/42 if you\nwant to look.", "2", "kim");
    CHATITEM *second = secondOwned.get();
    second->mTimeText = "AM 09:01";
    add(std::move(secondOwned));
    auto mineOwned = MakeItem(CHATKIND_SEND_TEXT, "It did. Merging now.", "3");
    CHATITEM *mine = mineOwned.get();
    mine->mSendState = 1;
    mine->mTimeText = "AM 09:02";
    add(std::move(mineOwned));
    add(MakeItem(CHATKIND_SEND_TEXT, "One more thing...", ""));
    auto failedOwned = MakeItem(CHATKIND_SEND_TEXT, "This one did not get through.", "");
    CHATITEM *failed = failedOwned.get();
    failed->mSendState = 2;
    add(std::move(failedOwned));
    // 21 characters repeated 30 times give a text of 630 characters.
    auto longTextOwned = MakeItem(CHATKIND_RECEIVE_TEXT, QString("A very long message. ").repeated(30), "4", "lee");
    CHATITEM *longText = longTextOwned.get();
    longText->mTimeText = "AM 09:03";
    add(std::move(longTextOwned));
}

} // namespace

TEST(ChatScreenshots, TranscriptWithEveryTextKind)
{
    // Must outlive both paintings, as its destructor takes the language texts away again.
    kctest::CChatTexts texts;
    kctest::CMessageSink window;
    window.resize(520, 640);
    // The window is the parent and deletes the view.
    auto *view = new CQChatView(&window);
    view->setGeometry(0, 0, 520, 640);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, kctest::kHangMs));
    Fill(*view);
    view->Model().mSelection.mSelectMode = SELECTMODE_RELEASED;
    view->Model().mSelection.SelectItem(4, 20);
    const QImage shot = view->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(ShotPath("chat-transcript.png")));
    // The same at density 2, with the @2x pictures.
    QImage sharp(QSize(520, 640) * 2, QImage::Format_ARGB32_Premultiplied);
    // The image has 1040 x 1280 pixels, but with ratio 2 the painter still works in 520 x 640
    // units.
    sharp.setDevicePixelRatio(2);
    {
        // The block ends the painter before the image is saved.
        QPainter dc(&sharp);
        view->Painter().Paint(dc, QSize(520, 640), {});
    }
    EXPECT_TRUE(sharp.save(ShotPath("chat-transcript@2x.png")));
}
