#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "kit/gpu/hardware.h"
#include "psx/platform/BlobReader.h"
#include "psx/platform/BlobWriter.h"

namespace psx::gpu {

// One bit per VRAM pixel, with a bit per row that may hold set bits, so a
// clear touches only the rows marked since the last one.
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
    // Whether any of rows [y0, y1) may hold set bits; 0 <= y0 <= y1 <= 512.
    bool anyRowMarked(std::int32_t y0, std::int32_t y1) const;

    void save(psx::platform::BlobWriter& writer) const;
    bool load(psx::platform::BlobReader& reader);

private:
    bool rowMarked(std::int32_t row) const {
        return (dirtyRows_[static_cast<std::size_t>(row) / 64] >> (row % 64) & 1) != 0;
    }

    std::vector<std::uint64_t> bits_;
    std::array<std::uint64_t, kHeight / 64> dirtyRows_{};
};

}  // namespace psx::gpu
