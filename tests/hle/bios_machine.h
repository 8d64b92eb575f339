#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "keplin/log.h"
#include "psx/core/Core.h"
#include "psx/game/Game.h"
#include "psx/hle/gpr.h"
#include "support/log_capture.h"
#include "support/null_runtime.h"

// A machine with no title, and helpers to make BIOS calls on it the way guest
// code does: arguments in a0-a3, the result in v0.
namespace hletest {

using namespace psx::hle::gpr;

using testsupport::nullRuntime;

inline constexpr auto kMapped = psx::cpu::ExecutableWriteSource::mapped_store;

class BiosMachine {
public:
    BiosMachine() : game_(testsupport::makeGame()) {}

    Game& game() { return *game_; }
    Core& core() { return game_->core; }
    Hle& hle() { return game_->hle; }

    // Calls BIOS function letter/fn with the given arguments; returns v0.
    unsigned call(char letter, unsigned fn, std::vector<unsigned> arguments = {}) {
        for (unsigned i = 0; i < arguments.size() && i < 4; ++i) {
            core().gpr(kA0 + i) = arguments[i];
        }
        served_ = hle().dispatchBios(letter, fn);
        return core().gpr(kV0);
    }
    bool served() const { return served_; }

    void putString(unsigned address, std::string_view text) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            core().mem_w8(address + static_cast<unsigned>(i), static_cast<unsigned char>(text[i]), kMapped);
        }
        core().mem_w8(address + static_cast<unsigned>(text.size()), 0, kMapped);
    }
    std::string string(unsigned address) {
        std::string text(4096, '\0');
        text.resize(core().readCString(address, text.data(), text.size()));
        return text;
    }

private:
    std::unique_ptr<Game> game_;
    bool served_ = false;
};

using testsupport::captureLines;

}  // namespace hletest
