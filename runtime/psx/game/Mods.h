#pragma once

#include <cstdint>
#include <span>

#include "psx/game/TitleIntSetting.h"

// The player's presentation choices for one machine. The values live in
// saved runtime variables (settings file, environment, debug console); the
// members are the plain copy that per-frame code reads.
class Mods {
public:
    static constexpr std::int32_t kMaxIres = 4;

    // The title's own integer settings, given before init.
    void declareTitleSettings(std::span<const psx::game::TitleIntSetting> settings);
    // Once per machine: loads the settings file, snaps the title's settings
    // onto their grids and copies the variables into the members.
    void init(bool interpolates);
    void reload();
    // Writes every member that differs from its variable into the settings
    // layer, then the settings file; false when the file was not written.
    bool save() const;

    // What the title can offer, set when its session boots.
    void offerNativeDepth(bool offered) { depthOffered = offered; }
    void offerCrop(bool offered) { cropOffered = offered; }

    // The grid point a settings-file value is moved to (halves round up).
    static std::int64_t snapToGrid(std::int64_t value, std::int64_t min, std::int64_t max, std::int64_t step);

    std::int32_t aspect = 0;  // 0 to 3; 3 lets the presentation choose
    std::int32_t widescreen = 0;
    std::int32_t ires = 1;  // internal resolution, 0 to kMaxIres
    std::int32_t fps60 = 0;
    std::int32_t depth = 1;
    float pickerSelectedShare = 0.6f;
    float pickerSlant = 0.1f;
    float pickerWidthResponse = 0.25f;

    bool interpolates = false;
    bool depthOffered = false;
    bool cropOffered = false;

private:
    std::span<const psx::game::TitleIntSetting> titleSettings_;
    bool initialised_ = false;
};
