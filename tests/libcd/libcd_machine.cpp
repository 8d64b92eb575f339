/*
 * Builds one test disc per process, loads the CD library fixture program into a fresh game, and
 * gives tests its symbols and memory. The disc is written by the mkdisc tool into a scratch
 * directory, then reopened to find each file's LBA and the first track's length. testDisc keeps it
 * in a function-local static, so every LibcdMachine opens the same image. runScenario writes the
 * scenario number into guest memory before dispatching from the ELF entry point, because the
 * guest's main reads it first.
 */
#include "libcd_machine.h"

#include <gtest/gtest.h>

#include "cpu/guest_call.h"
#include "psx/cd/Disc.h"
#include "psx/cpu/psx_exe.h"
#include "support/files.h"
#include "support/guest_program.h"
#include "support/source_material.h"
#include "support/tool_run.h"

namespace libcdtest {
namespace fs = std::filesystem;

namespace {

// Every write the tests make into guest memory goes in as a mapped store.
constexpr auto kMapped = psx::cpu::ExecutableWriteSource::mapped_store;

TestDisc makeDisc(const fs::path& root) {
    TestDisc disc;
    disc.level1 = testsupport::patternBytes(5000, 11);
    disc.level2 = testsupport::patternBytes(2048, 12);
    testsupport::writeBytes(root / "source" / "DATA" / "LEVEL1.BIN", disc.level1);
    testsupport::writeBytes(root / "source" / "DATA" / "LEVEL2.BIN", disc.level2);
    disc.image = root / "libcd.chd";
    // A failed tool run is reported with its output; the lookups below then leave the LBAs and
    // length at 0.
    const testsupport::ToolRun run =
        testsupport::runMkdisc({"--data-frames", "100", (root / "source").string(), disc.image.string()});
    EXPECT_EQ(run.status, 0) << run.output;
    psx::cd::Disc reader;
    EXPECT_TRUE(reader.openImage(disc.image.string()));
    // A file the reader cannot find gets the default extent's LBA instead of failing here.
    disc.level1Lba = reader.findFile("/DATA/LEVEL1.BIN").value_or(psx::cd::IsoExtent{}).lba;
    disc.level2Lba = reader.findFile("/DATA/LEVEL2.BIN").value_or(psx::cd::IsoExtent{}).lba;
    // The length is the first track's frame count, or 0 when the image has no tracks.
    disc.sectors = reader.tracks().empty() ? 0 : static_cast<std::uint32_t>(reader.tracks()[0].frames);
    return disc;
}

// Removed again when the process that wrote it ends.
struct OwnedDisc {
    testsupport::ScratchDirectory root{"libcd"};
    TestDisc disc = makeDisc(root.path());
};

ElfImage fixtureElf() {
    std::string error;
    std::optional<ElfImage> elf = ElfImage::read(std::string(ORVANTA_GUEST_DIR) + "/libcd_guest.elf", error);
    EXPECT_TRUE(elf.has_value()) << error;
    return elf ? std::move(*elf) : ElfImage{};
}

}  // namespace

const TestDisc& testDisc() {
    // Built on first use and shared by every test in the process; the scratch directory goes with
    // it.
    static const OwnedDisc owned;
    return owned.disc;
}

// runtime_ is declared before game_, so it is already constructed when the Game is built with it.
LibcdMachine::LibcdMachine() : game_(std::make_unique<Game>(runtime_)), elf_(fixtureElf()) {
    EXPECT_TRUE(game_->disc.openImage(testDisc().image.string()));
    const psx::cpu::PsxExeLoad load =
        psx::cpu::loadTopLevelPsxExe(core(), testsupport::guestExecutable("libcd_guest"), "libcd_guest");
    EXPECT_TRUE(load.ok) << load.error;
}

std::uint32_t LibcdMachine::symbol(const std::string& name) const {
    const std::optional<std::uint32_t> address = elf_.symbol(name);
    EXPECT_TRUE(address.has_value()) << name;
    return address.value_or(0);
}

void LibcdMachine::describeFixture(psx::cd::StockLibcd& library) const {
    library.read = symbol("CdRead");
    library.readSync = symbol("CdReadSync");
    library.command = symbol("CdCommand");
    library.control = symbol("CdControl");
    library.controlB = symbol("CdControlB");
    library.controlFire = symbol("CdControlF");
    library.sync = symbol("CdSync");
    library.searchFile = symbol("CdSearchFile");
    library.getSector = symbol("CdGetSector");
    library.workArea = {symbol("cd_position"), symbol("cd_mode"), symbol("cd_last_command")};
    library.readyCallbackSlot = symbol("cd_ready_callback");
    library.readyArgument = 1;
}

psx::cpu::ExecutionResult LibcdMachine::runScenario(int scenario) {
    // main switches on scenario as soon as it starts, so the value has to be stored before
    // dispatch.
    core().mem_w32(symbol("scenario"), static_cast<unsigned>(scenario), kMapped);
    return psx::cpu::dispatchGuestUntilExit(core(), elf_.entry(), kBudget);
}

Bytes LibcdMachine::bytes(std::uint32_t address, std::size_t count) {
    Bytes out(count);
    core().readBytes(address, out);
    return out;
}

void LibcdMachine::put(std::uint32_t address, const Bytes& bytes) { core().mem_write(address, bytes, kMapped); }

Bytes LibcdMachine::rawSector(std::uint32_t lba) {
    Bytes raw(psx::cd::Disc::kRawSectorBytes);
    EXPECT_TRUE(game().disc.readRaw(lba, raw.data(), raw.size())) << lba;
    return raw;
}

}  // namespace libcdtest
