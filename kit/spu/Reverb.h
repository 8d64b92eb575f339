#pragma once

#include <array>
#include <cstdint>

#include "kit/spu/SoundRam.h"

namespace kit::spu {

// The reverb unit: a work area from its base address to the end of sound
// RAM holding same-side and cross-side reflections, four comb taps and two
// all-pass filters, run at 22.05 kHz over the sum of the voices (and the CD
// input) routed to it. Its 32 registers sit at 0x1C0-0x1FF; the output
// volumes at 0x184/0x186 and the base at 0x1A2 reach it from SpuCore.
class Reverb {
public:
    struct Stereo {
        std::int32_t left = 0;
        std::int32_t right = 0;
    };

    // `index` counts halfwords from 0x1C0.
    void writeRegister(unsigned index, std::uint16_t value) { regs_[index] = value; }
    void setBase(std::uint16_t units);
    void setOutputVolume(unsigned side, std::uint16_t bits) { outputVolume_[side] = static_cast<std::int16_t>(bits); }

    // One output frame. The input of a pair of frames is averaged and run
    // through the unit once; its output serves both frames. Disabled (SPUCNT
    // bit 7 clear), the unit keeps its pace but neither touches sound RAM,
    // where it could set off the IRQ address, nor sounds.
    Stereo tick(SoundRam& ram, Stereo input, bool enabled);

    bool valid() const { return base_ < kRamHalfwords && current_ >= base_ && current_ < kRamHalfwords; }

    template <class Archive>
    void transfer(Archive& archive) {
        archive.field(regs_);
        archive.field(outputVolume_);
        archive.field(base_);
        archive.field(current_);
        archive.field(secondFrame_);
        archive.field(firstInput_);
        archive.field(output_);
    }

private:
    enum Register : unsigned {
        kApfOffset1,
        kApfOffset2,
        kIirVolume,
        kCombVolume1,
        kCombVolume2,
        kCombVolume3,
        kCombVolume4,
        kWallVolume,
        kApfVolume1,
        kApfVolume2,
        kLeftSame,
        kRightSame,
        kLeftComb1,
        kRightComb1,
        kLeftComb2,
        kRightComb2,
        kLeftSameSource,
        kRightSameSource,
        kLeftDiff,
        kRightDiff,
        kLeftComb3,
        kRightComb3,
        kLeftComb4,
        kRightComb4,
        kLeftDiffSource,
        kRightDiffSource,
        kLeftApf1,
        kRightApf1,
        kLeftApf2,
        kRightApf2,
        kLeftInputVolume,
        kRightInputVolume,
    };

    void process(SoundRam& ram, std::int16_t left, std::int16_t right);
    void reflect(SoundRam& ram, Register target, Register source, std::int32_t input);
    std::int16_t comb(SoundRam& ram, Register first, Register second, Register third, Register fourth);
    std::int16_t allPass(SoundRam& ram, std::int32_t input, Register target, Register delay, Register gain);

    std::int32_t volume(Register r) const { return static_cast<std::int16_t>(regs_[r]); }
    std::int32_t offset(Register r) const { return static_cast<std::int32_t>(halfwordsOf(regs_[r])); }
    // A halfword of the work area, `offset` halfwords from the current
    // position, wrapping within [base, end of RAM).
    std::uint32_t at(std::int32_t offset) const;

    std::array<std::uint16_t, 32> regs_{};
    std::array<std::int16_t, 2> outputVolume_{};
    std::uint32_t base_ = 0;
    std::uint32_t current_ = 0;
    bool secondFrame_ = false;
    std::array<std::int16_t, 2> firstInput_{};
    std::array<std::int16_t, 2> output_{};
};

}  // namespace kit::spu
