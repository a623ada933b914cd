// The dialog layer's pace clock, moved by the test instead of by time: a
// pacing test then decides on what the layer did at given moments, not on
// how fast the machine ran.
#pragma once

#include <chrono>

#include "platform/dialog.h"

namespace testing_support {

class FakePaceClock {
public:
    FakePaceClock() {
        now_ = std::chrono::hours(1);
        platform::SetPaceClock(&Read);
    }
    ~FakePaceClock() { platform::SetPaceClock(nullptr); }
    FakePaceClock(const FakePaceClock&) = delete;
    FakePaceClock& operator=(const FakePaceClock&) = delete;

    void Advance(std::chrono::nanoseconds by) { now_ += by; }
    void Set(std::chrono::nanoseconds to) { now_ = to; }
    std::chrono::nanoseconds now() const { return now_; }

private:
    static std::chrono::nanoseconds Read() { return now_; }
    static inline std::chrono::nanoseconds now_{};
};

}  // namespace testing_support
