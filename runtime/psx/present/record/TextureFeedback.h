#pragma once

#include <cstdint>

#include "psx/gpu/RecordRect.h"
#include "psx/gpu/VramBitmap.h"
#include "psx/platform/BlobReader.h"
#include "psx/platform/BlobWriter.h"
#include "psx/present/record/RecordEntry.h"

namespace psx::gpu {

// A half-open run of VRAM columns [begin, end); end may pass 1,024, and
// the part past it wraps to column 0.
struct ColumnRun {
    std::int32_t begin = 0;
    std::int32_t end = 0;
};

// Which VRAM pixels were drawn since the texture page in use was entered,
// so that a textured primitive sampling what the same frame drew can be
// recorded as the kit's own result: the record renderer draws at another
// resolution and could not reproduce it.
class TextureFeedback {
public:
    void invalidate() { map_.clear(); }
    // Everything counts as drawn until the texture page changes.
    void invalidateAll() { map_.setAll(); }
    // Follows the texture page in use; a change forgets what was drawn.
    void texturePage(const present::RecordDrawState& state, bool textureDisabled);
    void written(RecordRect rect);
    // Marks the primitive's draw bounds drawn; true when it is textured and
    // samples drawn pixels (its own draw bounds included). The caller works
    // the bounds out once: it needs them again when the primitive samples.
    bool drawn(const present::DrawPrimitive& primitive, const RecordRect& bounds);
    bool overlapsSampled(const present::DrawPrimitive& primitive) const;
    bool testWrapped(std::int32_t row, ColumnRun run) const;
    // Rows [top, bottom) of VRAM at once.
    bool testWrapped(std::int32_t top, std::int32_t bottom, ColumnRun run) const;

    void save(psx::platform::BlobWriter& writer) const;
    bool load(psx::platform::BlobReader& reader);

private:
    VramBitmap map_;
    std::int32_t pageX_ = 0;
    std::int32_t pageY_ = 0;
    bool paletted_ = false;
    bool textureDisabled_ = false;
};

}  // namespace psx::gpu
