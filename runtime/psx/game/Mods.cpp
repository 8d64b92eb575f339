/*
 * Binds the machine's presentation options to registered config variables that carry ranges and
 * environment overrides. init runs once: it loads the settings file, snaps each declared title
 * integer setting onto its grid, copies the variables into the Mods members through reload, and
 * logs the 60fps outcome. reload turns variables into members, and save writes back only the
 * members that differ before saving the file. declareTitleSettings has to come before init, as
 * wireRuntimeMembers orders it, because init walks that span.
 */
#include "psx/game/Mods.h"

#include "keplin/log.h"
#include "psx/config/Registration.h"
#include "psx/config/config.h"

namespace {

constinit const keplin::Channel kFps60{"fps60"};

using keplin::cvar::Layer;
using keplin::cvar::Options;
using keplin::cvar::OutOfRange;
using keplin::cvar::Range;
using keplin::cvar::Var;

// The highest aspect choice; both the variable's range and reload accept 0 through 3.
constexpr long kLastAspect = 3;

// A value outside a choice's range is mapped as reload maps it, so the
// warning names the value in force and the next save corrects the file.
Var<long> cv_aspect("aspect", 0,
                    Options{.run_only = false,
                            .env = "ORVANTA_ASPECT",
                            .range = Range{0, kLastAspect, OutOfRange::lowest}});
Var<long> cv_widescreen("widescreen", 0,
                        Options{
                            .run_only = false, .env = "ORVANTA_WIDESCREEN", .range = Range{0, 1, OutOfRange::lowest}});
// An out-of-range ires is clamped to the nearer end, whereas aspect and widescreen fall back to
// the lowest value.
Var<long> cv_ires("ires", 1,
                  Options{.run_only = false,
                          .env = "ORVANTA_IRES",
                          .range = Range{0, Mods::kMaxIres, OutOfRange::clamped}});
Var<bool> cv_fps60("fps60", false, Options{.run_only = false, .env = "ORVANTA_FPS60"});
Var<bool> cv_depth("depth", true, Options{.run_only = false, .env = "ORVANTA_DEPTH"});
Var<double> cv_picker_selected_share("picker_selected_share", 0.6,
                                     Options{.run_only = false, .env = "ORVANTA_PICKER_SELECTED_SHARE"});
Var<double> cv_picker_slant("picker_slant", 0.1, Options{.run_only = false, .env = "ORVANTA_PICKER_SLANT"});
Var<double> cv_picker_width_response("picker_width_response", 0.25,
                                     Options{.run_only = false, .env = "ORVANTA_PICKER_WIDTH_RESPONSE"});

// Registers all eight variables declared above.
const psx::config::Registration kRegistration{
    cv_aspect,       cv_widescreen,
    cv_ires,         cv_fps60,
    cv_depth,        cv_picker_selected_share,
    cv_picker_slant, cv_picker_width_response,
};

void storeIfChanged(Var<long>& var, std::int32_t member) {
    // Writes only on a difference, so an unchanged member adds no settings-layer entry over an
    // environment or default value.
    if (var.value() != member) {
        var.set(member, Layer::settings);
    }
}

void storeIfChanged(Var<bool>& var, std::int32_t member) {
    if (var.value() != (member != 0)) {
        var.set(member != 0, Layer::settings);
    }
}

void storeIfChanged(Var<double>& var, float member) {
    // A NaN never compares equal, so it always counts as changed.
    if (!(static_cast<float>(var.value()) == member)) {
        var.set(member, Layer::settings);
    }
}

}  // namespace

void Mods::declareTitleSettings(std::span<const psx::game::TitleIntSetting> settings) { titleSettings_ = settings; }

// Rounds to the nearest step from min, with halves rounding up, and never goes past top, the
// highest grid point not above max. For min 0, max 10, step 4, top is 8; value 5 gives distance 7
// and nearest 4; value 6 gives 8; value 10 or more gives 8.
std::int64_t Mods::snapToGrid(std::int64_t value, std::int64_t min, std::int64_t max, std::int64_t step) {
    // A non-positive step, an empty range, or a value at or below min all yield min.
    if (step <= 0 || value <= min || max <= min) {
        return min;
    }
    const std::int64_t top = min + (max - min) - ((max - min) % step);
    if (value >= max) {
        return top;
    }
    const std::int64_t distance = value - min + step / 2;
    const std::int64_t nearest = min + (distance - distance % step);
    // Rounding up can pass max; for min 0, max 10, step 6, value 9 gives distance 12 and nearest
    // 12, so top 6 is returned.
    return nearest > max ? top : nearest;
}

void Mods::init(bool titleInterpolates) {
    // Repeat calls do nothing, so the settings file is loaded once per Mods.
    if (initialised_) {
        return;
    }
    initialised_ = true;
    interpolates = titleInterpolates;
    psx::config::load_settings();
    for (const psx::game::TitleIntSetting& setting : titleSettings_) {
        Var<long>& var = *setting.var;
        // Only a value held in the settings layer is snapped and written back; environment or
        // default values are left as they are.
        if (var.has(Layer::settings)) {
            var.set(snapToGrid(var.value(Layer::settings), setting.min, setting.max, setting.step), Layer::settings);
        }
    }
    // Runs after snapping, so the members see the snapped values.
    reload();

    // Names the environment variable when the env layer holds fps60; otherwise "settings", which
    // also covers the default.
    const char* source = cv_fps60.has(Layer::env) ? "ORVANTA_FPS60" : "settings";
    if (!interpolates && cv_fps60.value()) {
        keplin::warn(kFps60, "interpolated 60fps refused: this title declares no temporal interpolation (source: {})",
                     source);
    }
    if (fps60 != 0) {
        keplin::info(kFps60, "per-object interpolated 60fps on (source: {})", source);
    }
}

void Mods::reload() {
    const long aspectValue = cv_aspect.value();
    // Out-of-range values are rechecked here, and any value outside 0..3 becomes 0.
    aspect = aspectValue >= 0 && aspectValue <= kLastAspect ? static_cast<std::int32_t>(aspectValue) : 0;
    // Any value other than 1 turns widescreen off.
    widescreen = cv_widescreen.value() == 1 ? 1 : 0;
    const long iresValue = cv_ires.value();
    ires = iresValue < 0 ? 0 : iresValue > kMaxIres ? kMaxIres : static_cast<std::int32_t>(iresValue);
    pickerSelectedShare = static_cast<float>(cv_picker_selected_share.value());
    pickerSlant = static_cast<float>(cv_picker_slant.value());
    pickerWidthResponse = static_cast<float>(cv_picker_width_response.value());
    // fps60 is on only when the title interpolates; a request on any other title yields 0.
    fps60 = interpolates && cv_fps60.value() ? 1 : 0;
    depth = cv_depth.value() ? 1 : 0;
}

bool Mods::save() const {
    storeIfChanged(cv_aspect, aspect);
    storeIfChanged(cv_widescreen, widescreen);
    storeIfChanged(cv_ires, ires);
    storeIfChanged(cv_depth, depth);
    storeIfChanged(cv_picker_selected_share, pickerSelectedShare);
    storeIfChanged(cv_picker_slant, pickerSlant);
    storeIfChanged(cv_picker_width_response, pickerWidthResponse);
    // For a non-interpolating title the member is forced to 0, so writing it back would overwrite
    // the stored request; it is skipped instead.
    if (interpolates) {
        storeIfChanged(cv_fps60, fps60);
    }
    // The result is whatever save_settings reports, after the changed values have been put into
    // the settings layer.
    return psx::config::save_settings();
}
