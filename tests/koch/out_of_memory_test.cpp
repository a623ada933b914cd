// When memory runs out the Koch code says so and leaves things as they
// were: no half-built curve, nothing drawn, the fill field untouched. The
// allocator of this test program can be told to refuse requests from a
// given size up, made on the current thread.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "koch/KochCurve.h"
#include "tests/support/Pixels.h"

namespace {

thread_local std::size_t refuseFrom = 0;  // 0: refuse nothing

// Refuses requests of at least `bytes` for as long as it lives.
struct NoMemory {
    explicit NoMemory(std::size_t bytes = 1) { refuseFrom = bytes; }
    ~NoMemory() { refuseFrom = 0; }
};

}  // namespace

void* operator new(std::size_t size) {
    if (refuseFrom != 0 && size >= refuseFrom) throw std::bad_alloc();
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

struct RecordingProgress final : platform::Progress {
    void SetPos(int position) override { positions.push_back(position); }
    std::vector<int> positions;
};

TEST(KochOutOfMemory, TheDrawDrawsNothingAndKeepsTheFillField) {
    const struct {
        const char* name;
        std::size_t refusedFrom;
    } cases[] = {
        {"every request", 1},
        // The pixel mask, some 10 KB, comes after the passes are planned
        // and the stop test has cleared the field.
        {"the largest buffer only", 8192},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::Bitmap area(318, koch::kAreaHeight);
        area.Fill(platform::RGB(1, 2, 3));
        platform::DC dc(area);
        RecordingProgress progress;
        progress.positions.reserve(128);  // the recording itself must not allocate while refused
        koch::SnowflakeInputs in;
        in.iterations = 15;
        in.fill = 1;
        in.colorize = 1;
        koch::KochStatus status;
        {
            const NoMemory refused(c.refusedFrom);
            status = koch::DrawSnowflakeOn(in, dc, progress);
        }
        EXPECT_EQ(status, koch::KochStatus::OutOfMemory);
        EXPECT_EQ(in.fill, 1);
        EXPECT_TRUE(progress.positions.empty());
        EXPECT_EQ(testing_support::Diff(area, [](int, int) { return platform::RGB(1, 2, 3); }), "");

        // Memory back, the same draw works.
        EXPECT_EQ(koch::DrawSnowflakeOn(in, dc, progress), koch::KochStatus::Ok);
        EXPECT_EQ(in.fill, 0);
    }
}

TEST(KochOutOfMemory, BuildingTheCurveLeavesNoCurve) {
    platform::NoProgress quiet;
    ASSERT_EQ(koch::BuildCurve(0, 0, 90, 0, 2, 1, quiet), koch::KochStatus::Ok);
    koch::KochStatus status;
    {
        const NoMemory refused;
        status = koch::BuildCurve(0, 0, 90, 0, 3, 1, quiet);
    }
    EXPECT_EQ(status, koch::KochStatus::OutOfMemory);
    EXPECT_EQ(koch::curveCount, 0);
    EXPECT_TRUE(koch::curveX.empty());
    EXPECT_TRUE(koch::curveY.empty());
    EXPECT_TRUE(koch::curveLevel.empty());
}

}  // namespace
