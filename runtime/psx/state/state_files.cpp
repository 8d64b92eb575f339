/*
 * Saves and loads whole-machine state files. saveToFile captures the machine a Core belongs to
 * through MachineState into bytes, creates the parent directories, then writes the bytes
 * atomically. loadFromFile reads the file under a size cap and hands the bytes to
 * MachineState::restore. Both functions clear `error` first and refuse an empty path. Every other
 * failure fills `error` and returns false or empty, except a Core with no stateParts, which is
 * fatal. Each success logs a one-line summary on the "state" channel.
 */
#include "psx/state/state_files.h"

#include <string_view>
#include <vector>

#include "keplin/fatal.h"
#include "keplin/log.h"
#include "keplin/platform.h"
#include "keplin/text.h"
#include "psx/core/Core.h"
#include "psx/frame/Timing.h"
#include "psx/platform/Fs.h"
#include "psx/platform/HeldPath.h"
#include "psx/state/MachineState.h"
#include "psx/state/state_format.h"

namespace psx::state {
namespace {

constexpr std::string_view kStateChannel = "state";
// No machine's state comes near this; a larger file is refused before it is read.
constexpr std::size_t kMaxStateFileBytes = 64u << 20;

// A state image covers a whole machine; a Core that runs alone has none.
const MachineParts& partsOf(const Core& core) {
    // In loadFromFile this check runs only after the file has been read, because partsOf is first
    // called at the restore step.
    if (core.stateParts == nullptr) {
        keplin::fatal(kStateChannel, "this Core belongs to no machine, so it has no state to save or load");
    }
    return *core.stateParts;
}

}  // namespace

bool saveToFile(Core& core, const std::string& path, std::string& error) {
    error.clear();
    if (path.empty()) {
        error = "no path given";
        return false;
    }
    const MachineParts& machine = partsOf(core);
    MachineState state(machine);
    // capture writes its own message into `error` on failure, so the early return passes that
    // message through unchanged.
    const std::optional<std::vector<std::uint8_t>> bytes = state.capture(error);
    if (!bytes) {
        return false;
    }
    // Directories are created only after a successful capture, so a failed capture leaves the file
    // system untouched.
    if (!Fs::ensureParentDirs(path)) {
        error = "cannot create the directories of '" + path + "'";
        return false;
    }
    if (!keplin::platform::write_file_atomically(path, {reinterpret_cast<const char*>(bytes->data()), bytes->size()},
                                                 error)) {
        return false;
    }
    // The identity, the machine's sections and the title's when it has a port.
    const std::size_t sections = 1 + section::kRequired.size() + (state.titlePort() != nullptr ? 1 : 0);
    keplin::info(kStateChannel, "saved {}: {} bytes, {} sections, field {}",
                 keplin::text::printable(psx::platform::HeldPath::named(path)), bytes->size(), sections,
                 machine.timing.displayField().field);
    return true;
}

std::optional<StateOutcome> loadFromFile(Core& core, const std::string& path, std::string& error) {
    error.clear();
    if (path.empty()) {
        error = "no path given";
        return std::nullopt;
    }
    const std::optional<std::vector<std::uint8_t>> bytes = Fs::readFile(path, kMaxStateFileBytes, error);
    if (!bytes) {
        return std::nullopt;
    }
    // The path is made printable once and then used both as the restore's context label and in the
    // log line.
    const std::string shown = keplin::text::printable(psx::platform::HeldPath::named(path));
    // The MachineState is a temporary built over the machine's parts. restore fills `error` when
    // it refuses the bytes, and the empty result is passed straight on.
    std::optional<StateOutcome> outcome = MachineState(partsOf(core)).restore(*bytes, error, "state " + shown);
    if (!outcome) {
        return std::nullopt;
    }
    keplin::info(kStateChannel, "loaded {}: {} bytes, {} sections, field {}, {} invalidation ranges", shown,
                 outcome->bytes, outcome->sections.size(), outcome->field, outcome->invalidationRanges);
    return outcome;
}

}  // namespace psx::state
