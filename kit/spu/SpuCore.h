#pragma once

#include <array>
#include <cstdint>

#include "kit/spu/NoiseGenerator.h"
#include "kit/spu/OutputQueue.h"
#include "kit/spu/Reverb.h"
#include "kit/spu/SoundRam.h"
#include "kit/spu/SweepVolume.h"
#include "kit/spu/Voice.h"

namespace kit::spu {

// The whole sound processor: its register window, sound RAM with the
// transfer port, the voices, noise, CD input and reverb, mixed frame by
// frame into the output queue.
class SpuCore {
public:
    SpuCore() = default;

    // The console's reset: everything returns to its power-on value except
    // the contents of sound RAM.
    void power();
    // The reset with sound RAM cleared too: a processor as new.
    void erase() {
        power();
        ram_.clear();
    }

    void write(std::uint32_t offset, std::uint16_t value);
    std::uint16_t read(std::uint32_t offset) const;
    void writeDma(std::uint32_t word);
    std::uint32_t readDma();

    // Advances by `clocks` CPU clocks; returns the clocks until the next frame.
    std::int32_t run(std::int32_t clocks);
    std::int32_t render(std::int16_t* buffer, std::int32_t maxFrames) { return output_.pop(buffer, maxFrames); }

    // Whether a loaded state keeps every index, phase, wait and timer within its range.
    bool valid() const;
    void settleAfterLoad() { ram_.settleLineAfterLoad(); }

    template <class Archive>
    void transfer(Archive& archive) {
        archive.field(ram_);
        archive.field(regs_);
        archive.field(voices_);
        archive.field(mainVolume_);
        archive.field(reverb_);
        archive.field(noise_);
        archive.field(keyOn_);
        archive.field(keyOff_);
        archive.field(endx_);
        archive.field(transferAddress_);
        archive.field(fifo_);
        archive.field(fifoCount_);
        archive.field(captureIndex_);
        archive.field(clockBalance_);
        archive.field(output_);
    }

private:
    explicit SpuCore(SoundRam&& ram) : ram_(std::move(ram)) {}

    void frame();
    void applyKeys();
    void mixVoices(Reverb::Stereo& dry, Reverb::Stereo& wet);
    Reverb::Stereo cdInput();

    void writeControl(std::uint16_t value);
    void pushFifo(std::uint16_t value);
    void flushFifo();
    void transferWrite(std::uint16_t value);
    std::uint16_t transferRead();
    std::uint16_t status() const;

    std::uint16_t reg(std::uint32_t offset) const { return regs_[offset >> 1]; }
    // A per-voice bit mask held in a low and a high register (voices 16-23).
    std::uint32_t voiceMask(std::uint32_t offset) const {
        return reg(offset) | (std::uint32_t{reg(offset + 2)} & 0xFF) << 16;
    }
    std::uint16_t control() const { return reg(0x1AA); }

    SoundRam ram_;
    // The register window as last written, which most registers read back.
    std::array<std::uint16_t, 0x200> regs_{};
    std::array<Voice, kVoiceCount> voices_{};
    std::array<SweepVolume, 2> mainVolume_{};
    Reverb reverb_;
    NoiseGenerator noise_;
    // Key-on and key-off writes take effect at the start of the next frame.
    std::uint32_t keyOn_ = 0;
    std::uint32_t keyOff_ = 0;
    std::uint32_t endx_ = 0;
    std::uint32_t transferAddress_ = 0;
    std::array<std::uint16_t, 32> fifo_{};
    std::uint32_t fifoCount_ = 0;
    // Where the capture buffers (CD left and right, voices 1 and 3: 512
    // halfwords each at the start of sound RAM) are written this frame.
    std::uint32_t captureIndex_ = 0;
    std::int32_t clockBalance_ = 0;
    OutputQueue output_;
};

}  // namespace kit::spu
