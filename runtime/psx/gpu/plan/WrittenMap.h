#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "kit/gpu/hardware.h"
#include "psx/gpu/RecordRect.h"

namespace psx::gpu {

// One bit per native VRAM pixel (1,024 x 512), with the rows touched since
// the last clear and the bounding box of what was marked, so clearing and
// asking stay cheap when little was marked.
class WrittenMap {
public:
    static constexpr int kColumns = kit::gpu::kVramWidth;
    static constexpr int kRows = kit::gpu::kVramHeight;
    static constexpr int kWordsPerRow = kColumns / 64;

    WrittenMap();
    WrittenMap(const WrittenMap&) = delete;
    WrittenMap& operator=(const WrittenMap&) = delete;

    // Rectangles are cut to the map first: a UI-plane rectangle can start
    // left of 0 and a canvas with wide margins can pass column 1,023.
    void mark(RecordRect rect);
    bool any(RecordRect rect) const;
    // Grows the box by rect without marking its pixels (what a batch drew
    // beyond the native pixels it owns, at a higher scale).
    void include(RecordRect rect);
    void clear();

    bool empty() const { return empty_; }
    const RecordRect& box() const { return box_; }

private:
    std::unique_ptr<std::array<std::uint64_t, kRows * kWordsPerRow>> bits_;
    std::array<std::uint64_t, kRows / 64> dirtyRows_{};
    RecordRect box_{};
    bool empty_ = true;
};

}  // namespace psx::gpu
