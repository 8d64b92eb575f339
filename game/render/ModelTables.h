#pragma once

#include <cstdint>
#include <optional>

#include "game/render/MappedReads.h"
#include "game/runtime/guest_addresses.h"

// The game's model tables, which the motion rules read: one per model
// number, holding the index range of the model's posed parts and its clips.
namespace vlm {

inline constexpr std::uint32_t kFirstPartOffset = 4;  // halfword
inline constexpr std::uint32_t kEndPartOffset = 6;    // halfword, exclusive

// The model's table; none when the model has none or its pointer is not in RAM.
inline std::optional<std::uint32_t> modelTable(Core& core, std::uint32_t model) {
    const std::optional<std::uint32_t> table = mappedWord(core, guest::kModelTables + 4 * model);
    return table && *table != 0 ? table : std::nullopt;
}

}  // namespace vlm
