// Hands out the items 0 ... count - 1 (columns, bands of rows) to the threads
// of a pool run, each item exactly once.
//
// Each participant has a home stripe of neighbouring items and takes from it
// first, then from the others'. So from one frame to the next the same core
// mostly works on the same items, and the cache lines it wrote for them stay
// in its cache: fetching them from the core that wrote them the frame before
// costs more than a short frame's arithmetic.
#pragma once

#include <algorithm>
#include <atomic>

namespace escape {

class Stripes {
public:
    static constexpr unsigned kMaxStripes = 64;

    Stripes(int count, unsigned participants) : count_(count), stripes_(StripeCount(participants)) {
        for (unsigned s = 0; s < stripes_; ++s) {
            stripe_[s].next.store(Begin(s), std::memory_order_relaxed);
            stripe_[s].end = Begin(s + 1);
        }
    }

    // The next item for this participant, or -1 when all are taken.
    int Take(unsigned participant) {
        unsigned s = participant % stripes_;
        for (unsigned i = 0; i < stripes_; ++i, s = s + 1 == stripes_ ? 0 : s + 1) {
            Stripe& stripe = stripe_[s];
            if (stripe.next.load(std::memory_order_relaxed) >= stripe.end) continue;
            const int item = stripe.next.fetch_add(1, std::memory_order_relaxed);
            if (item < stripe.end) return item;
        }
        return -1;
    }

    // Items nobody has taken yet.
    int Untaken() const {
        int untaken = 0;
        for (unsigned s = 0; s < stripes_; ++s) untaken += std::max(0, stripe_[s].end - Taken(s));
        return untaken;
    }

    // Calls visit(first, end) for the taken part of each stripe from item
    // `from` on, in order: a stripe is taken from its start, so an item
    // outside these ranges has not been taken yet.
    template <typename Visit>
    void ForEachTaken(int from, Visit visit) const {
        for (unsigned s = 0; s < stripes_; ++s) {
            const int first = std::max(from, Begin(s));
            const int end = Taken(s);
            if (first < end) visit(first, end);
        }
    }

    // How many stripes the items are cut into for this many participants.
    static unsigned StripeCount(unsigned participants) { return std::clamp(participants, 1u, kMaxStripes); }

    // The first item of stripe s of `stripes` over `count` items (the end
    // of stripe s - 1); a pool run can split the same items the same way.
    static int Begin(int count, unsigned stripes, unsigned s) {
        return static_cast<int>(s * static_cast<unsigned>(count) / stripes);
    }

private:
    int Begin(unsigned s) const { return Begin(count_, stripes_, s); }

    int Taken(unsigned s) const {
        return std::min(stripe_[s].end, stripe_[s].next.load(std::memory_order_relaxed));
    }

    // Each on a line of its own: its owner takes from it all the time.
    struct alignas(64) Stripe {
        std::atomic<int> next{0};
        int end = 0;
    };

    const int count_;
    const unsigned stripes_;
    Stripe stripe_[kMaxStripes];
};

}  // namespace escape
