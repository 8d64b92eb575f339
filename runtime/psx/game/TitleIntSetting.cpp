/*
 * Shows a setting's value as the menu does: snapped to the grid, as the label at its step index if
 * one exists, else number and unit.
 */
#include "psx/game/TitleIntSetting.h"

#include <algorithm>

#include <fmt/format.h>

#include "psx/game/Mods.h"

namespace psx::game {

std::string TitleIntSetting::text() const {
    const std::int64_t snapped = Mods::snapToGrid(var->value(), min, max, step);
    // A step below 1 divides by 1; with min 0 and step 10, 12 snaps to 10, giving k 1.
    const std::int64_t k = (snapped - min) / std::max<std::int64_t>(step, 1);
    if (k < std::int64_t(labels.size())) {
        return labels[std::size_t(k)];
    }
    return fmt::format("{}{}", snapped, unit);
}

}  // namespace psx::game
