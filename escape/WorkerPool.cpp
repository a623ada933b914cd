#include "escape/WorkerPool.h"

#include <algorithm>

namespace escape {

WorkerPool& WorkerPool::Shared() {
    static WorkerPool pool(std::max(1u, std::thread::hardware_concurrency()));
    return pool;
}

WorkerPool::WorkerPool(unsigned workers) {
    threads_.reserve(workers);
    for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this, i] { workerLoop(i); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void WorkerPool::workerLoop(unsigned index) {
    std::uint64_t seen = 0;
    for (;;) {
        Task task;
        void* context;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || (generation_ != seen && index < count_); });
            if (stopping_) return;
            seen = generation_;
            task = task_;
            context = context_;
        }
        task(context, index);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (--running_ == 0) finished_.notify_all();
        }
    }
}

WorkerPool::Batch::Batch(WorkerPool& pool, unsigned count, Task task, void* context)
    : pool_(pool), turn_(pool.batchTurn_) {
    {
        std::lock_guard<std::mutex> lock(pool_.mutex_);
        pool_.count_ = std::min(count, pool_.size());
        pool_.running_ = pool_.count_;
        pool_.task_ = task;
        pool_.context_ = context;
        ++pool_.generation_;
    }
    pool_.wake_.notify_all();
}

WorkerPool::Batch::~Batch() {
    std::unique_lock<std::mutex> lock(pool_.mutex_);
    pool_.finished_.wait(lock, [&] { return pool_.running_ == 0; });
    pool_.count_ = 0;
}

}  // namespace escape
