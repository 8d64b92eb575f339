/*
 * Builds the executor test machines. It loads the routines program or a hand-written fixture into
 * guest memory as an activated code image, and sets up the stack and return address for calls.
 */
#include "machine.h"

#include <gtest/gtest.h>

#include "cpu/ImageCatalog.h"
#include "cpu/guest_call.h"
#include "psx/cpu/psx_exe.h"
#include "support/guest_program.h"

namespace exectest {

psx::cpu::ImageIdentity loadRoutines(Core& core) {
    const psx::cpu::PsxExeLoad load =
        psx::cpu::loadPsxExeImage(core, testsupport::guestExecutable("exec_routines"), "exec_routines");
    EXPECT_TRUE(load.ok) << load.error;
    return load.identity;
}

psx::cpu::ImageIdentity loadFixture(Core& core, std::string_view name, unsigned address,
                                    std::span<const std::uint32_t> words) {
    for (std::size_t i = 0; i < words.size(); ++i) {
        core.mem_w32(address + 4 * static_cast<unsigned>(i), words[i], psx::cpu::ExecutableWriteSource::mapped_store);
    }
    // Masking the top three bits gives the physical address: 0x80030000 becomes 0x00030000, and
    // nine words end the image range at 0x00030024.
    const std::uint32_t physical = address & 0x1FFFFFFF;
    return core.imageCatalog().activate(name, {physical, physical + 4 * static_cast<std::uint32_t>(words.size())},
                                        address);
}

void prepareCall(Core& core) {
    core.gpr(kSp) = kStackTop;
    // A routine that returns jumps to kHalt, which ends the dispatch.
    core.gpr(kRa) = kHalt;
}

// game must exist first because core binds to game->core and loadRoutines uses core. The member
// declaration order guarantees this.
Machine::Machine() : game(makeGame()), core(game->core), image(loadRoutines(core)) { prepareCall(core); }

psx::cpu::ExecutionResult Machine::call(unsigned pc, unsigned a0) {
    core.gpr(kA0) = a0;
    prepareCall(core);
    return psx::cpu::dispatchGuest(core, pc, kBudget, "test");
}

}  // namespace exectest
