// What the memory hints assume of Qt: the header of a list's or a text's
// shared data lies just before its first element, for every element type a
// hint fetches the header of. A Qt that lays its data out otherwise fails
// here rather than fetching lines nobody reads.
#include "fast/MemoryHints.h"
#include "core/TreeCtrlItem.h"

#include <gtest/gtest.h>

#include <QList>
#include <QString>

#include <cstring>
#include <vector>

namespace {

static_assert(MemoryHints::HeaderPrecedesElements<char16_t>());
static_assert(MemoryHints::HeaderPrecedesElements<quint32>());
static_assert(MemoryHints::HeaderPrecedesElements<TreeCtrlItem *>());
// Nothing is turned off outside a measurement.
static_assert(KC_SPEED_OFF == 0u);

// The header found where the hints look for it, read as Qt's own header type:
// it holds the data's room and share count only if it is the real one.
template <class Container>
void ExpectHeaderBeforeElements(const Container &container, const char *what)
{
    const auto *header = static_cast<const QArrayData *>(MemoryHints::ArrayHeaderOf(container.constData()));
    EXPECT_EQ(header->alloc, container.capacity()) << what << " " << container.size();
    EXPECT_EQ(header->ref_.loadRelaxed(), 1) << what << " " << container.size();
    {
        const Container copy = container;
        EXPECT_EQ(header->ref_.loadRelaxed(), 2) << what << " " << container.size();
    }
    EXPECT_EQ(header->ref_.loadRelaxed(), 1) << what << " " << container.size();
}

TEST(MemoryHintsTest, TheHeaderOfSharedDataLiesJustBeforeTheFirstElement)
{
    // Small and large, made at once and grown: Qt's room may come from
    // another allocation path, with another header placement.
    for (const qsizetype size : {1, 7, 1000, 100000}) {
        const QString text(size, QLatin1Char('x'));
        QString grown;
        QList<quint32> hashes;
        QList<TreeCtrlItem *> nodes;
        for (qsizetype i = 0; i < size; ++i) {
            grown.append(QLatin1Char('y'));
            hashes.append(quint32(i));
            nodes.append(nullptr);
        }
        ExpectHeaderBeforeElements(text, "text");
        ExpectHeaderBeforeElements(grown, "grown text");
        ExpectHeaderBeforeElements(hashes, "hashes");
        ExpectHeaderBeforeElements(nodes, "nodes");
    }
}

TEST(MemoryHintsTest, FetchesTakeEmptyAndNullData)
{
    // Nothing to fetch: no header is computed from an empty list or a null address.
    MemoryHints::FetchHeader<Tricks::kPlaceParts>(QList<quint32>());
    MemoryHints::Fetch<Tricks::kPlaceParts>(nullptr);
    SUCCEED();
}

TEST(MemoryHintsTest, PagesWrittenAheadKeepWhatLiesAroundThem)
{
    // Only whole pages inside the range are written, so the bytes before its
    // first whole page and after its last stay as they were.
    constexpr size_t kBytes = 5 * 4096 + 123;
    std::vector<char> memory(kBytes + 2 * 4096, 'a');
    char *const start = memory.data() + 4096 + 17;
    MemoryHints::WritePagesAhead(start, kBytes);
    EXPECT_EQ(start[-1], 'a');
    EXPECT_EQ(start[0], 'a');
    EXPECT_EQ(start[kBytes], 'a');
    EXPECT_EQ(start[kBytes - 1], 'a');
}

} // namespace
