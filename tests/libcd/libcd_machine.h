#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cpu/ExecutionBudget.h"
#include "cpu/ExecutionResult.h"
#include "keplin/log.h"
#include "mkexe/ElfImage.h"
#include "psx/cd/StockLibcd.h"
#include "psx/cd/StockReadLanding.h"
#include "psx/game/Game.h"
#include "psx/game/GameRuntime.h"
#include "psx/hle/gpr.h"
#include "support/log_capture.h"
#include "support/null_runtime.h"

// A machine with the test disc open and the CD library fixture loaded, and
// helpers to call the library's services the way guest code does.
namespace libcdtest {

using Bytes = std::vector<std::uint8_t>;

using namespace psx::hle::gpr;
inline constexpr psx::cpu::ExecutionBudget kBudget{50'000'000, 1'000'000};

// The disc every test reads, written once per process: DATA/LEVEL1.BIN (5,000
// bytes over three sectors) and DATA/LEVEL2.BIN (one sector), one data track.
struct TestDisc {
    std::filesystem::path image;
    Bytes level1;
    Bytes level2;
    std::uint32_t level1Lba = 0;
    std::uint32_t level2Lba = 0;
    std::uint32_t sectors = 0;  // the track's length: LBA `sectors` is past the end
};

const TestDisc& testDisc();

// A title that records its CD read landings and may name a code-module window.
struct RecordingRuntime : testsupport::NullRuntime {
    std::vector<psx::cd::StockReadLanding> landings;
    psx::core::GuestAddressRange window;

    void stockCdReadLanded(Core&, const psx::cd::StockReadLanding& landing) override { landings.push_back(landing); }
    psx::core::GuestAddressRange guestCodeModuleWindow() const override { return window; }
};

class LibcdMachine {
public:
    LibcdMachine();

    Game& game() { return *game_; }
    Core& core() { return game_->core; }
    psx::cd::Cd& cd() { return game_->cd; }
    RecordingRuntime& runtime() { return runtime_; }

    // The fixture's symbol; the test fails when it is missing.
    std::uint32_t symbol(const std::string& name) const;
    // Gives the library every routine, the work area and the ready-callback
    // slot of the fixture, with ready argument 1; the test binds it.
    void describeFixture(psx::cd::StockLibcd& library) const;
    // Runs the fixture's main with a scenario until it ends.
    psx::cpu::ExecutionResult runScenario(int scenario);

    // Calls a service with a0-a3 as the guest would and returns v0.
    template <typename Service>
    unsigned call(Service service, std::vector<unsigned> arguments) {
        for (unsigned i = 0; i < arguments.size(); ++i) {
            core().gpr(kA0 + i) = arguments[i];
        }
        service(core());
        return core().gpr(kV0);
    }

    Bytes bytes(std::uint32_t address, std::size_t count);
    void put(std::uint32_t address, const Bytes& bytes);
    // The raw 2,352 bytes of a sector of the test disc.
    Bytes rawSector(std::uint32_t lba);

private:
    RecordingRuntime runtime_;
    std::unique_ptr<Game> game_;
    ElfImage elf_;
};

using testsupport::captureLines;

using testsupport::linesStartingWith;

}  // namespace libcdtest
