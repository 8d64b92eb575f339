#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cpu/ExecutionBudget.h"
#include "cpu/ExecutionResult.h"
#include "cpu/NativeKey.h"
#include "cpu/guest_call.h"

class Core;

namespace psx::platform {
class BlobReader;
class BlobWriter;
}  // namespace psx::platform

namespace psx::cpu {

// A call from native code into guest code that may take several host turns,
// each bounded by one display field of guest cycles, at most `turnCap` of
// them (0: no limit). Between turns it keeps the guest registers of its
// suspended state; other code may run meanwhile and change guest memory, not
// the call's registers.
class ResumableGuestCall {
public:
    static constexpr std::size_t kRegisterWords = 35;  // r0-r31, hi, lo, pc

    enum class State : std::uint8_t {
        Returned = 0,
        Suspended = 1,
        Refused = 2
    };

    // The outcome of one turn.
    struct Progress {
        State state = State::Refused;
        std::uint32_t pc = 0;
        std::uint32_t turns = 0;
        std::uint64_t cycles = 0;
        std::uint32_t value = 0;  // v0 after a return
        std::string detail;
        ExecutionExitReason exit = ExecutionExitReason::budget_exhausted;
    };

    // Aborts when this call is still active or the entry is in no code image.
    // The owner names the caller in log and fatal lines and is kept by view,
    // so that a call begun every field allocates nothing: it must outlive
    // the call, as the constant names callers give do.
    void begin(Core& core, std::string_view owner, GuestCallSite site, unsigned turnCap);
    // One host turn; the budget defaults to the current turn's.
    Progress advance(const std::optional<NativeKey>& suppress, std::optional<ExecutionBudget> budget);
    // Turns back to back until the call returns (v0); aborts when it is refused.
    std::uint32_t callToReturn(const std::optional<NativeKey>& suppress);

    // A general register of the suspended turn; abort unless one was taken.
    void requireSuspended(unsigned index) const;
    std::uint32_t suspendedRegister(unsigned index) const;
    void setSuspendedRegister(unsigned index, std::uint32_t value);

    void save(psx::platform::BlobWriter& writer) const;
    // Takes the loaded call only when the whole section decoded, a pending
    // call enters a loaded code image, and no call has run past its turn cap.
    bool load(Core& core, psx::platform::BlobReader& reader, std::string& error);

    bool active() const { return active_; }
    std::uint32_t turns() const { return turns_; }
    std::uint64_t cycles() const { return cycles_; }
    std::uint32_t resumePc() const { return resumePc_; }
    const GuestCallSite& site() const { return site_; }

private:
    ExecutionResult runTurn(const std::optional<NativeKey>& suppress, ExecutionBudget budget);
    Progress refused(std::uint32_t pc, std::string detail, ExecutionExitReason exit) const;
    std::string_view owner() const { return loadedOwner_.empty() ? owner_ : std::string_view(loadedOwner_); }

    Core* core_ = nullptr;
    std::string_view owner_;
    // A loaded call's owner, read from its state file, which no caller keeps.
    std::string loadedOwner_;
    GuestCallSite site_;
    std::uint32_t resumePc_ = 0;
    std::uint32_t turnCap_ = 8;
    std::uint32_t turns_ = 0;
    std::uint64_t cycles_ = 0;
    std::array<std::uint32_t, kRegisterWords> registers_{};
    bool active_ = false;
};

std::uint32_t callGuestToReturnResuming(Core& core, std::string_view owner, unsigned pc, unsigned returnAddress,
                                        const std::optional<NativeKey>& suppress, unsigned turnCap);
std::uint32_t callOriginalResumingToReturn(Core& core, std::string_view owner, unsigned address, unsigned returnAddress,
                                           unsigned turnCap);
// Runs an overridden function's guest body to its natural end, resuming over
// budget exhaustions (at most 65 turns); a frame-boundary or yield ends it.
ExecutionResult callOriginalResumingToExit(Core& core, std::string_view owner, const NativeKey& key);

}  // namespace psx::cpu
