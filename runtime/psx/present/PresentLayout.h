#pragma once

#include <array>
#include <cstdint>

namespace psx::present {

// The display fade's mode, the first of its four words; the words go to the
// present shader as they stand.
enum class FadeMode : std::int32_t {
    none = 0,
    add = 1,
    subtract = 2,
};

// What the present layout is asked to fit: a displayed source (VRAM at scale
// 1, or the record picture at scale S) into a present image.
struct PresentInputs {
    std::int32_t targetWidth = 0;
    std::int32_t targetHeight = 0;
    std::int32_t sourceX = 0;  // native pixels
    std::int32_t sourceY = 0;
    std::int32_t sourceWidth = 0;  // native pixels; the wide width for a wide picture
    std::int32_t sourceHeight = 0;
    std::int32_t nativeWidth = 0;
    std::int32_t scale = 0;  // 0 or 1: VRAM at scale 1
    // A FadeMode, then red, green, blue in 0..255.
    std::array<std::int32_t, 4> fade{};
    bool display24Bit = false;
    // Positive and below the source width: only this many columns are taken.
    std::int32_t cropWidth = 0;
    // A pane fills and crops; the window letterboxes.
    bool pane = false;
    // The field's displayed rows; fewer than 1 means every row from 0.
    std::int32_t scanoutRows = 0;
    std::int32_t firstRow = 0;
    // The shown columns relative to the source; a count below 1 means all.
    std::int32_t columnsOffset = 0;
    std::int32_t columnsCount = 0;
    // Either below 1: the default aspect.
    std::int32_t aspectWidth = 0;
    std::int32_t aspectHeight = 0;
};

// The fitted layout. `disp`, `fade`, `fmt` and `cols` are, in this order and
// unchanged, the present shader's uniform block.
struct PresentPlan {
    bool valid = false;  // false, all else 0, when the target has no area
    std::int32_t targetWidth = 0;
    std::int32_t targetHeight = 0;
    std::int32_t viewportX = 0;
    std::int32_t viewportY = 0;
    std::int32_t viewportWidth = 0;
    std::int32_t viewportHeight = 0;
    // Source x (bytes for a 24-bit display), y, width, height in picture pixels.
    std::array<std::int32_t, 4> disp{};
    std::array<std::int32_t, 4> fade{};
    // 24-bit flag, first picture row, end row, 0.
    std::array<std::int32_t, 4> fmt{};
    // First picture column, end column, 0, 0.
    std::array<std::int32_t, 4> cols{};
    std::int32_t scale = 0;  // 0 for scale-1 sources

    friend bool operator==(const PresentPlan&, const PresentPlan&) = default;
};

// Where a displayed source lands in the present image: letterboxed to the
// display's aspect in the window, filling and cropping in a pane.
PresentPlan planPresent(const PresentInputs& inputs);

}  // namespace psx::present
