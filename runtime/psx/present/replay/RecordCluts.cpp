/*
 * Rebuilds palette references for an in-between record. collect indexes a record's palette-indexed
 * primitives by depth and CLUT attribute. index stores that table for the later record and, for an
 * in-between, also the earlier record's table, the fraction and the cycled rows. resolve then
 * gives each primitive the pool offset of a matching palette, appending one read from VRAM when
 * the later record has none. On the first use of each key it lets crossFade swap a cycled palette
 * for a faded copy appended to the pool.
 */
#include "psx/present/replay/RecordCluts.h"

#include <algorithm>
#include <cmath>

#include "keplin/log.h"
#include "kit/gpu/hardware.h"
#include "psx/present/record/FrameRecord.h"
#include "psx/present/replay/CycledRows.h"

namespace psx::present {
namespace {

constinit const keplin::Channel kClutChannel{"clut"};

constexpr std::uint32_t kChannelMask = 0x1F;
constexpr std::uint16_t kMaskBit = 0x8000;

std::uint32_t keyOf(const DrawPrimitive& primitive) {
    // Depth goes in the high half, so one CLUT position read at 4 and at 8 bits gives two keys
    // with different palette sizes.
    return static_cast<std::uint32_t>(primitive.state.textureDepth) << 16 | primitive.clutAttribute;
}

bool indexesPalette(const DrawPrimitive& primitive) {
    const TextureDepth depth = primitive.state.textureDepth;
    return primitive.textured && (depth == TextureDepth::bits4 || depth == TextureDepth::bits8);
}

// Example: attribute 0x1043 gives x = 3 * 16 = 48 halfwords, and clutRow gives (0x1043 >> 6) &
// 0x1FF = 65.
int clutX(std::uint16_t attribute) { return (attribute & 0x3F) * 16; }

int clutRow(std::uint16_t attribute) { return (attribute >> 6) & 0x1FF; }

std::size_t paletteSize(const DrawPrimitive& primitive) {
    return static_cast<std::size_t>(paletteEntries(primitive.state.textureDepth));
}

bool byKey(const RecordCluts::Indexed& a, const RecordCluts::Indexed& b) { return a.key < b.key; }

}  // namespace

std::uint16_t fadedColour(std::uint16_t earlier, std::uint16_t later, float t) {
    // Either end being black keeps the later colour. Otherwise, with earlier 0x001F, later 0x0001
    // and t 0.5, red becomes 31 + (1 - 31) * 0.5 = 16, giving 0x0010. The mask bit always comes
    // from later.
    if (earlier == 0 || later == 0) {
        return later;
    }
    std::uint32_t faded = later & kMaskBit;
    for (int shift : {0, 5, 10}) {
        const double e = (earlier >> shift) & kChannelMask;
        const double l = (later >> shift) & kChannelMask;
        faded |= static_cast<std::uint32_t>(std::nearbyint(e + (l - e) * static_cast<double>(t))) << shift;
    }
    // A fade that lands on all zero bits would read as transparent, so the later colour is kept
    // instead.
    return faded == 0 ? later : static_cast<std::uint16_t>(faded);
}

void RecordCluts::collect(const FrameRecord& record, std::vector<Indexed>& items) {
    items.clear();
    for (const RecordEntry& entry : record.entries) {
        const auto* primitive = std::get_if<DrawPrimitive>(&entry);
        if (primitive != nullptr && indexesPalette(*primitive) && primitive->clut != DrawPrimitive::kNoClut) {
            items.push_back({keyOf(*primitive), primitive->clut, false});
        }
    }
    // Ties are sorted by offset, so unique keeps the lowest pool offset for each key.
    std::ranges::sort(
        items, [](const Indexed& a, const Indexed& b) { return a.key != b.key ? a.key < b.key : a.offset < b.offset; });
    const auto duplicates = std::ranges::unique(items, {}, &Indexed::key);
    items.erase(duplicates.begin(), duplicates.end());
}

RecordCluts::Indexed* RecordCluts::find(std::span<Indexed> items, std::uint32_t key) {
    // This needs items sorted by key, which collect and the inserts in resolve both keep.
    const auto found = std::ranges::lower_bound(items, key, {}, &Indexed::key);
    return found != items.end() && found->key == key ? &*found : nullptr;
}

void RecordCluts::index(const FrameRecord& record) {
    collect(record, items_);
    // Clearing the earlier table and pointers turns crossFade off for plain records.
    earlierItems_.clear();
    earlier_ = nullptr;
    rows_ = nullptr;
    t_ = 1.0f;
}

void RecordCluts::index(const FrameRecord& record, Between between) {
    collect(record, items_);
    collect(between.earlier, earlierItems_);
    earlier_ = &between.earlier;
    rows_ = between.rows;
    t_ = between.t;
}

bool RecordCluts::resolve(FrameRecord& out, DrawPrimitive& primitive, std::span<const std::uint16_t> vram) {
    if (!indexesPalette(primitive)) {
        return true;
    }
    const std::uint32_t key = keyOf(primitive);
    Indexed* entry = find(items_, key);
    if (entry == nullptr) {
        const std::uint32_t offset = readFromVram(out, primitive, vram);
        if (offset == DrawPrimitive::kNoClut) {
            return false;
        }
        const Indexed read{key, offset, true};
        // The new entry is inserted at its sorted place so later finds see it. It is marked
        // resolved, so a palette read from VRAM is never cross-faded.
        entry = &*items_.insert(std::ranges::upper_bound(items_, read, byKey), read);
    }
    // Only the first primitive with a key cross-fades. Later primitives with that key reuse the
    // offset it left, faded or not.
    if (!entry->resolved) {
        entry->resolved = true;
        if (!crossFade(out, primitive, *entry)) {
            return false;
        }
    }
    primitive.clut = entry->offset;
    return true;
}

// The palette along its VRAM row, x wrapping at the row's end.
std::uint32_t RecordCluts::readFromVram(FrameRecord& out, const DrawPrimitive& primitive,
                                        std::span<const std::uint16_t> vram) {
    const int x = clutX(primitive.clutAttribute);
    const std::size_t row = static_cast<std::size_t>(clutRow(primitive.clutAttribute)) * kit::gpu::kVramWidth;
    palette_.resize(paletteSize(primitive));
    for (std::size_t i = 0; i < palette_.size(); ++i) {
        // Example: a 256-entry palette starting 16 halfwords before the row's end takes its last
        // 240 entries from the start of the same row.
        palette_[i] = vram[row + (x + i) % kit::gpu::kVramWidth];
    }
    return out.appendClut(palette_);
}

// False only when the faded palette does not fit in the pool.
bool RecordCluts::crossFade(FrameRecord& out, const DrawPrimitive& primitive, Indexed& entry) {
    if (earlier_ == nullptr || rows_ == nullptr) {
        return true;
    }
    const Indexed* before = find(earlierItems_, entry.key);
    if (before == nullptr) {
        return true;
    }
    const std::size_t size = paletteSize(primitive);
    // If either offset falls outside its pool, the palette is left as it is rather than read past
    // the pool.
    if (before->offset + size > earlier_->cluts.size() || entry.offset + size > out.cluts.size()) {
        return true;
    }
    const std::span<const std::uint16_t> from(earlier_->cluts.data() + before->offset, size);
    const std::span<const std::uint16_t> to(out.cluts.data() + entry.offset, size);
    const int x = clutX(primitive.clutAttribute);
    const int row = clutRow(primitive.clutAttribute);
    // The later palette is kept when the two palettes are identical, or when the cycled rows do
    // not report this row stepping between them.
    if (std::ranges::equal(from, to) || !rows_->steps(x, row, from, to)) {
        return true;
    }
    palette_.resize(size);
    for (std::size_t i = 0; i < size; ++i) {
        palette_[i] = fadedColour(from[i], to[i], t_);
    }
    // The faded copy is appended rather than written over the later palette, and the entry is
    // repointed at it.
    const std::uint32_t offset = out.appendClut(palette_);
    if (offset == DrawPrimitive::kNoClut) {
        return false;
    }
    entry.offset = offset;
    keplin::debug(kClutChannel, "in-between at t={:.2f} cross-fades the cycled CLUT row ({}, {})", t_, x, row);
    return true;
}

}  // namespace psx::present
