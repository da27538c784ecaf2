// The pool that due entries come from: distinct slots, reused once freed, and cut again from the
// first slot once all are free.
#include "events/slabpool.h"

#include <QTest>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

class TestSlabPool : public QObject
{
    Q_OBJECT

private slots:
    void slotsAreDistinctAndReused();
};

void TestSlabPool::slotsAreDistinctAndReused()
{
    constexpr std::size_t size = 136;
    SlabPool pool(size);
    // More than one block's worth.
    std::vector<char *> handedOut;
    for (int i = 0; i < 2000; ++i)
        handedOut.push_back(static_cast<char *>(pool.allocate()));
    std::vector<char *> sorted = handedOut;
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        // Either apart by a slot at least, or in different blocks: never overlapping.
        QVERIFY(sorted[i] - sorted[i - 1] >= static_cast<std::ptrdiff_t>(size));
    }
    for (char *slot : handedOut)
        std::fill(slot, slot + size, 'x'); // every byte is the caller's

    if (!SlabPool::pools()) {
        for (char *slot : handedOut)
            pool.release(slot);
        QSKIP("every slot is an allocation of its own in this build");
    }

    // Freed in another order, the slots are handed out again before any new memory.
    std::shuffle(handedOut.begin() + 1, handedOut.end(), std::mt19937(42));
    const std::set<char *> known(handedOut.begin(), handedOut.end());
    for (std::size_t i = 1; i < 1000; ++i)
        pool.release(handedOut[i]);
    for (std::size_t i = 1; i < 1000; ++i)
        QVERIFY(known.count(static_cast<char *>(pool.allocate())));

    // With every slot free, the pool starts again at its first slot: the first it handed out
    // (kept in front by the shuffle), wherever its block lies among the others.
    char *const first = handedOut.front();
    for (char *slot : handedOut)
        pool.release(slot);
    QCOMPARE(static_cast<char *>(pool.allocate()), first);
}

QTEST_GUILESS_MAIN(TestSlabPool)
#include "tst_slabpool.moc"
