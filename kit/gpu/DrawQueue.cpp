#include "kit/gpu/DrawQueue.h"

#include <algorithm>

namespace kit::gpu {
namespace {

static_assert((DrawQueue::kJobs & (DrawQueue::kJobs - 1)) == 0, "the ring is indexed by masking");
static_assert(DrawQueue::kBatch < DrawQueue::kJobs, "a batch fits in the ring");

// A ring slot was last read by the drawing thread, likely on another core:
// the slot a few jobs on is fetched for writing while the jobs before it are
// decoded, so writing it does not wait for its lines.
constexpr std::uint64_t kJobsAhead = 4;
constexpr std::size_t kCacheLine = 64;

// Polls before a thread sleeps: a job or a finished drawing usually comes
// within microseconds, sooner than a sleep and a wake-up take.
constexpr int kSpins = 2048;

void relax() { __builtin_ia32_pause(); }

// Brings the cache lines of `bytes` from `first` in for writing before they
// are written. Written as the instruction itself: the compiler emits a read
// prefetch for a write one unless told the target has it, which every
// x86-64 this runs on does.
void prefetchForWrite(const void* first, std::size_t bytes) {
    const auto* lines = static_cast<const char*>(first);
    for (std::size_t offset = 0; offset < bytes; offset += kCacheLine) {
        asm volatile("prefetchw %0" : : "m"(lines[offset]));
    }
}

void ring(std::atomic<std::uint32_t>& bell) {
    bell.fetch_add(1, std::memory_order_release);
    bell.notify_one();
}

}  // namespace

DrawQueue::Placement DrawQueue::placementFor(const cpu_set_t& affinity) {
    return CPU_COUNT(&affinity) > 1 ? Placement::ownThread : Placement::commandThread;
}

DrawQueue::Placement DrawQueue::placementForThisProcess() {
    cpu_set_t affinity;
    CPU_ZERO(&affinity);
    if (sched_getaffinity(0, sizeof(affinity), &affinity) != 0) {
        return Placement::ownThread;
    }
    return placementFor(affinity);
}

DrawQueue::DrawQueue(std::uint16_t* vram, Placement placement)
    : vram_(vram),
      drawsInline_(placement == Placement::commandThread),
      jobs_(std::make_unique<DrawJob[]>(kJobs)),
      clutCells_(std::make_unique<std::uint16_t[]>(kClutCells * kClutEntries4Bit)),
      clutCellLastUse_(std::make_unique<std::uint64_t[]>(kClutCells)),
      clutCellCount_(kClutEntries / kClutEntries4Bit) {}

DrawQueue::~DrawQueue() {
    finish();
    if (!thread_.joinable()) {
        return;
    }
    stopping_.store(true, std::memory_order_seq_cst);
    ring(jobBell_);
    thread_.join();
}

// The count drawn is read again only when the one last seen leaves no room:
// reading it for every job would pull its cache line from the drawing
// thread each time.
DrawJob& DrawQueue::next() {
    if (drawsInline_) {
        return jobs_[0];
    }
    if (submittedCount_ - drawnSeen_ >= kJobs) {
        awaitDrawn(submittedCount_ - kJobs + 1);
    }
    prefetchForWrite(&jobs_[(submittedCount_ + kJobsAhead) & (kJobs - 1)], sizeof(DrawJob));
    return jobs_[submittedCount_ & (kJobs - 1)];
}

// Jobs are numbered by the count submitted with them, so the job numbered n
// is drawn once the count drawn reaches n. A job drawn inline leaves no tile
// marks: nothing is ever pending to wait for.
void DrawQueue::submit() {
    if (drawsInline_) {
        jobs_[0].draw(vram_);
        publishedCount_ = drawnSeen_ = ++submittedCount_;
        return;
    }
    const DrawJob& job = jobs_[submittedCount_ & (kJobs - 1)];
    ++submittedCount_;
    writeTiles_.mark(job.writes(), submittedCount_);
    readTiles_.mark(job.reads(), submittedCount_);
    if (submittedCount_ - publishedCount_ >= kBatch) {
        publish();
    }
}

// Sequentially consistent, as the drawing thread's going to sleep is:
// either it sees the jobs, or this side sees it asleep and wakes it, once
// (a wake-up takes long enough for several batches to come meanwhile).
void DrawQueue::publish() {
    if (!thread_.joinable()) {
        thread_ = std::thread([this] { drawJobs(); });
    }
    publishedCount_ = submittedCount_;
    submitted_.store(publishedCount_, std::memory_order_seq_cst);
    if (asleep_.load(std::memory_order_seq_cst) && asleep_.exchange(false, std::memory_order_seq_cst)) {
        ring(jobBell_);
    }
}

// Copies are laid out one after another around the cells, so the cells a
// new copy takes were last used in the order they were laid out.
void DrawQueue::keepClut(const std::uint16_t* clut, int entries) {
    std::fill_n(&clutCellLastUse_[clutFirstCell_], clutCellCount_, submittedCount_);
    const std::size_t cells = static_cast<std::size_t>(entries) / kClutEntries4Bit;
    std::size_t first = clutFirstCell_ + clutCellCount_;
    if (first + cells > kClutCells) {
        first = 0;
    }
    drawThrough(*std::max_element(&clutCellLastUse_[first], &clutCellLastUse_[first + cells]));
    std::copy_n(clut, entries, &clutCells_[first * kClutEntries4Bit]);
    clutFirstCell_ = first;
    clutCellCount_ = cells;
    // The cells an 8-bit copy would take next: the drawing thread read them
    // last, as it did the ring's slots.
    const std::size_t next = first + cells + kClutEntries / kClutEntries4Bit <= kClutCells ? first + cells : 0;
    prefetchForWrite(&clutCells_[next * kClutEntries4Bit], kClutEntries * sizeof(std::uint16_t));
}

void DrawQueue::settleRead(const VramRectangle& rectangle) {
    if (drawnSeen_ != submittedCount_) {
        drawThrough(writeTiles_.newest(rectangle));
    }
}

void DrawQueue::settleWrite(const VramRectangle& rectangle) {
    if (drawnSeen_ != submittedCount_) {
        drawThrough(std::max(writeTiles_.newest(rectangle), readTiles_.newest(rectangle)));
    }
}

// A title that samples what it has just drawn asks for a copy of every
// primitive it draws there: waiting for each would keep this side drawing
// in step with the drawing thread, so the copy is left to the drawing.
std::uint32_t DrawQueue::capture(const VramRectangle& rectangle) {
    const std::size_t pixels = static_cast<std::size_t>(rectangle.width) * static_cast<std::size_t>(rectangle.height);
    if (captureStoreUsed_ + pixels > captureStore_.size()) {
        drawThrough(newestCaptureJob_);
        captureStore_.resize(std::max(2 * captureStore_.size(), captureStoreUsed_ + pixels));
    }
    std::uint16_t* const out = captureStore_.data() + captureStoreUsed_;
    captures_.push_back({captureStoreUsed_, 0});
    captureStoreUsed_ += pixels;
    if (writeTiles_.newest(rectangle) <= drawnSeen_) {
        readRectangle(vram_, rectangle.x, rectangle.y, rectangle.width, rectangle.height, out);
    } else {
        DrawJob& job = next();
        job.kind = DrawKind::capture;
        job.words = {static_cast<std::uint32_t>(rectangle.x), static_cast<std::uint32_t>(rectangle.y), 0};
        job.width = rectangle.width;
        job.height = rectangle.height;
        job.capturedPixels = out;
        submit();
        captures_.back().job = newestCaptureJob_ = submittedCount_;
    }
    return static_cast<std::uint32_t>(captures_.size() - 1);
}

const std::uint16_t* DrawQueue::captured(std::uint32_t number) {
    if (number >= captures_.size()) {
        return nullptr;
    }
    drawThrough(captures_[number].job);
    return captureStore_.data() + captures_[number].offset;
}

// A copy still to be taken would write where the next ones go.
void DrawQueue::releaseCaptures() {
    drawThrough(newestCaptureJob_);
    captures_.clear();
    captureStoreUsed_ = 0;
}

// Jobs not yet handed over are drawn here rather than handed over and
// waited for: a CLUT load or read-back of what was just drawn then spares a
// round trip to the drawing thread. Those after `count` stay for the
// drawing thread.
void DrawQueue::drawThrough(std::uint64_t count) {
    if (count <= publishedCount_) {
        awaitDrawn(count);
        return;
    }
    awaitDrawn(publishedCount_);
    for (std::uint64_t job = publishedCount_; job != count; ++job) {
        jobs_[job & (kJobs - 1)].draw(vram_);
    }
    // The drawing thread is idle at the count published: it takes the count
    // drawn as its place before it looks for more jobs.
    publishedCount_ = drawnSeen_ = count;
    drawn_.store(count, std::memory_order_relaxed);
    submitted_.store(count, std::memory_order_release);
}

// Only jobs handed over are waited for: the drawing thread never sees the
// others.
void DrawQueue::awaitDrawn(std::uint64_t target) {
    if (drawnSeen_ >= target) {
        return;
    }
    for (int spin = 0; spin < kSpins; ++spin) {
        drawnSeen_ = drawn_.load(std::memory_order_acquire);
        if (drawnSeen_ >= target) {
            return;
        }
        relax();
    }
    for (;;) {
        const std::uint32_t bell = drawnBell_.load(std::memory_order_acquire);
        waitTarget_.store(target, std::memory_order_seq_cst);
        if (drawn_.load(std::memory_order_seq_cst) >= target) {
            break;
        }
        drawnBell_.wait(bell, std::memory_order_acquire);
    }
    drawnSeen_ = drawn_.load(std::memory_order_acquire);
    waitTarget_.store(kNoTarget, std::memory_order_relaxed);
}

// The place is read after the count handed over: a count the command side
// moved past jobs it drew itself comes with the place it moved too, and a
// place moved just after the count was read is no further than the count
// about to be seen.
//
// The ring and VRAM are taken once: the members beside them are the command
// side's, written for every job, and reading them here for every job would
// pull their cache line away from it each time.
void DrawQueue::drawJobs() {
    DrawJob* const jobs = jobs_.get();
    std::uint16_t* const vram = vram_;
    for (;;) {
        const std::uint64_t submitted = submitted_.load(std::memory_order_acquire);
        std::uint64_t drawn = drawn_.load(std::memory_order_relaxed);
        if (drawn >= submitted) {
            if (stopping_.load(std::memory_order_acquire)) {
                return;
            }
            awaitJobs(drawn);
            continue;
        }
        for (; drawn != submitted; ++drawn) {
            jobs[drawn & (kJobs - 1)].draw(vram);
            markDrawn(drawn + 1);
        }
    }
}

void DrawQueue::awaitJobs(std::uint64_t drawn) {
    for (int spin = 0; spin < kSpins; ++spin) {
        if (submitted_.load(std::memory_order_acquire) != drawn || stopping_.load(std::memory_order_acquire)) {
            return;
        }
        relax();
    }
    const std::uint32_t bell = jobBell_.load(std::memory_order_acquire);
    asleep_.store(true, std::memory_order_seq_cst);
    if (submitted_.load(std::memory_order_seq_cst) == drawn && !stopping_.load(std::memory_order_seq_cst)) {
        jobBell_.wait(bell, std::memory_order_acquire);
    }
    asleep_.store(false, std::memory_order_relaxed);
}

// Sequentially consistent with the command side's wait: either it sees the
// count, or this side sees its target and rings. The target is taken back
// as it rings, so the jobs drawn while the waiter wakes up ring no more; a
// target the waiter set meanwhile stays.
void DrawQueue::markDrawn(std::uint64_t drawn) {
    drawn_.store(drawn, std::memory_order_seq_cst);
    std::uint64_t target = waitTarget_.load(std::memory_order_seq_cst);
    if (drawn >= target && waitTarget_.compare_exchange_strong(target, kNoTarget, std::memory_order_seq_cst)) {
        ring(drawnBell_);
    }
}

}  // namespace kit::gpu
