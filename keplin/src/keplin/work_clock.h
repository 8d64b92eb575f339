#pragma once

#include <cstdint>
#include <optional>
#include <thread>

#include "keplin/thread_work_counter.h"

namespace keplin::perf {

// Sums the work of an activity over the intervals it runs. The clock counts
// the thread that first started it; enter and leave move the counting to
// another thread's record (each record is read only by the thread that
// opened it). Every record of one clock counts in the same unit.
class WorkClock {
public:
    struct Thread {
        std::optional<ThreadWorkCounter> counter;
        bool opened = false;
        std::uint64_t start = 0;
    };

    void start();
    // The running interval is not added to the total.
    void stop();
    std::uint64_t now() const;

    void open(Thread& record);
    void enter(Thread* record);
    ThreadWorkCounter* leave();

    bool running() const { return running_; }
    std::optional<WorkUnit> unit() const { return unit_; }
    std::uint32_t failed_threads() const { return failed_threads_; }

private:
    void begin_interval(Thread& record);

    bool running_ = false;
    std::optional<WorkUnit> unit_;
    std::thread::id counted_thread_;
    Thread own_;
    std::uint64_t total_ = 0;
    std::uint32_t failed_threads_ = 0;
    Thread* current_ = nullptr;
};

}  // namespace keplin::perf
