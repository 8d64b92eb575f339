#include "machine.h"

#include <gtest/gtest.h>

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

void prepareCall(Core& core) {
    core.gpr(kSp) = kStackTop;
    core.gpr(kRa) = kHalt;
}

Machine::Machine() : game(makeGame()), core(game->core), image(loadRoutines(core)) { prepareCall(core); }

psx::cpu::ExecutionResult Machine::call(unsigned pc, unsigned a0) {
    core.gpr(kA0) = a0;
    prepareCall(core);
    return psx::cpu::dispatchGuest(core, pc, kBudget, "test");
}

}  // namespace exectest
