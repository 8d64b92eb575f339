#include "psx/frame/EmulatedTime.h"

#include <algorithm>
#include <limits>

namespace psx::frame {
namespace {

// One second of CPU cycles times 1,000 in 32.32: dividing by a rate in mHz gives cycles.
constexpr u128 kSecondTimesThousand = u128{33'868'800'000ull} << 32;

u128 ceilDiv(u128 a, u128 b) { return a / b + (a % b != 0 ? 1 : 0); }

// L(m): one display field.
u128 fieldLength(unsigned mHz) { return ceilDiv(kSecondTimesThousand, mHz); }

// S(f, m): f whole fields.
u128 fieldSpan(unsigned fields, unsigned mHz) { return ceilDiv(kSecondTimesThousand * fields, mHz); }

// E(f, p, i, m) = ceil(K*f*i / (m*p)). K*f*i can exceed 128 bits for large
// arguments, so the division is split: K*f = q*(m*p) + r, and q*i <= K*f/m.
u128 partEnd(unsigned fields, unsigned parts, unsigned part, unsigned mHz) {
    const u128 span = kSecondTimesThousand * fields;
    const u128 divisor = u128{mHz} * parts;
    return span / divisor * part + ceilDiv(span % divisor * part, divisor);
}

}  // namespace

CpuTicks displayFieldCpuTicks(unsigned fields, unsigned parts, unsigned mHz) {
    if (fields == 0 || parts == 0 || mHz == 0) {
        return 0;
    }
    return static_cast<CpuTicks>(ceilDiv(kSecondTimesThousand * fields, u128{mHz} * parts) >> 32);
}

void EmulatedTime::advanceInstructions(unsigned ticks) { now_ += u128{ticks} << 32; }

void EmulatedTime::advanceTo(CpuTicks ticks) { now_ = std::max(now_, u128{ticks} << 32); }

unsigned EmulatedTime::fieldsSinceBoundary(unsigned mHz) const {
    if (mHz == 0 || now_ <= boundary_) {
        return 0;
    }
    const u128 fields = (now_ - boundary_) / fieldLength(mHz);
    return fields > std::numeric_limits<unsigned>::max() ? std::numeric_limits<unsigned>::max()
                                                         : static_cast<unsigned>(fields);
}

CpuTicks EmulatedTime::ticksToNextField(unsigned mHz) const {
    if (mHz == 0) {
        return 0;
    }
    const u128 length = fieldLength(mHz);
    const u128 sinceBoundary = now_ > boundary_ ? now_ - boundary_ : 0;
    const u128 nextGridPoint = (sinceBoundary / length + 1) * length;
    return static_cast<CpuTicks>(ceilDiv(nextGridPoint - sinceBoundary, u128{1} << 32));
}

std::uint64_t EmulatedTime::hSyncCountAt(u128 time, unsigned mHz, unsigned lines) {
    if (mHz == 0 || lines == 0) {
        return 0;
    }
    // floor(time * mHz * lines / K), split so that the product cannot overflow.
    const u128 linesPerKilosecond = u128{mHz} * lines;
    const u128 whole = time / kSecondTimesThousand * linesPerKilosecond;
    const u128 part = time % kSecondTimesThousand * linesPerKilosecond / kSecondTimesThousand;
    return static_cast<std::uint64_t>(whole + part);
}

std::uint64_t EmulatedTime::hSyncCount(unsigned mHz, unsigned lines) const { return hSyncCountAt(now_, mHz, lines); }

std::uint64_t EmulatedTime::hSyncsSinceBoundary(unsigned mHz, unsigned lines) const {
    return hSyncCountAt(now_, mHz, lines) - hSyncCountAt(boundary_, mHz, lines);
}

EmulatedTime::DisplayWaitPlan EmulatedTime::planDisplayWait(unsigned fields, unsigned parts, unsigned mHz) const {
    DisplayWaitPlan plan;
    unsigned done = 0;
    if (planCount_ != 0 && planFields_ == fields && planParts_ == parts) {
        plan.start = planStart_;
        done = planCount_;
    } else {
        // A guest that ran past the whole wait before it was stepped: move the wait
        // forward by whole fields to the last grid point at or before now.
        const u128 wholeWaitEnd = boundary_ + fieldSpan(fields, mHz);
        if (wholeWaitEnd < now_) {
            const u128 length = fieldLength(mHz);
            plan.start = boundary_ + (now_ - wholeWaitEnd) / length * length;
        } else {
            plan.start = boundary_;
        }
    }
    plan.part = done + 1;
    plan.end = plan.start + partEnd(fields, parts, plan.part, mHz);
    return plan;
}

std::optional<CpuTicks> EmulatedTime::displayWaitEndTicks(unsigned fields, unsigned parts, unsigned mHz) const {
    if (fields == 0 || parts == 0 || mHz == 0) {
        return std::nullopt;
    }
    return static_cast<CpuTicks>(planDisplayWait(fields, parts, mHz).end >> 32);
}

bool EmulatedTime::advanceDisplayFields(unsigned fields, unsigned parts, unsigned mHz) {
    if (fields == 0 || parts == 0 || mHz == 0) {
        return false;
    }
    const DisplayWaitPlan plan = planDisplayWait(fields, parts, mHz);
    planStart_ = plan.start;
    planFields_ = fields;
    planParts_ = parts;
    planCount_ = plan.part == parts ? 0 : plan.part;
    boundary_ = plan.end;
    now_ = std::max(now_, plan.end);
    return true;
}

void EmulatedTime::restore(u128 now, u128 boundary) {
    now_ = now;
    boundary_ = boundary;
    planStart_ = 0;
    planFields_ = 0;
    planParts_ = 0;
    planCount_ = 0;
}

}  // namespace psx::frame
