#pragma once

#include <array>
#include <cstdint>

namespace keplin::perf {

enum class WorkUnit : std::uint8_t {
    instructions = 0,  // retired user-space instructions of the thread
    cpu_time = 1,      // thread CPU time in nanoseconds
};

// The work one thread does, in a unit independent of clock speed and of
// other processes. Belongs to the thread that constructed it: the kernel
// counters count the opening thread only.
class ThreadWorkCounter {
public:
    // Instruction counters, or thread CPU time when they cannot be opened.
    ThreadWorkCounter();
    // Exactly the unit asked for: instructions without counters is not ok.
    explicit ThreadWorkCounter(WorkUnit unit);
    ~ThreadWorkCounter();
    ThreadWorkCounter(const ThreadWorkCounter&) = delete;
    ThreadWorkCounter& operator=(const ThreadWorkCounter&) = delete;

    // 0 when not ok.
    std::uint64_t read() const;
    void close_all();

    WorkUnit unit() const { return unit_; }
    bool ok() const { return ok_; }

private:
    bool open_instruction_counters();

    std::array<int, 2> descriptors_{-1, -1};
    WorkUnit unit_;
    bool ok_ = false;
};

}  // namespace keplin::perf
