/*
 * Measures one thread's work on Linux with perf_event_open instruction counters, or falls back to
 * the thread's CPU time. On hybrid processors it opens one counter per core unit; otherwise it
 * opens a single generic counter. read sums the counters or reads the thread CPU clock. close_all
 * releases the descriptors; it runs in the destructor and whenever an open fails part-way.
 */
#include "keplin/thread_work_counter.h"

#include <linux/perf_event.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace keplin::perf {
namespace {

// Hybrid processors expose their core kinds as separate performance units;
// a thread's instructions are the sum over both.
std::vector<std::uint64_t> hybrid_unit_types() {
    std::vector<std::uint64_t> types;
    for (const char* unit : {"cpu_core", "cpu_atom"}) {
        // A unit whose type file is absent, unreadable or 0 is skipped.
        std::ifstream file(std::string("/sys/bus/event_source/devices/") + unit + "/type");
        std::uint64_t type = 0;
        if (file >> type && type != 0) {
            types.push_back(type);
        }
    }
    return types;
}

int open_instruction_counter(std::uint64_t unit_type) {
    perf_event_attr attr{};
    attr.type = PERF_TYPE_HARDWARE;
    attr.size = 128;
    // The unit's PMU type in the upper 32 bits picks that core kind's instruction event; type 0
    // leaves the generic event.
    attr.config = unit_type << 32 | PERF_COUNT_HW_INSTRUCTIONS;
    attr.exclude_kernel = 1;
    attr.exclude_hv = 1;
    // pid 0 with cpu -1 counts the calling thread on any CPU, user space only; the result is
    // negative on failure.
    return static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, PERF_FLAG_FD_CLOEXEC));
}

}  // namespace

ThreadWorkCounter::ThreadWorkCounter() : unit_(WorkUnit::instructions) {
    // The default constructor always ends up ok, switching to CPU time when the counters do not
    // open.
    if (!open_instruction_counters()) {
        unit_ = WorkUnit::cpu_time;
    }
    ok_ = true;
}

ThreadWorkCounter::ThreadWorkCounter(WorkUnit unit) : unit_(unit) {
    ok_ = unit == WorkUnit::cpu_time || open_instruction_counters();
}

ThreadWorkCounter::~ThreadWorkCounter() { close_all(); }

bool ThreadWorkCounter::open_instruction_counters() {
    std::vector<std::uint64_t> types = hybrid_unit_types();
    if (types.empty()) {
        // Without hybrid units, a single generic counter goes in slot 0, and slot 1 stays -1.
        types.push_back(0);
    }
    for (std::size_t slot = 0; slot < types.size(); ++slot) {
        descriptors_[slot] = open_instruction_counter(types[slot]);
        if (descriptors_[slot] < 0) {
            // One failure closes any counters already opened, so the instruction unit is all or
            // nothing.
            close_all();
            return false;
        }
    }
    return true;
}

void ThreadWorkCounter::close_all() {
    for (int& descriptor : descriptors_) {
        if (descriptor >= 0) {
            ::close(descriptor);
        }
        // Resetting to -1 makes a second close_all, such as the destructor after an explicit call,
        // do nothing.
        descriptor = -1;
    }
}

std::uint64_t ThreadWorkCounter::read() const {
    if (!ok_) {
        return 0;
    }
    if (unit_ == WorkUnit::cpu_time) {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(now.tv_nsec);
    }
    std::uint64_t total = 0;
    for (const int descriptor : descriptors_) {
        std::uint64_t value = 0;
        // A counter that is closed or returns a short read adds nothing rather than failing the
        // whole read.
        if (descriptor >= 0 && ::read(descriptor, &value, sizeof value) == sizeof value) {
            total += value;
        }
    }
    return total;
}

}  // namespace keplin::perf
