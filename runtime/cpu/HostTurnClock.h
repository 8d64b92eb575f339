#pragma once

#include <cstdint>

class Core;

namespace psx::cpu {

// Can give the host a turn once per display field of emulated time while
// guest code runs: when armed, a turn falls due whenever emulated time passes
// the deadline, segments end at the deadline, and pending-work service runs
// the handler between segments with the guest's registers preserved. Nothing
// in this system arms it; unarmed, it never limits a segment and its service
// only clears a requested turn.
class HostTurnClock {
public:
    void arm(Core& core, void (*handler)(Core*), unsigned fieldRateMilliHz);
    void rearm(const Core& core);
    void reset() { *this = HostTurnClock{}; }

    void requestWhenDue(Core& core) const;
    std::uint64_t ticksUntilDue(const Core& core) const;
    void onDisplayField(Core& core);
    void service(Core& core);

    bool armed() const { return handler_ != nullptr; }

private:
    void (*handler_)(Core*) = nullptr;
    std::uint64_t ticksPerField_ = 0;
    std::uint64_t deadline_ = 0;
    bool inHandler_ = false;
};

}  // namespace psx::cpu
