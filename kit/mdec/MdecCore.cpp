#include "kit/mdec/MdecCore.h"

#include <algorithm>

namespace kit::mdec {

namespace {

constexpr std::int32_t kCoefficientMin = -0x400;
constexpr std::int32_t kCoefficientMax = 0x3FF;
constexpr unsigned kLastCoefficient = kBlockCoefficients - 1;

std::int16_t clampCoefficient(std::int32_t value) {
    return static_cast<std::int16_t>(std::clamp(value, kCoefficientMin, kCoefficientMax));
}

}  // namespace

// A program that drives the ports by hand polls the status between its
// reads and writes: each access lets the decoder move, as time would.
std::uint32_t MdecCore::read(std::uint32_t address) {
    if ((address & kPortSelect) == 0) {
        return popOutput();
    }
    run();
    return status();
}

void MdecCore::write(std::uint32_t address, std::uint32_t value) {
    if ((address & kPortSelect) != 0) {
        if ((value & kControlReset) != 0) {
            reset();
        }
        inputDma_ = (value & kControlInputDma) != 0;
        outputDma_ = (value & kControlOutputDma) != 0;
        return;
    }
    run();
    if (remaining_ > 0) {
        pushParameter(value);
        run();
    } else {
        startCommand(value);
    }
}

std::uint32_t MdecCore::dmaRead(std::int32_t& offset) {
    offset = 0;
    if (!outputAvailable()) {
        return 0;
    }
    offset = macroblockOffset(format(), outputRead_);
    return popOutput();
}

std::uint32_t MdecCore::status() const {
    std::uint32_t status = static_cast<std::uint32_t>(format_) << kStatusFormatShift |
                           static_cast<std::uint32_t>(blockNumber()) << kStatusBlockShift |
                           ((remaining_ - 1) & kStatusCounterMask);
    if (!outputWaiting()) {
        status |= kStatusOutputEmpty;
    }
    if (inputCount_ == kInputFifoWords) {
        status |= kStatusInputFull;
    }
    if (command_ != Command::none) {
        status |= kStatusBusy;
    }
    if (canWrite()) {
        status |= kStatusInputRequest;
    }
    if (canRead()) {
        status |= kStatusOutputRequest;
    }
    return status;
}

std::uint8_t MdecCore::blockNumber() const {
    return command_ == Command::decode && format().colour() ? kColourBlockOrder[block_] : kBlockCr;
}

void MdecCore::reset() {
    const auto quant = quant_;
    const auto matrix = matrix_;
    *this = MdecCore();
    quant_ = quant;
    matrix_ = matrix;
}

void MdecCore::startCommand(std::uint32_t value) {
    format_ = static_cast<std::uint8_t>((value >> kFormatShift) & kFormatMask);
    inputHead_ = inputCount_ = 0;
    halvesLeft_ = 0;
    block_ = 0;
    coefficient_ = -1;
    tableWords_ = 0;
    switch (value >> kCommandShift) {
        case 1:
            command_ = Command::decode;
            remaining_ = value & kParameterCountMask;
            break;
        case 2:
            command_ = Command::quantTables;
            remaining_ = (value & kQuantColourBit) != 0 ? 2 * kQuantWordsPerTable : kQuantWordsPerTable;
            break;
        case 3:
            command_ = Command::idctMatrix;
            remaining_ = kIdctWords;
            break;
        default:
            command_ = Command::skip;
            remaining_ = value & kParameterCountMask;
            break;
    }
    retireIfDone();
}

// A word offered while the FIFO is full is lost, as the port has nowhere to put it.
void MdecCore::pushParameter(std::uint32_t word) {
    if (!acceptsParameter()) {
        return;
    }
    input_[(inputHead_ + inputCount_) % kInputFifoWords] = word;
    ++inputCount_;
    --remaining_;
}

std::uint32_t MdecCore::popInput() {
    const std::uint32_t word = input_[inputHead_];
    inputHead_ = static_cast<std::uint8_t>((inputHead_ + 1) % kInputFifoWords);
    --inputCount_;
    return word;
}

// Reading past the output runs the decoder for more, as a DMA block may span
// several output units.
bool MdecCore::outputAvailable() {
    if (!outputWaiting()) {
        run();
    }
    return outputWaiting();
}

std::uint32_t MdecCore::popOutput() {
    if (!outputAvailable()) {
        return 0;
    }
    const std::uint32_t word = output_[outputRead_++];
    if (outputRead_ == outputCount_ && unitComplete_) {
        outputRead_ = outputCount_ = 0;
        unitComplete_ = false;
    }
    return word;
}

void MdecCore::run() {
    for (;;) {
        if (blockReady_) {
            if (unitComplete_) {
                return;
            }
            emitBlock();
            continue;
        }
        if (halvesLeft_ == 0) {
            if (inputCount_ == 0) {
                retireIfDone();
                return;
            }
            const std::uint32_t word = popInput();
            if (command_ == Command::decode) {
                word_ = word;
                halvesLeft_ = 2;
            } else if (command_ == Command::quantTables || command_ == Command::idctMatrix) {
                loadTableWord(word);
            }
            continue;
        }
        const auto code = static_cast<std::uint16_t>(halvesLeft_ == 2 ? word_ : word_ >> 16);
        --halvesLeft_;
        decodeHalfword(code);
    }
}

// The words of an upload never outnumber its table; one past it (a state
// that slipped through) has nowhere to go and is dropped.
void MdecCore::loadTableWord(std::uint32_t word) {
    if (tableWords_ >= tableCapacity()) {
        return;
    }
    if (command_ == Command::quantTables) {
        for (unsigned i = 0; i < 4; ++i) {
            quant_[tableWords_ * 4 + i] = static_cast<std::uint8_t>(word >> (8 * i));
        }
    } else {
        matrix_[tableWords_ * 2] = static_cast<std::int16_t>(word);
        matrix_[tableWords_ * 2 + 1] = static_cast<std::int16_t>(word >> 16);
    }
    ++tableWords_;
}

// Dequantisation: the DC code scales by the table's first entry alone, an AC
// level by its table entry and the block's scale over 8, rounded. A block with
// scale 0 is taken unquantised and in raster order (each level doubled). A
// block ends when a code fills its last coefficient or runs past it.
void MdecCore::decodeHalfword(std::uint16_t code) {
    const bool chroma = format().colour() && block_ < 2;
    const std::uint8_t* table = &quant_[chroma ? kBlockCoefficients : 0];
    const std::int32_t level = signed10(code);
    if (coefficient_ < 0) {
        if (code == kEndOfBlock) {
            return;
        }
        scale_ = static_cast<std::uint8_t>(code >> 10);
        coefficients_.fill(0);
        coefficients_[0] = clampCoefficient(scale_ == 0 ? level * 2 : level * table[0]);
        coefficient_ = 0;
        return;
    }
    const unsigned k = static_cast<unsigned>(coefficient_) + (code >> 10) + 1;
    if (k > kLastCoefficient) {
        finishBlock();
        return;
    }
    if (scale_ == 0) {
        coefficients_[k] = clampCoefficient(level * 2);
    } else {
        coefficients_[kZigzagToRaster[k]] = clampCoefficient((level * table[k] * scale_ + 4) >> 3);
    }
    coefficient_ = static_cast<std::int8_t>(k);
    if (k == kLastCoefficient) {
        finishBlock();
    }
}

// Cr waits for its Cb; the pair becomes the macroblock's colour terms. A
// luminance or monochrome block goes out when the output has room.
void MdecCore::finishBlock() {
    const bool colour = format().colour();
    const std::uint8_t slot = colour ? kColourBlockOrder[block_] : 0;
    coefficient_ = -1;
    if (++block_ == blocksPerUnit()) {
        block_ = 0;
    }
    if (slot == kBlockCr) {
        inverseTransform(coefficients_, matrix_, cr_);
    } else if (slot == kBlockCb) {
        BlockSamples cb;
        inverseTransform(coefficients_, matrix_, cb);
        chroma_ = chromaTerms(cr_, cb);
    } else {
        inverseTransform(coefficients_, matrix_, finished_);
        finishedQuarter_ = slot;
        blockReady_ = true;
    }
}

// A colour macroblock's luminance blocks follow one another in the output;
// the fourth completes the unit, as does every monochrome block.
void MdecCore::emitBlock() {
    const OutputFormat out = format();
    if (out.colour()) {
        const unsigned at = finishedQuarter_ * out.blockWords();
        outputCount_ =
            static_cast<std::uint16_t>(at + packColourBlock(finished_, chroma_, finishedQuarter_, out, &output_[at]));
        unitComplete_ = finishedQuarter_ == 3;
    } else {
        outputCount_ = static_cast<std::uint16_t>(packMonoBlock(finished_, out, output_.data()));
        unitComplete_ = true;
    }
    blockReady_ = false;
}

// The command retires once its last parameter word has been taken apart; a
// block left unfinished by the last word is dropped, and a colour macroblock
// cut short goes out with the blocks it has.
void MdecCore::retireIfDone() {
    if (remaining_ > 0 || inputCount_ > 0 || halvesLeft_ > 0 || blockReady_) {
        return;
    }
    command_ = Command::none;
    block_ = 0;
    coefficient_ = -1;
    unitComplete_ = unitComplete_ || outputCount_ > 0;
}

unsigned MdecCore::tableCapacity() const {
    switch (command_) {
        case Command::quantTables:
            return 2 * kQuantWordsPerTable;
        case Command::idctMatrix:
            return kIdctWords;
        default:
            return kParameterCountMask;
    }
}

// A loaded state is used as it stands: every index and every sample the
// arithmetic relies on is checked. An upload's words taken, waiting and owed
// together fit its table.
bool MdecCore::valid() const {
    const auto inSampleRange = [](const BlockSamples& samples) {
        return std::all_of(samples.begin(), samples.end(),
                           [](std::int32_t s) { return s >= kSampleMin && s <= kSampleMax; });
    };
    const auto inTermRange = [](const auto& terms) {
        return std::all_of(terms.begin(), terms.end(),
                           [](std::int16_t t) { return t >= -ChromaTerms::kLimit && t <= ChromaTerms::kLimit; });
    };
    return command_ <= Command::skip && format_ <= kFormatMask && inputHead_ < kInputFifoWords &&
           inputCount_ <= kInputFifoWords && remaining_ <= kParameterCountMask &&
           tableWords_ <= 2 * kQuantWordsPerTable &&
           std::uint64_t{tableWords_} + inputCount_ + remaining_ <= tableCapacity() && halvesLeft_ <= 2 &&
           block_ < blocksPerUnit() && coefficient_ >= -1 &&
           coefficient_ <= static_cast<std::int8_t>(kLastCoefficient) && scale_ < 64 && finishedQuarter_ < 4 &&
           outputRead_ <= outputCount_ && outputCount_ <= kMaxOutputWords && inSampleRange(cr_) &&
           inSampleRange(finished_) && inTermRange(chroma_.red) && inTermRange(chroma_.green) &&
           inTermRange(chroma_.blue);
}

}  // namespace kit::mdec
