#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "kit/gpu/hardware.h"
#include "psx/gpu/RecordRect.h"
#include "psx/platform/BlobReader.h"
#include "psx/platform/BlobWriter.h"

namespace psx::gpu {

// One bit per VRAM pixel. A busy frame clears it on every change of
// texture page, a thousand times a field, with a few primitives marked in
// between: the marks since the last clear are kept as a short list of
// rectangles, and painted into the bits (one per pixel, with a bit per row
// that may hold set bits) only when there are more of them. Either way the
// answers are those of the bits.
class VramBitmap {
public:
    static constexpr std::int32_t kWidth = kit::gpu::kVramWidth;
    static constexpr std::int32_t kHeight = kit::gpu::kVramHeight;
    static constexpr std::size_t kWordsPerRow = kWidth / 64;

    VramBitmap() : bits_(kWordsPerRow * kHeight, 0) {}

    void clear();
    void setAll();
    // Marks columns [x0, x1) of rows [y0, y1); the caller clamps to VRAM.
    void mark(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1);
    // Whether any of columns [begin, end) of the row is set; 0 <= begin <= end <= 1024.
    bool any(std::int32_t row, std::int32_t begin, std::int32_t end) const;
    // Whether any pixel of columns [x0, x1) and rows [y0, y1) is set, as any()
    // over those rows answers; 0 <= x0, x1 <= 1024, 0 <= y0, y1 <= 512.
    bool anyIn(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) const;
    // Whether any of rows [y0, y1) may hold set bits; 0 <= y0 <= y1 <= 512.
    bool anyRowMarked(std::int32_t y0, std::int32_t y1) const;

    // The bits and row marks, however the marks are kept.
    void save(psx::platform::BlobWriter& writer) const;
    bool load(psx::platform::BlobReader& reader);

private:
    using RowMarks = std::array<std::uint64_t, kHeight / 64>;

    // Marks a titled frame makes between two page changes, about a model's
    // worth of primitives.
    static constexpr std::size_t kListedRects = 16;

    bool rowMarked(std::int32_t row) const {
        return (dirtyRows_[static_cast<std::size_t>(row) / 64] >> (row % 64) & 1) != 0;
    }
    // Moves the listed rectangles into the bits; later marks go there too.
    void paintListed();

    std::vector<std::uint64_t> bits_;
    RowMarks dirtyRows_{};
    std::array<RecordRect, kListedRects> listed_{};
    std::size_t listedCount_ = 0;
    // What the listed rectangles cover, so a test far from all of them
    // reads none.
    RecordRect listedBounds_{};
    // The marks live in the bits (none listed), after too many marks, a
    // setAll or a load.
    bool painted_ = false;
};

}  // namespace psx::gpu
