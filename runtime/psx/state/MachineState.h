#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "psx/state/MachineParts.h"
#include "psx/state/StateOutcome.h"

namespace psx::state {

class NativeStatePort;
class StateFile;

// Turns the whole machine of one Game into a state file and puts it back
// from one: fifteen machine sections in a fixed order, then the title's
// native state when it keeps any. Between fields only, on the main thread.
class MachineState {
public:
    explicit MachineState(const MachineParts& machine) : machine_(machine) {}

    // The complete state file; empty with `error` when a section or the
    // title's port refuses.
    std::optional<std::vector<std::uint8_t>> capture(std::string& error);
    // Every check that needs no machine comes first (the container and its
    // digest, then the title that saved it: a state of another title is
    // refused as "<origin> was saved by ..."), then the title's port loads. A
    // section reader's refusal after that puts back what the machine was and
    // reports the reader's text. The card file is replaced last, once every
    // other section has loaded, so a refused load never touches it.
    std::optional<StateOutcome> restore(std::span<const std::uint8_t> file, std::string& error,
                                        std::string_view origin = "this state");

    // The title's port, or null when the title keeps no native state.
    NativeStatePort* titlePort() const;

private:
    bool loadTitle(const StateFile& file, NativeStatePort* port, std::string& error);
    bool readSections(const StateFile& file, std::string& error);
    void rollBack(const std::vector<std::uint8_t>& kept, NativeStatePort* port);
    void afterLoad(NativeStatePort* port);

    const MachineParts& machine_;
};

}  // namespace psx::state
