#include "machine.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "cpu/ImageCatalog.h"
#include "cpu/guest_call.h"

namespace exectest {
namespace {

std::uint32_t word(const std::vector<unsigned char>& bytes, std::size_t offset) {
    return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 | static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

}  // namespace

NullRuntime& nullRuntime() {
    static NullRuntime runtime;
    return runtime;
}

std::unique_ptr<Game> makeGame() { return std::make_unique<Game>(nullRuntime()); }

std::unique_ptr<Core> makeCore() { return std::make_unique<Core>(nullRuntime()); }

psx::cpu::ImageIdentity loadRoutines(Core& core) {
    std::ifstream file(ORVANTA_GUEST_DIR "/exec_routines.exe", std::ios::binary);
    const std::vector<unsigned char> exe{std::istreambuf_iterator<char>(file), {}};
    EXPECT_GT(exe.size(), 0x800u);
    const std::uint32_t textAddress = word(exe, 0x18);
    const std::uint32_t textSize = word(exe, 0x1C);
    core.mem_write(textAddress, {exe.data() + 0x800, textSize}, psx::cpu::ExecutableWriteSource::module_load);
    const std::uint32_t physical = textAddress & 0x1FFFFFFF;
    return core.imageCatalog().activate("exec_routines", {physical, physical + textSize}, 0x0123456789ABCDEF);
}

void prepareCall(Core& core) {
    core.gpr(29) = kStackTop;
    core.gpr(kRa) = kHalt;
}

Machine::Machine() : game(makeGame()), core(game->core), image(loadRoutines(core)) { prepareCall(core); }

psx::cpu::ExecutionResult Machine::call(unsigned pc, unsigned a0) {
    core.gpr(kA0) = a0;
    prepareCall(core);
    return psx::cpu::dispatchGuest(core, pc, kBudget, "test");
}

}  // namespace exectest
