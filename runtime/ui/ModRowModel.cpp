/*
 * Maps setting row names to Mods fields through kToggleRows, where each entry pairs a name with a
 * pointer to an int field, its value texts, a fallback index and the capability it needs. knows,
 * available, value_text and toggle all find the entry with rowNamed, after handling "fullscreen"
 * first, which reads or flips the config knob instead of a Mods field. toggle advances a field by
 * one modulo its number of texts and saves Mods at once.
 */
#include "ui/ModRowModel.h"

#include <algorithm>
#include <array>
#include <span>

#include "psx/config/config.h"
#include "psx/game/Mods.h"

namespace psx::ui {

namespace {

constexpr const char* kFullscreen = "fullscreen";

constexpr std::array<const char*, 4> kAspect{"Vanilla", "16:9", "21:9", "Auto"};
constexpr std::array<const char*, 2> kWidescreen{"Extend", "Crop"};
constexpr std::array<const char*, 5> kIres{"Auto", "Vanilla", "X2", "X3", "X4"};
constexpr std::array<const char*, 2> kOnOff{"Off", "On"};

enum class Capability : std::uint8_t {
    none,
    widescreen,
    interpolation,
    depth,
};

struct ToggleRow {
    std::string_view name;
    std::int32_t Mods::*field;
    std::span<const char* const> values;
    // The index shown when the stored value lies outside values.
    std::int32_t fallback;
    Capability needs;
};

const std::array<ToggleRow, 5> kToggleRows{{
    {"aspect", &Mods::aspect, kAspect, 0, Capability::none},
    {"widescreen", &Mods::widescreen, kWidescreen, 0, Capability::widescreen},
    {"ires", &Mods::ires, kIres, 1, Capability::none},
    {"fps60", &Mods::fps60, kOnOff, 0, Capability::interpolation},
    {"depth", &Mods::depth, kOnOff, 1, Capability::depth},
}};

const ToggleRow* rowNamed(std::string_view name) {
    const auto found = std::ranges::find(kToggleRows, name, &ToggleRow::name);
    return found != kToggleRows.end() ? &*found : nullptr;
}

// Capability::none counts as capable.
bool capable(const Mods& mods, Capability needs) {
    switch (needs) {
        case Capability::widescreen:
            return mods.cropOffered;
        case Capability::interpolation:
            return mods.interpolates;
        case Capability::depth:
            return mods.depthOffered;
        case Capability::none:
            break;
    }
    return true;
}

}  // namespace

bool ModRowModel::knows(std::string_view name) { return name == kFullscreen || rowNamed(name) != nullptr; }

bool ModRowModel::available(const Mods& mods, std::string_view name) {
    const ToggleRow* row = rowNamed(name);
    return row == nullptr || capable(mods, row->needs);
}

bool ModRowModel::value_text(const Mods& mods, std::string_view name, std::string& out) {
    if (name == kFullscreen) {
        out = kOnOff[psx::config::fullscreen() ? 1 : 0];
        return true;
    }
    const ToggleRow* row = rowNamed(name);
    if (row == nullptr) {
        return false;
    }
    std::int32_t index = mods.*row->field;
    // An out-of-range stored value shows the fallback text: ires 7 shows kIres[1], Vanilla.
    if (index < 0 || index >= static_cast<std::int32_t>(row->values.size())) {
        index = row->fallback;
    }
    // The widescreen row overrides the lookup: Crop only when the field is 1 and crop is offered,
    // Extend otherwise.
    if (row->needs == Capability::widescreen) {
        index = mods.widescreen == 1 && capable(mods, row->needs) ? 1 : 0;
    }
    out = row->values[static_cast<std::size_t>(index)];
    return true;
}

void ModRowModel::toggle(Mods& mods, std::string_view name) {
    if (name == kFullscreen) {
        psx::config::setFullscreen(!psx::config::fullscreen());
        return;
    }
    const ToggleRow* row = rowNamed(name);
    if (row == nullptr || !capable(mods, row->needs)) {
        return;
    }
    const auto count = static_cast<std::int32_t>(row->values.size());
    // With the 5 ires texts, 4 wraps to 0, Auto.
    mods.*row->field = (mods.*row->field + 1) % count;
    mods.save();
}

// Plus one for fullscreen, which lives outside kToggleRows, giving 6.
int ModRowModel::toggle_count() { return static_cast<int>(kToggleRows.size()) + 1; }

}  // namespace psx::ui
