/*
 * Runs one background thread that pops jobs from a locked queue, makes each field through the
 * maker with the lock released, then appends the result under the lock. The destructor sets the
 * stop flag and joins. The thread checks that flag before the queue, so jobs still queued are
 * abandoned. An exception from the maker is caught and stored, the thread ends, and every later
 * take rethrows it, since nothing clears it.
 */
#include "psx/present/outline/FieldWorker.h"

#include <algorithm>
#include <utility>

namespace psx::present {

// The thread starts in the last initialiser: thread_ is declared after generator_, the lock, the
// queue and the flag, so run never sees them unmade.
FieldWorker::FieldWorker(std::unique_ptr<FieldMaker> generator)
    : generator_(std::move(generator)), thread_(&FieldWorker::run, this) {}

FieldWorker::~FieldWorker() {
    {
        const std::lock_guard hold(lock_);
        stop_ = true;
    }
    // Notified after the lock is released, so the woken thread does not block on it at once.
    wake_.notify_one();
    thread_.join();
}

void FieldWorker::queue(FieldJob job) {
    {
        const std::lock_guard hold(lock_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void FieldWorker::dropStale(std::uint64_t epoch) {
    const std::lock_guard hold(lock_);
    // A job the thread has already popped is untouched; its result still arrives, carrying its old
    // epoch.
    std::erase_if(jobs_, [epoch](const FieldJob& job) { return job.epoch < epoch; });
}

std::vector<FieldResult> FieldWorker::take() {
    const std::lock_guard hold(lock_);
    if (failure_) {
        std::rethrow_exception(failure_);
    }
    // Hands over the whole vector and leaves an empty one for the thread to fill.
    return std::exchange(results_, {});
}

std::size_t FieldWorker::queued() const {
    const std::lock_guard hold(lock_);
    return jobs_.size();
}

std::size_t FieldWorker::finished() const {
    const std::lock_guard hold(lock_);
    return results_.size();
}

void FieldWorker::run() {
    try {
        for (;;) {
            FieldJob job;
            {
                std::unique_lock hold(lock_);
                // The predicate covers spurious wakeups; stop_ wins even over a non-empty queue.
                wake_.wait(hold, [this] { return stop_ || !jobs_.empty(); });
                if (stop_) {
                    return;
                }
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            // No lock is held here, so queue, take and dropStale never wait for a field.
            std::vector<std::uint8_t> pixels = generator_->make(job);
            const std::lock_guard hold(lock_);
            results_.push_back({job.epoch, job.font, job.glyph, job.key, std::move(pixels)});
        }
    } catch (...) {
        const std::lock_guard hold(lock_);
        failure_ = std::current_exception();
    }
}

}  // namespace psx::present
