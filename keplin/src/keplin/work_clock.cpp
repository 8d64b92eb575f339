/*
 * Accumulates work over intervals. start opens the clock's own record on first use and pins the
 * thread it counts. begin_interval opens a record if needed, makes it current and notes its
 * reading. now reports total_ plus the current interval's progress, leave folds that progress into
 * total_, and enter begins an interval on another record. The first record opened fixes unit_ for
 * all later ones.
 */
#include "keplin/work_clock.h"

#include "keplin/fatal.h"
#include "keplin/log.h"

namespace keplin::perf {

namespace {

constinit const Channel kPerf{"perf"};

}  // namespace

void WorkClock::start() {
    if (running_) {
        return;
    }
    if (own_.opened) {
        // own_'s counter counts only the thread that opened it, so starting the clock from any
        // other thread is fatal.
        if (std::this_thread::get_id() != counted_thread_) {
            fatal(kPerf, "a work clock was started on a thread other than the one it counts");
        }
    } else {
        counted_thread_ = std::this_thread::get_id();
    }
    running_ = true;
    begin_interval(own_);
}

void WorkClock::stop() {
    running_ = false;
    current_ = nullptr;
}

std::uint64_t WorkClock::now() const {
    if (current_ == nullptr || !current_->opened) {
        return total_;
    }
    // A record whose counter did not open reads 0 both at its start and now, so it adds nothing.
    return total_ + current_->counter->read() - current_->start;
}

void WorkClock::open(Thread& record) {
    if (record.opened) {
        return;
    }
    // Once a unit is fixed, later records demand it exactly and fail rather than fall back; the
    // first record takes whatever the default constructor chooses.
    if (unit_) {
        record.counter.emplace(*unit_);
    } else {
        record.counter.emplace();
        unit_ = record.counter->unit();
    }
    // A failed record is still marked opened, so it is not retried and is counted only once.
    record.opened = true;
    if (!record.counter->ok()) {
        ++failed_threads_;
        error(kPerf, "a thread's work counter did not open; its work is missing from the clock");
    }
}

void WorkClock::enter(Thread* record) {
    if (running_ && record != nullptr) {
        begin_interval(*record);
    }
}

ThreadWorkCounter* WorkClock::leave() {
    if (!running_ || current_ == nullptr) {
        return nullptr;
    }
    Thread* record = current_;
    // The finished interval is folded into the total before the record stops being current.
    total_ += record->counter->read() - record->start;
    current_ = nullptr;
    return &*record->counter;
}

void WorkClock::begin_interval(Thread& record) {
    open(record);
    current_ = &record;
    record.start = record.counter->read();
}

}  // namespace keplin::perf
