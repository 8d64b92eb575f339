#pragma once

#include <array>
#include <cstdint>

#include "kit/mdec/hardware.h"
#include "kit/mdec/pixels.h"

namespace kit::mdec {

// The console's motion decoder: a command port taking the decode, table
// upload and no-op commands with their parameter words through a 32-word
// input FIFO, a decoder that turns run-level codes into dequantised,
// inverse-transformed blocks, and an output buffer of one unit (a
// monochrome block, or the four luminance blocks of a colour macroblock, each
// colour-converted as soon as it is decoded). The decoder moves in run() and
// whenever a port is read or written; it stops when a finished block finds
// the buffer holding a whole unit not yet read.
class MdecCore {
public:
    void power() { *this = MdecCore(); }

    std::uint32_t read(std::uint32_t address);
    void write(std::uint32_t address, std::uint32_t value);
    void run();

    bool canWrite() const { return inputDma_ && acceptsParameter(); }
    // DMA places a colour macroblock's words out of their decoding order
    // (dmaRead's offset), so it takes only whole units.
    bool canRead() const { return outputDma_ && outputWaiting() && unitComplete_; }
    void dmaWrite(std::uint32_t word) { pushParameter(word); }
    // The next output word; `offset` receives where it belongs relative to
    // its own position in the output, so that a colour macroblock lands as
    // 16 rows of 16 pixels.
    std::uint32_t dmaRead(std::int32_t& offset);
    std::uint32_t status() const;

    bool valid() const;

    template <class Archive>
    void transfer(Archive& archive) {
        archive.field(quant_);
        archive.field(matrix_);
        archive.field(command_);
        archive.field(format_);
        archive.field(remaining_);
        archive.field(tableWords_);
        archive.field(inputDma_);
        archive.field(outputDma_);
        archive.field(input_);
        archive.field(inputHead_);
        archive.field(inputCount_);
        archive.field(word_);
        archive.field(halvesLeft_);
        archive.field(block_);
        archive.field(coefficient_);
        archive.field(scale_);
        archive.field(coefficients_);
        archive.field(cr_);
        archive.field(chroma_);
        archive.field(finished_);
        archive.field(finishedQuarter_);
        archive.field(blockReady_);
        archive.field(output_);
        archive.field(outputCount_);
        archive.field(outputRead_);
        archive.field(unitComplete_);
    }

private:
    void reset();
    void startCommand(std::uint32_t value);
    bool acceptsParameter() const { return remaining_ > 0 && inputCount_ < kInputFifoWords; }
    void pushParameter(std::uint32_t word);
    std::uint32_t popInput();
    bool outputWaiting() const { return outputRead_ < outputCount_; }
    std::uint32_t popOutput();
    // Runs the decoder when nothing waits; false when still nothing does.
    bool outputAvailable();

    void loadTableWord(std::uint32_t word);
    // The words the current command's table holds; for other commands, the
    // most a command can be owed.
    unsigned tableCapacity() const;
    void decodeHalfword(std::uint16_t code);
    void finishBlock();
    void emitBlock();
    void retireIfDone();

    OutputFormat format() const { return OutputFormat::fromBits(format_); }
    unsigned blocksPerUnit() const { return format().colour() ? 6 : 1; }
    // The status word's number of the block being decoded.
    std::uint8_t blockNumber() const;

    // Luminance table, then chrominance, each in zigzag order.
    std::array<std::uint8_t, 2 * kBlockCoefficients> quant_{};
    IdctMatrix matrix_{};

    Command command_ = Command::none;
    std::uint8_t format_ = 0;       // command bits 25-28
    std::uint32_t remaining_ = 0;   // parameter words yet to arrive
    std::uint32_t tableWords_ = 0;  // table words loaded by the current upload
    bool inputDma_ = false;
    bool outputDma_ = false;

    std::array<std::uint32_t, kInputFifoWords> input_{};
    std::uint8_t inputHead_ = 0;
    std::uint8_t inputCount_ = 0;

    // Decoding: the word being taken apart, the block (arrival order) and
    // its zigzag position, -1 while waiting for the block's first code.
    std::uint32_t word_ = 0;
    std::uint8_t halvesLeft_ = 0;
    std::uint8_t block_ = 0;
    std::int8_t coefficient_ = -1;
    std::uint8_t scale_ = 0;
    Coefficients coefficients_{};
    BlockSamples cr_{};  // until its Cb arrives
    ChromaTerms chroma_{};
    // A finished luminance or monochrome block waiting for room in the output.
    BlockSamples finished_{};
    std::uint8_t finishedQuarter_ = 0;
    bool blockReady_ = false;

    // The unit in decoding order; outputCount_ words written, outputRead_ read.
    OutputWords output_{};
    std::uint16_t outputCount_ = 0;
    std::uint16_t outputRead_ = 0;
    bool unitComplete_ = false;
};

}  // namespace kit::mdec
