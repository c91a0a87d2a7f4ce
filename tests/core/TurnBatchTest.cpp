// Work deferred to the end of a batch: run once per owner, in order, at the
// outermost end; at once outside a batch; dropped for an owner that went;
// and run by an event loop that turns inside the batch (a modal window).
#include "core/TurnBatch.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

TEST(TurnBatch, OutsideABatchNothingIsDeferred)
{
    EXPECT_FALSE(CTurnBatch::IsOpen());
    int runs = 0;
    EXPECT_FALSE(CTurnBatch::Defer(&runs, [&] { ++runs; }));
    EXPECT_EQ(runs, 0); // the caller does the work itself
}

TEST(TurnBatch, EachOwnerRunsOnceInTheOrderFirstAskedAtTheOutermostEnd)
{
    QStringList ran;
    const int first = 0;
    const int second = 0;
    {
        const CTurnBatch outer;
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(CTurnBatch::Defer(&first, [&] { ran << QStringLiteral("first"); }));
            EXPECT_TRUE(CTurnBatch::Defer(&second, [&] { ran << QStringLiteral("second"); }));
        }
        {
            const CTurnBatch inner;
            EXPECT_TRUE(CTurnBatch::Defer(&first, [&] { ran << QStringLiteral("again"); }));
        }
        EXPECT_TRUE(ran.isEmpty()); // an inner end runs nothing
        EXPECT_TRUE(CTurnBatch::IsOpen());
    }
    EXPECT_EQ(ran, QStringList({QStringLiteral("first"), QStringLiteral("second")}));
    EXPECT_FALSE(CTurnBatch::IsOpen());
    // The posted run of the ended batch finds nothing left to do.
    QCoreApplication::processEvents();
    EXPECT_EQ(ran.size(), 2);
}

TEST(TurnBatch, AnOwnerThatWentIsForgotten)
{
    int runs = 0;
    const int gone = 0;
    {
        const CTurnBatch batch;
        CTurnBatch::Defer(&gone, [&] { ++runs; });
        CTurnBatch::Forget(&gone);
    }
    EXPECT_EQ(runs, 0);
}

TEST(TurnBatch, AnEventLoopInsideTheBatchRunsWhatWaits)
{
    int runs = 0;
    const CTurnBatch batch;
    CTurnBatch::Defer(&runs, [&] { ++runs; });
    // As a modal window's loop: its turns come before the batch's end.
    QEventLoop loop;
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    loop.exec();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(CTurnBatch::IsOpen());
}

} // namespace
