#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "psx/game/DebugVerb.h"
#include "psx/game/WarpCatalogue.h"
#include "ui/RowBinding.h"

namespace psx::game {
class TitleDebugMenu;
}

namespace psx::ui {

class MenuHost;

// The menu's debug and about tabs over the running title's debug menu: the
// generated markup, the bindings of its "debug:" rows, the parameter values
// and warp choices the player has picked, and the command lines those rows
// send. A command runs at once, on the main thread, through the title's
// debug menu, exactly as a line typed elsewhere; its reply goes to the log
// and to the reply function. Without a machine the tabs are empty and
// nothing binds.
class TitleDebugRows {
public:
    // A parameter's picked value, and whether it is given at all.
    struct Selection {
        std::int64_t value = 0;
        bool set = false;
    };

    TitleDebugRows(MenuHost* host, std::function<void(const std::string&)> onReply);

    const psx::game::TitleDebugMenu* menu() const;
    static std::string readoutId(std::size_t index);

    std::string debugMarkup() const;
    std::string aboutMarkup() const;
    // The binding of a row key beginning "debug:", or none.
    std::unique_ptr<RowBinding> bind(std::string_view key);

    std::string valueText(std::size_t verb, std::size_t parameter) const;
    void step(std::size_t verb, std::size_t parameter, int dir);
    std::string line(std::size_t verb) const;
    bool available(std::size_t verb) const;
    void run(std::size_t verb);
    void send(const std::string& line);

    // The places offered at a level along the chosen path; empty when the
    // path above it is broken.
    std::span<const psx::game::WarpPlace> warpChoices(std::size_t level) const;
    std::string warpText(std::size_t level) const;
    void warpStep(std::size_t level, int dir);
    bool warpAvailable() const;
    void warpGo();

private:
    // The inclusive value range of a parameter; hi < lo when it is empty.
    struct Range {
        std::int64_t lo;
        std::int64_t hi;
        bool empty() const { return hi < lo; }
    };

    Range rangeOf(const psx::game::DebugParam& param) const;
    std::string nameOf(const psx::game::DebugParam& param, std::int64_t value) const;
    std::size_t warpLevels() const;

    MenuHost* host_;
    std::function<void(const std::string&)> onReply_;
    std::vector<std::array<Selection, psx::game::kMaxDebugParams>> selections_;
    std::vector<std::size_t> warpPath_;
};

}  // namespace psx::ui
