#pragma once

#include <cstdint>
#include <string>

#include "cpu/ResumableGuestCall.h"
#include "game/execution/GuestCall.h"

class Core;

namespace vlm {

// A call of a game routine that may wait for display fields: begun once,
// then advanced once per logic frame until the routine returns. Between
// advances it is suspended in its resumable call, which save states carry.
class FieldCall {
public:
    enum class Step : std::uint8_t {
        atField = 0,  // stopped at a field barrier; `fields` counts it
        yielded = 1,  // gave up the host turn
        returned = 2,
    };

    FieldCall() = default;
    // The resumable call views the owner this call keeps.
    FieldCall(const FieldCall&) = delete;
    FieldCall& operator=(const FieldCall&) = delete;

    void begin(Core& core, const GuestCall& guestCall);
    // Runs the call until it waits, yields or returns; a turn that only ran
    // out of cycles is advanced again at once. A refused call is fatal.
    Step advance(Core& core);
    // Drops the suspended call without running it.
    void giveUp();

    bool pending() const { return call.active(); }
    // The routine's v0, once it returned.
    std::uint32_t result() const { return value; }
    std::uint32_t fieldsWaited() const { return fields; }

private:
    psx::cpu::ResumableGuestCall call;
    std::string owner;
    std::uint32_t fields = 0;
    std::uint32_t value = 0;
};

}  // namespace vlm
