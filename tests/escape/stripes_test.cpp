#include "escape/Stripes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace escape {
namespace {

struct SplitCase {
    const char* name;
    int count;
    unsigned participants;  // stripes, up to Stripes::kMaxStripes
    unsigned threads;       // that take part; fewer leave stripes to the others
};

// Every item goes to exactly one thread, whoever of them comes, and while
// its own stripe lasts a thread takes nothing else.
TEST(Stripes, EachItemIsTakenOnceAndOwnStripesFirst) {
    const SplitCase cases[] = {
        {"rows over a full pool", 348, 15, 15},
        {"columns, two threads", 360, 2, 2},
        {"helpers that never came", 348, 15, 3},
        {"more participants than items", 5, 15, 15},
        {"one participant", 348, 1, 1},
        {"more participants than stripes", 100, 70, 70},
    };
    for (const SplitCase& c : cases) {
        Stripes stripes(c.count, c.participants);
        const unsigned stripeCount = Stripes::StripeCount(c.participants);
        std::vector<std::atomic<int>> takenBy(static_cast<std::size_t>(c.count));
        for (auto& t : takenBy) t.store(-1);
        std::atomic<int> doubles{0}, earlySteals{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (unsigned p = 0; p < c.threads; ++p)
            threads.emplace_back([&, p] {
                while (!go.load()) std::this_thread::yield();
                const unsigned home = p % stripeCount;
                const int begin = Stripes::Begin(c.count, stripeCount, home);
                const int end = Stripes::Begin(c.count, stripeCount, home + 1);
                // How far the thread's own stripe is taken; it only grows.
                auto ownTaken = [&] {
                    int taken = begin;
                    stripes.ForEachTaken(begin, [&](int first, int last) {
                        if (first == begin) taken = last;
                    });
                    return taken;
                };
                for (int item; (item = stripes.Take(p)) >= 0;) {
                    int expected = -1;
                    if (!takenBy[static_cast<std::size_t>(item)].compare_exchange_strong(expected, static_cast<int>(p)))
                        doubles.fetch_add(1);
                    // Another stripe's item while its own still has some.
                    if ((item < begin || item >= end) && ownTaken() < end) earlySteals.fetch_add(1);
                }
            });
        go.store(true);
        for (std::thread& t : threads) t.join();

        int untaken = 0;
        for (const auto& t : takenBy) untaken += t.load() < 0;
        EXPECT_EQ(untaken, 0) << c.name;
        EXPECT_EQ(doubles.load(), 0) << c.name;
        EXPECT_EQ(earlySteals.load(), 0) << c.name;
        EXPECT_EQ(stripes.Untaken(), 0) << c.name;
        EXPECT_EQ(stripes.Take(0), -1) << c.name;
    }
}

TEST(Stripes, TakenRangesShowWhatMayBeTaken) {
    Stripes stripes(12, 3);  // stripes [0, 4) [4, 8) [8, 12)
    EXPECT_EQ(stripes.Untaken(), 12);
    auto ranges = [&](int from) {
        std::ostringstream out;
        stripes.ForEachTaken(from, [&](int first, int end) { out << "[" << first << "," << end << ")"; });
        return out.str();
    };
    EXPECT_EQ(ranges(0), "");
    EXPECT_EQ(stripes.Take(1), 4);
    EXPECT_EQ(stripes.Take(1), 5);
    EXPECT_EQ(stripes.Take(0), 0);
    EXPECT_EQ(ranges(0), "[0,1)[4,6)");
    EXPECT_EQ(ranges(5), "[5,6)");
    EXPECT_EQ(stripes.Untaken(), 9);
    EXPECT_EQ(stripes.Take(2), 8);
    EXPECT_EQ(ranges(0), "[0,1)[4,6)[8,9)");
}

}  // namespace
}  // namespace escape
