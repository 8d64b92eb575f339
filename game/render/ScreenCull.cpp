/*
 * Guest-exact screen rejection on the words of CullRegisters. outside subtracts the low bound from
 * the first value. If that difference is negative, every value must also lie below the low bound;
 * otherwise every value must lie at or above the high bound. The tests stop at the first value
 * that settles the answer, leaving the last differences in the named registers as the guest code
 * does.
 */
#include "game/render/ScreenCull.h"

namespace vlm {
namespace {

bool negative(std::uint32_t value) { return static_cast<std::int32_t>(value) < 0; }

// The low test keeps its later differences in `lowScratch`, the high test in
// `highScratch`.
bool outside(CullRegisters& c, std::span<const std::uint32_t> values, unsigned shift, unsigned lowScratch,
             unsigned highScratch) {
    auto& w = c.words;
    // The subtraction is unsigned and is read as signed afterwards. With shift 16 a column word's
    // x half moves to the top, so x = 5 in 0x00200005 becomes 0x00050000.
    w[CullRegisters::kFirst] = (values[0] << shift) - w[CullRegisters::kLow];
    if (negative(w[CullRegisters::kFirst])) {
        for (std::size_t i = 1; i < values.size(); ++i) {
            w[lowScratch] = (values[i] << shift) - w[CullRegisters::kLow];
            if (!negative(w[lowScratch])) {
                return false;
            }
        }
        return true;
    }
    for (const std::uint32_t value : values) {
        w[highScratch] = (value << shift) - w[CullRegisters::kHigh];
        if (negative(w[highScratch])) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool rowsOutside(CullRegisters& registers, std::span<const std::uint32_t> values) {
    // The row test writes its low-side differences into the kHigh word and its high-side
    // differences into kLow, overwriting the bounds themselves. The value the drawers carry on as
    // v1 therefore depends on which branch ran.
    return outside(registers, values, 0, CullRegisters::kHigh, CullRegisters::kLow);
}

bool columnsOutside(CullRegisters& registers, std::span<const std::uint32_t> values) {
    // The column test uses the kRunning word as scratch for both sides, so both bounds survive it.
    return outside(registers, values, 16, CullRegisters::kRunning, CullRegisters::kRunning);
}

}  // namespace vlm
