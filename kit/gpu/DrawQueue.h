#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <thread>

#include "kit/gpu/DrawJob.h"
#include "kit/gpu/VramArea.h"
#include "kit/gpu/hardware.h"

namespace kit::gpu {

// Draws the GPU's primitives, fills and copies on a thread of its own, in
// the order their commands completed, while the command stream goes on.
//
// The command side writes each job in place in a ring and hands jobs over
// in small batches; the drawing thread takes them as they come, spins a
// little when the ring is empty and then sleeps until the next batch. Whoever reads or writes
// VRAM on the command side first settles the area it touches: that waits
// for every pending job, but only when the area meets what pending jobs may
// touch, so uploads into texture pages and CLUT loads beside the buffer
// being drawn go on at once. Every wait ends: the drawing thread draws
// whatever is published, and rings for a sleeping waiter as soon as what it
// waits for is drawn.
class DrawQueue {
public:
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

    explicit DrawQueue(std::uint16_t* vram);
    // Draws what is pending, then ends the thread.
    ~DrawQueue();
    DrawQueue(const DrawQueue&) = delete;
    DrawQueue& operator=(const DrawQueue&) = delete;

    // The slot of the next job, once the ring has room for it; fill it in
    // completely, then submit it.
    DrawJob& next();
    void submit();

    // A copy of the first `entries` of `clut` for the jobs submitted from
    // now on, which keeps its content until they are drawn.
    void keepClut(const std::uint16_t* clut, int entries);
    const std::uint16_t* clut() const { return &clutCells_[clutFirstCell_ * kClutEntries4Bit]; }

    // Before the command side reads the area: waits for pending drawing
    // that may write it.
    void settleRead(const VramArea& area);
    // Before it writes the area: waits for pending drawing that may read or
    // write it.
    void settleWrite(const VramArea& area);
    // Waits for every pending job; draws those not yet handed over itself.
    void finish();

private:
    static constexpr std::uint64_t kNoTarget = std::numeric_limits<std::uint64_t>::max();

    // Whether nothing is pending; forgets the pending areas if so.
    bool idle();
    void publish();
    void awaitDrawn(std::uint64_t target);

    // The drawing thread.
    void drawJobs();
    void awaitJobs(std::uint64_t drawn);
    void markDrawn(std::uint64_t drawn);

    std::uint16_t* vram_;
    std::unique_ptr<DrawJob[]> jobs_;
    std::thread thread_;

    // Command side only: jobs submitted and handed over so far, the count
    // drawn as last seen, and what they may touch since the drawing last
    // caught up; the CLUT cells, the current copy's cells
    // and, per cell, the jobs submitted when it was last current.
    std::uint64_t submittedCount_ = 0;
    std::uint64_t publishedCount_ = 0;
    std::uint64_t drawnSeen_ = 0;
    VramArea pendingWrites_;
    VramArea pendingReads_;
    std::unique_ptr<std::uint16_t[]> clutCells_;
    std::unique_ptr<std::uint64_t[]> clutCellLastUse_;
    std::size_t clutFirstCell_ = 0;
    std::size_t clutCellCount_ = 0;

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
