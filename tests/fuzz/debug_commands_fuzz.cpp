// Debug-server command lines as a client posts them, run on a machine with
// no title. Verbs that write files write them into a directory of the
// target's own, emptied after every line and removed at exit. "call" is left
// out: on a machine with no title it runs whatever RAM holds, for as long
// as that runs. A knob that names a path holding a value of the run-time
// layer after a line is a finding: the endpoint chose a path.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "fuzz/fuzz_machine.h"
#include "keplin/cvar.h"
#include "psx/debug/CommandArgs.h"
#include "support/dbg_server_probe.h"

namespace {

namespace fs = std::filesystem;

struct Sandbox {
    Sandbox() {
        std::string pattern = (fs::temp_directory_path() / "orvanta-fuzz-XXXXXX").string();
        path = mkdtemp(pattern.data());
        fs::current_path(path);
    }
    ~Sandbox() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    void empty() const {
        for (const fs::directory_entry& entry : fs::directory_iterator(path)) {
            fs::remove_all(entry.path());
        }
    }
    fs::path path;
};

// Aborts when a line from the endpoint set or left a path knob's run-time value.
void checkNoPathKnobSet() {
    keplin::cvar::enumerate([](keplin::cvar::VarBase& var) {
        if (var.names_path() && var.has(keplin::cvar::Layer::runtime)) {
            std::abort();
        }
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Sandbox sandbox;
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    if (psx::debug::CommandArgs(line).word(0) == "call") {
        return 0;
    }
    Game& game = fuzzing::machine();
    std::string out;
    game.dbgServer.runCommand(game.core, line, out);
    DbgServerProbe server{game.dbgServer};
    server.paused() = false;
    server.stepCredit() = 0;
    checkNoPathKnobSet();
    sandbox.empty();
    return 0;
}
