// The one thing the fractal code tells the window while it works: how far
// it has got. The window backs it with its progress bar.
#pragma once

namespace platform {

class Progress {
public:
    virtual ~Progress() = default;
    virtual void SetPos(int position) = 0;
};

// For callers that draw with nobody watching (tests, benchmarks).
class NoProgress final : public Progress {
public:
    void SetPos(int) override {}
};

}  // namespace platform
