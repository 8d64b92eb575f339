#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "kit/gpu/DrawQueue.h"
#include "kit/gpu/DrawRegisters.h"
#include "kit/gpu/Rasterizer.h"
#include "kit/gpu/hardware.h"

namespace kit::gpu {

// What a command in progress waits for; the values are those
// GPU_GetCommandState reports.
enum class CommandPhase : std::uint8_t {
    idle = 0,
    polyLine = 1,
    quadHalf = 2,
    upload = 4,
    readBack = 8,
};

// A rectangle of VRAM being written from GP0 or read through GPUREAD, with
// the index of the next pixel.
struct TransferWindow {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint32_t cursor = 0;

    std::uint32_t pixels() const { return std::uint32_t{width} * height; }
    // The VRAM index of the next pixel.
    std::uint32_t at() const {
        const std::uint32_t px = (x + cursor % width) & (kVramWidth - 1);
        const std::uint32_t py = (y + cursor / width) & (kVramHeight - 1);
        return py * kVramWidth + px;
    }

    template <class Archive>
    void transfer(Archive& archive) {
        archive.field(x);
        archive.field(y);
        archive.field(width);
        archive.field(height);
        archive.field(cursor);
    }
};

// The display registers GP1 03 and 05-08 set.
struct DisplayRegisters {
    std::uint8_t mode = 0;  // GP1 08 bits 0-7
    bool enabled = false;
    std::uint16_t startX = 0;
    std::uint16_t startY = 0;
    std::uint16_t rangeX1 = 0;
    std::uint16_t rangeX2 = 0;
    std::uint16_t rangeY1 = 0;
    std::uint16_t rangeY2 = 0;

    bool pal() const { return (mode & 0x08) != 0; }
    // 480-line interlaced: vertical resolution and interlace both set.
    bool interlaced480() const { return (mode & 0x24) == 0x24; }

    template <class Archive>
    void transfer(Archive& archive) {
        archive.field(mode);
        archive.field(enabled);
        archive.field(startX);
        archive.field(startY);
        archive.field(rangeX1);
        archive.field(rangeX2);
        archive.field(rangeY1);
        archive.field(rangeY2);
    }
};

// The video beam: video clocks within the line, the line within the field
// and the interlace field, advanced from CPU ticks with the remainder kept.
struct VideoTiming {
    std::uint64_t remainder = 0;  // CPU ticks x video clock rate not yet whole clocks
    std::uint32_t lineClock = 0;
    std::uint32_t line = 0;
    std::uint8_t field = 0;
    std::int32_t lastTimestamp = 0;

    template <class Archive>
    void transfer(Archive& archive) {
        archive.field(remainder);
        archive.field(lineClock);
        archive.field(line);
        archive.field(field);
        archive.field(lastTimestamp);
    }
};

// The whole GPU: VRAM, GP0 framing and commands, GP1, the status and read
// ports, and the video timing. Commands are decoded on the caller's thread;
// what they draw is drawn in order by the core's drawing thread, and every
// access to VRAM from here waits for the drawing it could see.
class GpuCore {
public:
    GpuCore();

    // The console's power-on state: GP1 00's registers, the beam at the
    // start of field 0 and VRAM cleared.
    void power();
    // Takes over another core's state while keeping this core's VRAM and
    // CLUT storage where they are, so pointers to them stay valid.
    void replaceWith(GpuCore&& other);
    void writeGp0(std::uint32_t word);
    void writeGp1(std::uint32_t word);
    std::uint32_t readData();
    std::uint32_t status() const;

    // Runs the video timing for `cpuTicks`; returns how many fields ended.
    unsigned run(std::uint32_t cpuTicks);
    std::int32_t& lastTimestamp() { return timing_.lastTimestamp; }
    // CPU ticks until the current field ends.
    std::uint32_t ticksToFieldEnd() const;

    // VRAM with all drawing done, for the caller to read or write until the
    // next command.
    std::uint16_t* vram();
    // VRAM as it stands, drawing perhaps still under way: read a rectangle
    // of it only after settling it.
    const std::uint16_t* unsettledVram() const { return vram_->data(); }
    // Waits until no pending drawing may write the rectangle (wrapping at
    // VRAM's edges).
    void settle(int x, int y, int width, int height);
    // Waits for all pending drawing.
    void finishDrawing() { drawing_->finish(); }
    // Copies of rectangles of VRAM as the commands so far leave them, taken
    // by the drawing in its order; see DrawQueue.
    std::uint32_t capture(int x, int y, int width, int height);
    const std::uint16_t* captured(std::uint32_t number) { return drawing_->captured(number); }
    void releaseCaptures() { drawing_->releaseCaptures(); }
    CommandPhase phase() const { return phase_; }
    std::uint32_t fifoDepth() const { return fifoCount_; }
    const DrawRegisters& drawRegisters() const { return registers_; }
    const DisplayRegisters& display() const { return display_; }
    std::uint8_t field() const { return timing_.field; }
    std::uint32_t clutTag() const { return clutTag_; }
    const std::uint16_t* clutCache() const { return clut_.data(); }
    // The row parity drawing leaves alone, or -1.
    int undrawnRowParity() const;
    int displaySkip() const;

    static void setDitherModel(bool on) { ditherModel_ = on; }
    // Where cores made from now on draw; unset, as the process's CPUs allow.
    static void setDrawingPlacement(std::optional<DrawQueue::Placement> placement) { drawingPlacement_ = placement; }

    // Whether loaded fields describe a state this model can be in.
    bool valid() const;

    template <class Archive>
    void transfer(Archive& archive) {
        archive.field(registers_);
        archive.field(display_);
        archive.field(timing_);
        archive.field(dmaDirection_);
        archive.field(irq_);
        archive.field(readLatch_);
        archive.field(phase_);
        archive.field(fifo_);
        archive.field(fifoCount_);
        archive.field(held_);
        archive.field(heldCount_);
        archive.field(transfer_);
        archive.field(clutTag_);
        archive.field(clutLoaded_);
        archive.field(clut_);
        archive.field(*vram_);
    }

private:
    // Words the command starting with `word` takes before it runs (a quad
    // or poly-line: its first part).
    static std::uint32_t commandWords(std::uint32_t word);
    std::uint32_t pointWords() const;
    std::uint32_t quadRestWords() const;

    void dispatch();
    void polygon();
    void finishQuad();
    void lineCommand();
    void polyLinePoint();
    void rectangle();
    void startUpload();
    void startReadBack();
    void uploadWord(std::uint32_t word);
    // Runs `write` on the draw registers; a write that changed them moves
    // the census of register writes.
    template <class Write>
    void writeRegisters(Write&& write);
    // GP0 E1-E6: one of the draw registers.
    void environment(std::uint32_t word);
    void drawMode(std::uint32_t word);
    void resetCommands();
    // GP1 10: a register into the GPUREAD latch.
    void reportInfo(std::uint32_t index);
    void loadClut(std::uint32_t attribute);
    void forgetClut();
    // The next drawing job, filled in with what every kind of job carries;
    // the caller adds its own fields and submits it.
    DrawJob& newJob(DrawKind kind, Shading shading);
    void fill();
    void copy();
    void readVertex(Vertex& vertex, const std::uint32_t* words, std::uint32_t index, std::uint32_t colourWord,
                    bool textured) const;

    std::unique_ptr<std::array<std::uint16_t, kVramPixels>> vram_;
    DrawRegisters registers_;
    DisplayRegisters display_;
    VideoTiming timing_;
    std::uint8_t dmaDirection_ = 0;
    bool irq_ = false;
    std::uint32_t readLatch_ = 0;
    CommandPhase phase_ = CommandPhase::idle;
    std::array<std::uint32_t, kFifoWords> fifo_{};
    std::uint32_t fifoCount_ = 0;
    // The words of a quad's first half or of a poly-line's last point, kept
    // while the rest of the command arrives.
    std::array<std::uint32_t, kFifoWords> held_{};
    std::uint32_t heldCount_ = 0;
    TransferWindow transfer_;
    // The tag of the last CLUT a primitive used, and of what the cache holds.
    std::uint32_t clutTag_ = kEmptyClutTag;
    std::uint32_t clutLoaded_ = kEmptyClutTag;
    std::array<std::uint16_t, kClutEntries> clut_{};
    // Draws into *vram_: declared after it, so its thread has ended before
    // VRAM is freed.
    std::unique_ptr<DrawQueue> drawing_;

    static inline bool ditherModel_ = false;
    static inline std::optional<DrawQueue::Placement> drawingPlacement_;
};

}  // namespace kit::gpu
