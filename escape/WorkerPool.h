// A persistent set of helper threads for the escape-time kernel, created on
// first use and kept for the life of the process: a draw must not pay for
// thread start-up each time.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace escape {

class WorkerPool {
public:
    // participant 0 is the thread that called Run, 1 ... n the helpers.
    using Task = void (*)(void* context, unsigned participant);

    static constexpr unsigned kMaxHelpers = 255;

    // The process-wide pool: with the calling thread, one thread per CPU the
    // process may use (its affinity mask and cgroup CPU quota).
    static WorkerPool& Shared();

    explicit WorkerPool(unsigned helpers);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    unsigned size() const { return static_cast<unsigned>(threads_.size()); }

    // Runs task on the calling thread and on up to `helpers` helpers, and
    // returns when every one that started has returned. A helper that wakes
    // only after the caller's own task returned stays out, so the task must
    // split its work dynamically (and be complete when the caller's part
    // returns, helpers or not). Runs from different threads take turns.
    void Run(unsigned helpers, Task task, void* context);

private:
    void helperLoop(unsigned participant);
    bool join(std::uint32_t run);

    std::vector<std::thread> threads_;
    std::mutex turn_;

    // Written before a run opens; read only by helpers that joined it,
    // which Run waits for before it writes them again.
    Task task_ = nullptr;
    void* context_ = nullptr;
    std::uint32_t runs_ = 0;

    // The wake-up call: the run number above the low byte, the run's
    // helper count in it.
    std::atomic<std::uint32_t> signal_{0};
    // The run open for joining: run number in the high half, a closed bit,
    // and the number of helpers inside.
    std::atomic<std::uint64_t> state_{0};
    std::atomic<bool> stopping_{false};
    std::atomic<unsigned> sleeping_{0};  // helpers blocked on signal_
};

}  // namespace escape
