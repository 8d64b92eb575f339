#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "psx/present/outline/FieldGenerator.h"
#include "psx/present/outline/FieldJob.h"

namespace psx::present {

// Makes glyph fields on a thread of its own: the builder queues jobs and
// later takes whatever has finished; the main thread never waits for a
// field. One lock guards the queue, the results, a stored failure and the
// stop flag; making a field runs unlocked. A failure ends the thread and is
// raised by the next take.
class FieldWorker {
public:
    // Starts the thread; throws the thread library's system error when it cannot.
    explicit FieldWorker(std::unique_ptr<FieldMaker> generator = std::make_unique<FieldGenerator>());
    // Stops and joins the thread: queued jobs are never served, and the one
    // being made is finished and left unread.
    ~FieldWorker();
    FieldWorker(const FieldWorker&) = delete;
    FieldWorker& operator=(const FieldWorker&) = delete;

    void queue(FieldJob job);
    // Erases every queued job asked before `epoch`.
    void dropStale(std::uint64_t epoch);
    // The results finished since the last take, in the order finished;
    // rethrows the worker's failure when it stored one.
    std::vector<FieldResult> take();
    // Jobs waiting to be served, and results waiting to be taken.
    std::size_t queued() const;
    std::size_t finished() const;

private:
    void run();

    std::unique_ptr<FieldMaker> generator_;  // the worker thread's alone
    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::deque<FieldJob> jobs_;
    std::vector<FieldResult> results_;
    std::exception_ptr failure_;
    bool stop_ = false;
    std::thread thread_;  // last: starts once everything it uses is made
};

}  // namespace psx::present
