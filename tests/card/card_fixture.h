/*
 * Builds a Game whose card image, named through the ORVANTA_CARD knob, lies in a scratch directory
 * that belongs to each test. It also offers helpers that place arguments in a0 to a2, dispatch a
 * BIOS B call and return v0. Members initialise in declaration order, so the directory, the path
 * and the knob all exist before game is constructed.
 */
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/knob_testing.h"
#include "psx/game/Game.h"
#include "psx/game/GameRuntime.h"
#include "support/files.h"
#include "support/null_runtime.h"

// A machine whose memory card lives in a scratch directory of its own.
namespace cardtest {

// The write source the tests pass when they plant bytes in guest memory.
inline constexpr auto kMapped = psx::cpu::ExecutableWriteSource::mapped_store;

using testsupport::readBytes;
using testsupport::writeBytes;

class CardTest : public ::testing::Test {
protected:
    // Name text, transfer buffer and directory entry sit 64 KB apart, so one call's output cannot
    // overwrite another's input.
    static constexpr std::uint32_t kName = 0x80010000;
    static constexpr std::uint32_t kBuffer = 0x80020000;
    static constexpr std::uint32_t kDirent = 0x80030000;

    Memcard& card() { return game->memcard; }
    Core& core() { return game->core; }

    // One B0 file or card call with up to three arguments, through the BIOS as
    // the guest makes it; the result is v0.
    std::uint32_t b0(unsigned fn, std::uint32_t a0 = 0, std::uint32_t a1 = 0, std::uint32_t a2 = 0) {
        core().gpr(4) = a0;
        core().gpr(5) = a1;
        core().gpr(6) = a2;
        // A marker in v0 makes a call that leaves v0 untouched visible. served records whether the
        // dispatcher took the call at all.
        core().gpr(2) = 0xDEADBEEF;
        served = game->hle.dispatchBios('B', fn);
        return core().gpr(2);
    }

    std::uint32_t guestText(std::uint32_t at, const std::string& text) {
        // The size plus one copies the terminating zero, so the guest reads a C string.
        core().mem_write(at, {reinterpret_cast<const unsigned char*>(text.c_str()), text.size() + 1}, kMapped);
        return at;
    }

    std::uint32_t open(const std::string& name, std::uint32_t mode) { return b0(0x32, guestText(kName, name), mode); }

    Memcard::Frame frame(unsigned number) {
        Memcard::Frame bytes{};
        EXPECT_TRUE(card().readFrame(number, bytes)) << number;
        return bytes;
    }

    testsupport::ScratchDirectory directory{"orvanta-card"};
    std::filesystem::path cardPath = directory / "saves" / "card.mcr";
    knobtesting::RuntimeValue cardKnob{"ORVANTA_CARD", cardPath.string()};
    testsupport::NullRuntime runtime;
    std::unique_ptr<Game> game = std::make_unique<Game>(runtime);
    bool served = false;
};

}  // namespace cardtest
