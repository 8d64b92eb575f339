#pragma once

#include <sched.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "kit/gpu/DrawJob.h"
#include "kit/gpu/JobTiles.h"
#include "kit/gpu/VramRectangle.h"
#include "kit/gpu/hardware.h"

namespace kit::gpu {

// Draws the GPU's primitives, fills and copies on a thread of its own, in
// the order their commands completed, while the command stream goes on.
//
// The command side writes each job in place in a ring and hands jobs over
// in small batches; the drawing thread takes them as they come, spins a
// little when the ring is empty and then sleeps until the next batch. Whoever reads or writes
// VRAM on the command side first settles the rectangle it touches: that
// waits only for the jobs up to the newest one that may write it (or, for a
// write, also read it), so uploads into texture pages and CLUT loads beside
// what is being drawn go on at once, and a read of what an old job drew does
// not wait for the jobs after it. Every wait ends: the drawing thread draws
// whatever is published, and rings for a sleeping waiter as soon as what it
// waits for is drawn.
//
// A process held to one CPU gains nothing from a second thread: the two
// would take turns on that CPU, paying for every hand-over and wait. There
// every job is drawn inline as it is submitted, and nothing is pending.
class DrawQueue {
public:
    enum class Placement {
        ownThread,
        commandThread
    };

    // Where a process that may run on the CPUs of `affinity` draws.
    static Placement placementFor(const cpu_set_t& affinity);
    // The same for this process as it stands, on its own thread when the
    // mask cannot be read.
    static Placement placementForThisProcess();

    // Jobs the ring holds: more than a busy field's drawing runs behind its
    // commands, so the command side waits for room only when the drawing
    // falls far behind.
    static constexpr std::size_t kJobs = 4096;
    // Jobs handed over at once: handing over moves a cache line between the
    // threads, which every job would pay if the drawing thread kept up.
    static constexpr std::size_t kBatch = 32;
    // CLUT copies are kept in cells of 16 entries, a 4-bit CLUT in one and
    // an 8-bit one in sixteen; a cell is reused only once every job that
    // may read it is drawn. A busy field copies some 5,000 cells, so a few
    // fields' worth keeps the command side from waiting for a cell.
    static constexpr std::size_t kClutCells = 16384;

    DrawQueue(std::uint16_t* vram, Placement placement);
    // Draws what is pending, then ends the thread.
    ~DrawQueue();
    DrawQueue(const DrawQueue&) = delete;
    DrawQueue& operator=(const DrawQueue&) = delete;

    // The slot of the next job, once the ring has room for it; fill it in
    // completely, then submit it. Drawing inline, it is always the same
    // slot, which stays in the cache.
    DrawJob& next();
    void submit();

    // A copy of the first `entries` of `clut` for the jobs submitted from
    // now on, which keeps its content until they are drawn.
    void keepClut(const std::uint16_t* clut, int entries);
    const std::uint16_t* clut() const { return &clutCells_[clutFirstCell_ * kClutEntries4Bit]; }

    // Before the command side reads the rectangle: waits for pending
    // drawing that may write it.
    void settleRead(const VramRectangle& rectangle);
    // Before it writes the rectangle: waits for pending drawing that may
    // read or write it.
    void settleWrite(const VramRectangle& rectangle);
    // Waits for every pending job.
    void finish() { drawThrough(submittedCount_); }

    // A copy of the rectangle (at most VRAM's size, wrapping at its edges)
    // as the jobs submitted so far leave it, taken without waiting for
    // them: at once when none of them writes it, else as a job of its own,
    // right after theirs and before any later one. Its number counts from 0
    // after each release.
    std::uint32_t capture(const VramRectangle& rectangle);
    // The copy's pixels row after row, once it is taken (null for a number
    // not given out); they stay until the next release.
    const std::uint16_t* captured(std::uint32_t number);
    // Forgets every copy, once those still to be taken are.
    void releaseCaptures();

private:
    static constexpr std::uint64_t kNoTarget = std::numeric_limits<std::uint64_t>::max();

    // Tiles of what pending jobs write, small enough that a primitive
    // covers one to four; and of what they read, page-sized, as a textured
    // primitive reads its whole page.
    using WriteTiles = JobTiles<32, 16>;
    using ReadTiles = JobTiles<64, 256>;

    // Waits until the first `count` jobs are drawn; draws those of them not
    // yet handed over itself.
    void drawThrough(std::uint64_t count);
    void publish();
    void awaitDrawn(std::uint64_t target);

    // The drawing thread.
    void drawJobs();
    void awaitJobs(std::uint64_t drawn);
    void markDrawn(std::uint64_t drawn);

    std::uint16_t* vram_;
    bool drawsInline_;
    std::unique_ptr<DrawJob[]> jobs_;
    std::thread thread_;

    // Command side only: jobs submitted and handed over so far, the count
    // drawn as last seen, and the newest job that writes or reads each tile;
    // the CLUT cells, the current copy's cells and, per cell, the jobs
    // submitted when it was last current.
    alignas(64) std::uint64_t submittedCount_ = 0;
    std::uint64_t publishedCount_ = 0;
    std::uint64_t drawnSeen_ = 0;
    WriteTiles writeTiles_;
    ReadTiles readTiles_;
    std::unique_ptr<std::uint16_t[]> clutCells_;
    std::unique_ptr<std::uint64_t[]> clutCellLastUse_;
    std::size_t clutFirstCell_ = 0;
    std::size_t clutCellCount_ = 0;
    // The copies' pixels one after another, each copy's place in them and
    // the job that takes it (0 for one taken at once), and the newest such
    // job: the store grows only once every copy in it is taken.
    struct Capture {
        std::size_t offset = 0;
        std::uint64_t job = 0;
    };
    std::vector<std::uint16_t> captureStore_;
    std::size_t captureStoreUsed_ = 0;
    std::vector<Capture> captures_;
    std::uint64_t newestCaptureJob_ = 0;

    // Shared: the jobs handed over and drawn. Each sits on its own cache
    // line, so handing over and marking drawn do not contend for a line.
    alignas(64) std::atomic<std::uint64_t> submitted_{0};
    alignas(64) std::atomic<std::uint64_t> drawn_{0};
    // The command side's wait: the number of jobs it waits to see drawn,
    // and the bell the drawing thread rings when they are.
    alignas(64) std::atomic<std::uint64_t> waitTarget_{kNoTarget};
    std::atomic<std::uint32_t> drawnBell_{0};
    // The drawing thread's sleep, and the bell that ends it.
    std::atomic<bool> asleep_{false};
    std::atomic<std::uint32_t> jobBell_{0};
    std::atomic<bool> stopping_{false};
};

}  // namespace kit::gpu
