// Senders' photos in the transcript come from the photo worker: a first paint
// with several large cached photos does not hold up the event loop, shows the
// generic picture meanwhile, and the photos appear once they are decoded.
#include "ChatTestUtil.h"

#include "chat/QChatView.h"
#include "common/TestUtil.h"
#include "core/PhotoFiles.h"
#include "tests/common/StallDetector.h"

#include <QDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace COM_CONTROL;
using kctest::MakeItem;

namespace {

constexpr int kSenderPhotoViewWidth = 500;
constexpr int kSenderPhotoViewHeight = 600;
// A cached photo far larger than any place that shows one.
constexpr int kLargePhotoSide = 3000;
constexpr QRgb kSenderColours[] = {0xFFD02020, 0xFF20A040, 0xFF2040D0, 0xFFD0A020};

QString SenderPhotoWrite(const QString &name, QRgb colour)
{
    QImage image(kLargePhotoSide, kLargePhotoSide, QImage::Format_RGB32);
    image.fill(colour);
    const QString path = QDir(qEnvironmentVariable("KESTRUN_HOME")).filePath(name);
    EXPECT_TRUE(image.save(path));
    return path;
}

} // namespace

TEST(SenderPhotos, LargePhotosOfSeveralSendersArePaintedWithoutHoldingUpTheLoop)
{
    kctest::CChatTexts texts;
    kctest::CMessageSink sink;
    sink.resize(kSenderPhotoViewWidth, kSenderPhotoViewHeight);
    auto *view = new CQChatView(&sink);
    view->setGeometry(0, 0, kSenderPhotoViewWidth, kSenderPhotoViewHeight);
    sink.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sink, kctest::kHangMs));

    QStringList photos;
    for (int i = 0; i < int(std::size(kSenderColours)); ++i)
        photos.append(SenderPhotoWrite(QStringLiteral("sender-%1.png").arg(i), kSenderColours[i]));

    kctest::StallDetector stalls;
    for (int i = 0; i < photos.size(); ++i) {
        auto itemOwned = MakeItem(CHATKIND_RECEIVE_TEXT, QStringLiteral("hello from %1").arg(i), QString::number(i + 1),
                                  QStringLiteral("u%1").arg(i));
        CHATITEM *item = itemOwned.get();
        item->mTimeText = QStringLiteral("AM 09:0%1").arg(i);
        item->mPhotoPath = photos.at(i);
        view->AddItem(std::move(itemOwned), -1, 1);
    }
    // The first paint does not wait for a decode: it shows none of the
    // photos, whatever the machine's speed.
    const QImage first = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_LT(stalls.LongestMs(), kctest::kHangTurnMs) << stalls.LongestTurn().toStdString();
    for (QRgb colour : kSenderColours)
        EXPECT_EQ(kctest::ColourCount(first, first.rect(), colour, 8), 0) << std::hex << colour;

    ASSERT_TRUE(kctest::WaitFor([&] {
        for (const QString &path : photos) {
            if (CPhotoFiles::Instance().Picture(path).isNull())
                return false;
        }
        return true;
    }));
    QCoreApplication::processEvents(); // the repaint the decoded photos asked for
    const QImage shot = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (QRgb colour : kSenderColours)
        EXPECT_GT(kctest::ColourCount(shot, shot.rect(), colour, 8), 20) << std::hex << colour;
}
