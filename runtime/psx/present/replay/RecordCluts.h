#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "psx/present/record/RecordEntry.h"

namespace psx::present {

class CycledRows;
struct FrameRecord;

// Gives the textured primitives of an in-between record their palettes: the
// one the sealed record captured for the same CLUT position and depth, else
// one read from VRAM; a cycled palette that changed since the earlier record
// is cross-faded between the two frames' colours.
class RecordCluts {
public:
    struct Indexed {
        std::uint32_t key = 0;  // texture depth << 16 | CLUT attribute
        std::uint32_t offset = 0;
        bool resolved = false;
    };

    struct Between {
        const FrameRecord& earlier;
        float t = 1.0f;
        const CycledRows* rows = nullptr;
    };

    // Each CLUT position and depth of the record with its lowest pool offset, sorted by key.
    static void collect(const FrameRecord& record, std::vector<Indexed>& items);
    static Indexed* find(std::span<Indexed> items, std::uint32_t key);

    void index(const FrameRecord& record);
    void index(const FrameRecord& record, Between between);
    // False when `out`'s CLUT pool is full.
    bool resolve(FrameRecord& out, DrawPrimitive& primitive, std::span<const std::uint16_t> vram);

private:
    std::uint32_t readFromVram(FrameRecord& out, const DrawPrimitive& primitive, std::span<const std::uint16_t> vram);
    bool crossFade(FrameRecord& out, const DrawPrimitive& primitive, Indexed& entry);

    std::vector<Indexed> items_;
    std::vector<Indexed> earlierItems_;
    const FrameRecord* earlier_ = nullptr;
    const CycledRows* rows_ = nullptr;
    float t_ = 1.0f;
    std::vector<std::uint16_t> palette_;
};

// One colour a fraction t of the way from `earlier` to `later`, each 5-bit
// channel rounded to even; black at either end (transparent) stays `later`.
std::uint16_t fadedColour(std::uint16_t earlier, std::uint16_t later, float t);

}  // namespace psx::present
