/*
 * Supplies the debug menu's game-specific hooks. A level warp offers levels 0 to 14, each arriving
 * by arming the frame driver's dev warp, and is refused unless that driver allows a warp. Names of
 * non-boot executables on the disc are mapped to an image stem and a flat scratch path; boot names
 * go to the base menu.
 */
#include "game/debug/DebugMenu.h"

#include <string>
#include <vector>

#include "game/frame/FrameDriver.h"
#include "psx/game/Game.h"

namespace vlm {
namespace {

constexpr std::uint32_t kWarpLevels = 15;

FrameDriver* titleDriver(Core& core) {
    // Null when there is no game or its frame driver is not a FrameDriver. Callers either check
    // for null or rely on an earlier check.
    return core.game == nullptr ? nullptr : dynamic_cast<FrameDriver*>(core.game->frameDriver.get());
}

std::vector<psx::game::WarpPlace> levelPlaces(Core&) {
    std::vector<psx::game::WarpPlace> places;
    // Fifteen places, named "level 0" through "level 14".
    for (std::uint32_t level = 0; level < kWarpLevels; ++level) {
        places.push_back({
            .name = fmt::format("level {}", level),
            .children = {},
            // The guard has seen the title's frame driver before any arrival.
            .arrive = [level](Core& core) { return titleDriver(core)->devWarp().arm(level); },
        });
    }
    return places;
}

std::string warpRefusal(Core& core) {
    FrameDriver* driver = titleDriver(core);
    // An empty string means the warp is allowed. A missing driver refuses just like a driver that
    // disallows the warp.
    if (driver != nullptr && driver->devWarp().warpAllowed()) {
        return {};
    }
    return "a warp is legal only while a level is running";
}

}  // namespace

DebugMenu::DebugMenu() {
    warp({
        .kinds = {"level"},
        .places = levelPlaces,
        .refusal = warpRefusal,
    });
}

std::optional<psx::game::DecompImage> DebugMenu::decompImage(Core& core, std::string_view name,
                                                             bool bootExecutable) const {
    // Boot executable names are handed to the base menu unchanged.
    if (bootExecutable) {
        return TitleDebugMenu::decompImage(core, name, bootExecutable);
    }
    const std::size_t slash = name.find('/');
    // A name with no directory part has no image.
    if (slash == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view directory = name.substr(0, slash);
    const std::string_view file = name.substr(slash + 1);
    std::string stem;
    // The stem joins the directory's text after LEVEL and a 1 for LEVEL1.BIN. LEVEL3/LEVEL1.BIN
    // gives a stem ending in level31, and LEVEL3/LEVEL.BIN one ending in level3.
    if (directory.size() > 4 && directory.starts_with("LEVEL") && (file == "LEVEL.BIN" || file == "LEVEL1.BIN")) {
        stem = fmt::format("velmora_level{}{}", directory.substr(5), file == "LEVEL1.BIN" ? "1" : "");
    } else if (name == "FMV/FMV.BIN") {
        stem = "velmora_fmv";
    } else if (name == "BITS/MEMORY.BIN") {
        stem = "velmora_memory";
    } else {
        return std::nullopt;
    }
    // The flat path joins directory and file with a double underscore: FMV/FMV.BIN becomes
    // scratch/flat/FMV__FMV.BIN.
    return psx::game::DecompImage{std::move(stem), fmt::format("scratch/flat/{}__{}", directory, file)};
}

}  // namespace vlm
