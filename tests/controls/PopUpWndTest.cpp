// The popups beside the pointer: shown a quarter of a second after being
// asked for, without taking the activation, kept while the pointer is in
// them or still at the point asked for, gone once it is anywhere else or at
// an Escape in their owner's window; and the cloud-disk popup around its
// content.
#include "controls/PopUpWnd.h"
#include "controls/PopUpCloudDisk.h"
#include "tests/TestDirs.h"
#include "tests/common/TestUtil.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

constexpr qint64 kShowDelayMs = 250; // how long the popup waits before it shows

using COM_CONTROL::CPopUpCloudDisk;
using COM_CONTROL::CPopUpWnd;

// A delayed show, waited for as an event: a bound only for one that never comes.
constexpr int kShowLimitMs = kctest::kHangMs;

bool WaitVisible(const QWidget &widget, int timeoutMs = kShowLimitMs)
{
    return QTest::qWaitFor([&] { return widget.isVisible(); }, timeoutMs);
}

// The pointer goes to the point and the popup hears that it left.
void LeaveTo(CPopUpWnd &popup, const QPoint &global)
{
    QCursor::setPos(global);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&popup, &leave);
}

TEST(PopUpWndTest, ShowsLaterBesideThePointerWithoutActivation)
{
    QWidget owner;
    owner.setGeometry(50, 50, 200, 200);
    owner.show();
    owner.activateWindow();
    CPopUpWnd popup;
    popup.CreateWnd(&owner);
    EXPECT_EQ(popup.size(), QSize(100, 100));
    EXPECT_FALSE(popup.isVisible());

    const QPoint asked(400, 300);
    QCursor::setPos(asked);
    QElapsedTimer clock;
    clock.start();
    popup.ShowDelayedAt(asked);
    EXPECT_FALSE(popup.isVisible());
    ASSERT_TRUE(WaitVisible(popup));
    // Later, not at once: the window timer of 250 ms is a coarse one, which
    // may fire 5 % early, and the wake-up that reports it is not exact
    // either, so a tenth of it is left aside.
    EXPECT_GE(clock.elapsed(), kShowDelayMs * 9 / 10);
    EXPECT_EQ(popup.geometry(), QRect(390, 290, 100, 100));
    EXPECT_TRUE(popup.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(popup.windowFlags().testFlag(Qt::ToolTip));
    EXPECT_FALSE(popup.isActiveWindow());
    // The frame around an embedded card.
    EXPECT_EQ(popup.grab().toImage().pixel(50, 50), qRgb(100, 100, 100));
}

TEST(PopUpWndTest, HidesOnlyWhenThePointerIsElsewhere)
{
    struct CASE
    {
        const char *what;
        QPoint pointer;
        bool kept;
    };
    const QPoint asked(400, 300);
    const CASE cases[] = {
        {"still at the point asked for", asked, true},
        {"inside the popup", QPoint(470, 370), true},
        {"gone to another window", QPoint(700, 700), false},
        {"just outside the edge", QPoint(490, 300), false},
    };
    for (const CASE &c : cases) {
        CPopUpWnd popup;
        popup.CreateWnd(nullptr);
        QCursor::setPos(asked);
        popup.ShowDelayedAt(asked);
        ASSERT_TRUE(WaitVisible(popup)) << c.what;
        LeaveTo(popup, c.pointer);
        EXPECT_EQ(popup.isVisible(), c.kept) << c.what;
    }
}

TEST(PopUpWndTest, PointerThatMovedOnBeforeTheShowHidesItAtOnce)
{
    CPopUpWnd popup;
    popup.CreateWnd(nullptr);
    QCursor::setPos(QPoint(400, 300));
    popup.ShowDelayedAt(QPoint(400, 300));
    QCursor::setPos(QPoint(800, 600)); // no leave event will ever come
    // The delayed show comes, finds the pointer elsewhere and shows nothing.
    ASSERT_TRUE(kctest::WaitFor([&] { return !popup.IsShowPending(); }));
    EXPECT_FALSE(popup.isVisible());

    // Hiding before the time forgets the request.
    popup.ShowDelayedAt(QPoint(800, 600));
    popup.HidePopup();
    QTest::qWait(400);
    EXPECT_FALSE(popup.isVisible());
}

// Escape while a popup shows closes the popup and nothing else: not the
// dialog that owns it (which Escape rejects), not a shortcut on Escape in
// it. The next Escape is the dialog's again; Escape in a window the popup is
// not with is that window's.
TEST(PopUpWndTest, EscapeClosesThePopupOnlyAndTheNextOneReachesTheOwner)
{
    QDialog owner;
    auto *edit = new QLineEdit(&owner);
    (new QVBoxLayout(&owner))->addWidget(edit);
    int shortcuts = 0;
    auto *escapeAction = new QAction(&owner);
    escapeAction->setShortcut(Qt::Key_Escape);
    owner.addAction(escapeAction);
    QObject::connect(escapeAction, &QAction::triggered, [&] { ++shortcuts; });
    owner.setGeometry(50, 50, 200, 100);
    owner.show();
    owner.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&owner, kShowLimitMs));
    edit->setFocus();

    CPopUpWnd popup;
    popup.CreateWnd(&owner);
    const QPoint asked(400, 300);
    QCursor::setPos(asked);
    for (int round = 1; round <= 2; ++round) {
        popup.ShowDelayedAt(asked);
        ASSERT_TRUE(WaitVisible(popup)) << round;
        QTest::keyClick(edit, Qt::Key_Escape);
        EXPECT_FALSE(popup.isVisible()) << round;
        EXPECT_TRUE(owner.isVisible()) << round;
        EXPECT_EQ(shortcuts, 0) << round;
        EXPECT_FALSE(popup.isActiveWindow()) << round;
    }
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_EQ(shortcuts, 1);
    escapeAction->setEnabled(false);
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_FALSE(owner.isVisible());

    // The owner's popup stays over a window of its own when Escape closes that window.
    QDialog other;
    other.setGeometry(300, 50, 100, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other, kShowLimitMs));
    owner.show();
    popup.ShowDelayedAt(asked);
    ASSERT_TRUE(WaitVisible(popup));
    QTest::keyClick(&other, Qt::Key_Escape);
    EXPECT_FALSE(other.isVisible());
    EXPECT_TRUE(popup.isVisible());
}

TEST(PopUpCloudDiskTest, HoldsItsContentAsList3002OnPaleBlue)
{
    QWidget owner;
    CPopUpCloudDisk popup;
    popup.CreateWnd(&owner);
    auto *list = new QListWidget;
    list->addItems({QStringLiteral("Documents"), QStringLiteral("Photos"), QStringLiteral("report.pdf")});
    popup.SetContent(list);
    EXPECT_EQ(popup.size(), QSize(300, 400));
    EXPECT_EQ(list->parentWidget(), &popup);
    EXPECT_EQ(list->objectName(), QStringLiteral("3002"));
    EXPECT_EQ(list->geometry(), QRect(QPoint(10, 10), QPoint(289, 389)));
    QCursor::setPos(QPoint(300, 200));
    popup.ShowDelayedAt(QPoint(300, 200));
    ASSERT_TRUE(WaitVisible(popup));
    const QImage shot = popup.grab().toImage();
    EXPECT_EQ(shot.pixel(5, 5), qRgb(204, 228, 245));
    EXPECT_EQ(shot.pixel(295, 395), qRgb(204, 228, 245));
    QDir().mkpath(kctest::BinaryPath("/screenshots"));
    shot.save(kctest::BinaryPath("/screenshots/cloud-disk-popup.png"));

    // A new content replaces the old one, which goes.
    QPointer<QListWidget> old(list);
    popup.SetContent(new QListWidget);
    EXPECT_TRUE(old.isNull());
}

} // namespace
