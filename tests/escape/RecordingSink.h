// A row sink for the kernel's and the deep engine's tests: keeps a copy of
// each row as it is reported, to show that reported rows are final, and
// what the calling thread is told of progress.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "escape/EscapeKernel.h"

namespace escape::testing {

class RecordingSink final : public RowSink {
public:
    explicit RecordingSink(const std::int32_t* k) : k(k), copy(kPixelCount, -1), reports(kPictureHeight) {}
    void Started() override {
        ++started;
        onCaller = onCaller && std::this_thread::get_id() == caller;
    }
    void RowReady(int j) override {
        // Rows come from any thread, each row once: its own slots only.
        reports[j].fetch_add(1, std::memory_order_relaxed);
        std::copy(k + RowIndex(0, j), k + RowIndex(0, j + 1), copy.begin() + RowIndex(0, j));
        if (onRow) onRow(j);
    }
    void RowsDone(int rows) override {
        onCaller = onCaller && std::this_thread::get_id() == caller;
        doneBeforeStart = doneBeforeStart || started == 0;
        done.push_back(rows);
    }

    const std::int32_t* k;
    std::vector<std::int32_t> copy;
    std::vector<std::atomic<int>> reports;
    std::vector<int> done;
    std::function<void(int)> onRow;  // after the row's copy, on its thread
    bool doneBeforeStart = false;
    std::thread::id caller = std::this_thread::get_id();
    bool onCaller = true;
    int started = 0;
};

}  // namespace escape::testing
