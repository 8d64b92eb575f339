#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "cpu/ExecutionResult.h"
#include "cpu/GuestCallAttribution.h"
#include "cpu/SideEffectJournal.h"
#include "psx/gpu/ordering/HostPackets.h"
#include "psx/present/redraw/GteGuard.h"

class Core;

namespace psx::gte {
struct ProjectedVertex;
}

namespace psx::present {

struct VramCopy;

// The sandbox in which an in-between re-runs the title's guest drawing: while
// it lives, guest routines may run and write, and blended motion may be
// written; when it closes, guest RAM, the trackers, host packets, registers,
// COP0, the GTE, the critical-section flag and the call attribution are as
// they were. A device access, system call or host service with outside
// effects stops the run instead of escaping.
class GuestRedraw {
public:
    enum class Call : std::uint8_t {
        run = 0,
        dispatch = 1,
        resume = 2,
    };

    // A stretch of a routine replaced by a host action: the previous piece
    // stops at `stop`, the action runs, the next piece resumes at `resumeAt`
    // (0: the return-address register).
    struct Skip {
        std::uint32_t stop = 0;
        std::uint32_t resumeAt = 0;
        std::function<void()> action;
    };

    explicit GuestRedraw(Core& core);
    ~GuestRedraw();
    GuestRedraw(const GuestRedraw&) = delete;
    GuestRedraw& operator=(const GuestRedraw&) = delete;

    // The routine's own guest body, its native override bypassed.
    bool run(std::uint32_t entry, std::span<const std::uint32_t> args = {});
    // The routine as native code calls it: its host service, else its guest code.
    bool dispatch(std::uint32_t entry, std::span<const std::uint32_t> args = {});
    // Guest code from `at` (the entry when 0) until it reaches `stop`; sp and ra are put back.
    bool resumeTo(std::uint32_t entry, std::uint32_t at, std::uint32_t stop);
    bool dispatchTo(std::uint32_t entry, std::uint32_t stop, std::span<const std::uint32_t> args,
                    std::span<const Skip> skips);

    void writeWord(std::uint32_t address, std::uint32_t value);
    void writeHalf(std::uint32_t address, std::uint16_t value);
    void writeByte(std::uint32_t address, std::uint8_t value);
    void writeVertex(std::uint32_t address, const psx::gte::ProjectedVertex& vertex);
    void writeCopy(std::uint32_t address, const VramCopy& copy);

    // The span's stores survive this sandbox (an enclosing one may still undo them).
    void keep(std::uint32_t address, std::uint32_t length);
    void keepNothing();
    // Host services the real frame already applied: the re-run skips them.
    void applied(std::span<const std::uint32_t> callees);

    // Why the last call stopped short of its return; empty while every call returned.
    const std::string& stopped() const { return stopped_; }

private:
    static constexpr std::size_t kSavedRegisters = 35;

    bool call(Call kind, std::uint32_t entry, std::span<const std::uint32_t> args, std::uint32_t at = 0,
              std::uint32_t stop = 0);
    psx::cpu::ExecutionResult execute(Call kind, std::uint32_t entry, std::uint32_t at, std::uint32_t stop);
    void refuse(std::uint32_t entry, std::uint32_t packet);
    std::uint32_t placeOrigin() const;

    Core& core_;
    GteGuard gte_;
    std::array<std::uint32_t, kSavedRegisters> registers_{};
    std::array<std::uint32_t, 16> cop0_{};
    std::uint32_t criticalSection_ = 0;
    psx::cpu::GuestCallAttribution callAttribution_;
    psx::cpu::SideEffectJournal journal_;
    psx::gpu::HostPackets::Scope packets_;
    psx::cpu::SideEffectJournal::Scope journalScope_;
    std::string stopped_;
};

}  // namespace psx::present
