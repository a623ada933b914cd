// A persistent set of worker threads for the escape-time kernel, created on
// first use and kept for the life of the process: a draw must not pay for
// thread start-up each time.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace escape {

class WorkerPool {
public:
    using Task = void (*)(void* context, unsigned worker);

    // The process-wide pool, one worker per hardware thread.
    static WorkerPool& Shared();

    explicit WorkerPool(unsigned workers);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    unsigned size() const { return static_cast<unsigned>(threads_.size()); }

    // One batch of work: task(context, w) runs on workers w = 0 .. count-1
    // while the constructing thread goes on; the destructor waits for all of
    // them. Batches from different threads take turns.
    class Batch {
    public:
        Batch(WorkerPool& pool, unsigned count, Task task, void* context);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        WorkerPool& pool_;
        std::unique_lock<std::mutex> turn_;
    };

private:
    void workerLoop(unsigned index);

    std::vector<std::thread> threads_;
    std::mutex batchTurn_;  // held for a whole batch

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    std::uint64_t generation_ = 0;
    unsigned count_ = 0;    // workers taking part in the current batch
    unsigned running_ = 0;  // of those, still busy
    Task task_ = nullptr;
    void* context_ = nullptr;
    bool stopping_ = false;
};

}  // namespace escape
