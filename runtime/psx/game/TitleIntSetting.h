#pragma once

#include <cstdint>

#include "keplin/cvar.h"

namespace psx::game {

// A title's integer setting: a saved runtime variable kept on the grid
// minimum + k * step within [minimum, maximum]. The title runtime adds the
// members its menu rows show.
struct TitleIntSetting {
    keplin::cvar::Var<long>* var = nullptr;
    std::int64_t min = 0;
    std::int64_t max = 0;
    std::int64_t step = 1;
};

}  // namespace psx::game
