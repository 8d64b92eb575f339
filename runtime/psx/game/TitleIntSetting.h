#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "keplin/cvar.h"

namespace psx::game {

// A title's integer setting: a saved runtime variable kept on the grid
// minimum + k * step within [minimum, maximum].
struct TitleIntSetting {
    const char* key = nullptr;    // its name: the overlay finds the setting by it
    const char* label = nullptr;  // the menu row's caption; the key when null
    const char* unit = "";        // appended to a number
    keplin::cvar::Var<long>* var = nullptr;
    std::int64_t min = 0;
    std::int64_t max = 0;
    std::int64_t step = 1;
    std::span<const char* const> labels{};  // one per step from min; past them the number shows

    // The effective value snapped to the grid, as its label or its number and unit.
    std::string text() const;
};

}  // namespace psx::game
