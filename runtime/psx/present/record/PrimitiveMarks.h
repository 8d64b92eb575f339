#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>

#include "psx/present/record/RecordEntry.h"

namespace psx::present {

// Write access to the marks the presenter sets on a sealed record's draw
// primitives, their UI layer and outline font, and to nothing else of
// them: no digest reads these marks, so a record marked this way keeps its
// digest current.
class PrimitiveMarks {
public:
    struct Marks {
        bool uiLayer = false;
        std::optional<std::uint8_t> outlineFont;
    };

    // Over entries that keep no digest.
    template <class Entries>
        requires std::convertible_to<Entries&, std::span<RecordEntry>>
    PrimitiveMarks(Entries& entries) : entries_(entries) {}

    bool empty() const { return entries_.empty(); }

    // Calls `mark(primitive, marks)` for each draw primitive in order, with
    // the primitive read-only and its marks to change.
    template <class Mark>
    void forEach(Mark&& mark) const {
        for (RecordEntry& entry : entries_) {
            if (auto* primitive = std::get_if<DrawPrimitive>(&entry)) {
                Marks marks{primitive->uiLayer, primitive->outlineFont};
                mark(static_cast<const DrawPrimitive&>(*primitive), marks);
                primitive->uiLayer = marks.uiLayer;
                primitive->outlineFont = marks.outlineFont;
            }
        }
    }

private:
    friend struct FrameRecord;
    struct Sealed {};
    PrimitiveMarks(Sealed, std::span<RecordEntry> entries) : entries_(entries) {}

    std::span<RecordEntry> entries_;
};

}  // namespace psx::present
