#pragma once

// The stub title in resident play with 60 fps in-betweens on and its call
// trace off: a routine a test has a draw step call prints its call through
// the BIOS, which a replay refuses as a host effect.

#include <cstdint>
#include <string>
#include <vector>

#include "psx/present/redraw/GuestRedraw.h"
#include "vlm/stub_machine.h"

namespace vlmtest {

// The stub's frame base after the graphics set-up, and the chain head it links.
inline constexpr std::uint32_t kFrameBase = 0x801DD21C;
inline constexpr std::uint32_t kChainHead = kFrameBase + 0x18A0;

struct ReplayMachine : StubMachine {
    ReplayMachine() {
        start();
        driver().calls().outerLoop.step = vlm::OuterStep::residentPlay;
        game->mods.fps60 = 1;
        script().trace(false);
    }

    std::uint32_t word(std::uint32_t address) { return core().mem_r32(address); }
    void write(std::uint32_t address, std::uint32_t value) { core().mem_w32(address, value, kMapped); }
    void writeHalf(std::uint32_t address, std::uint16_t value) { core().mem_w16(address, value, kMapped); }

    // The lines of the replay and motion channels while `frames` resident frames run.
    std::vector<std::string> stepLogged(int frames = 1) {
        return testsupport::captureLines("replay,motion", [&] {
            for (int i = 0; i < frames; ++i) {
                step();
            }
        });
    }
};

// How many lines hold the text.
inline std::size_t countOf(const std::vector<std::string>& lines, std::string_view text) {
    std::size_t count = 0;
    for (const std::string& line : lines) {
        count += line.find(text) != std::string::npos ? 1 : 0;
    }
    return count;
}

}  // namespace vlmtest
