#pragma once

#include <cstdint>
#include <optional>

#include "psx/frame/FieldCadence.h"

class Core;

namespace psx::input {
class PadRecordReplay;
}

namespace psx::frame {

// What one present asks of the pacer.
struct PaceInputs {
    bool unpaced = false;
    std::int32_t fields = 0;    // display fields of the guest frame
    std::int32_t presents = 0;  // presents within it
    std::uint32_t rateMilliHz = 0;
    double nowMs = 0;  // the pace clock; `deadline` fills it
};

// The pacer's decision for one present.
struct PacePlan {
    bool paced = false;
    bool defaultedFields = false;  // no positive field count came: 1 was used
    bool noRate = false;
    std::int32_t quota = 0;  // display fields planned
    std::int32_t parts = 0;  // presents they are split into
    double intervalMs = 0;   // time per present
    double sleepMs = 0;      // how far the deadline lies ahead of now
    double deadlineMs = 0;
    bool resync = false;  // more than one interval late: skipped ahead by whole intervals
};

// Turns the cadence of guest frames into deadlines on the pace clock, so
// pictures leave at the console's exact field rate. Late by up to one
// interval, a picture goes at once; later than that, the schedule skips
// whole intervals instead of running fast to catch up.
class FramePacer {
public:
    // The pad session whose resumed recording runs unpaced; lent by the
    // machine when it wires its members. Without one every run is paced.
    void attach(const psx::input::PadRecordReplay& padSession) { padSession_ = &padSession; }
    // The pure planning step: moves the schedule and gives each warning once.
    PacePlan plan(PaceInputs inputs);
    // Completes a held show, plans against now, advances emulated time by the
    // present's share of fields when asked; the deadline when paced.
    std::optional<double> deadline(Core& core, PaceInputs inputs, bool advance);
    // For every present: plans and advances emulated time.
    std::optional<double> subframeDeadline(Core& core, FieldCadence cadence);
    // The same without advancing emulated time.
    std::optional<double> presentedFieldsDeadline(Core& core, FieldCadence cadence);
    void paceSubframeFields(Core& core, FieldCadence cadence);
    void waitPresentedFields(Core& core, FieldCadence cadence);
    // A host screen without an emulated display, at the NTSC rate, one field a call.
    void hostScreenPace(Core& core);
    // Sleeps until a deadline that lies ahead; otherwise returns at once.
    static void wait(std::optional<double> deadline);

    // Display fields planned while pacing, since the machine was made.
    std::int64_t pacedFields() const { return pacedFields_; }

private:
    PaceInputs cadenceInputs(Core& core, FieldCadence cadence) const;

    const psx::input::PadRecordReplay* padSession_ = nullptr;
    std::optional<double> next_;
    bool warnedNoFields_ = false;
    bool warnedNoRate_ = false;
    std::int64_t pacedFields_ = 0;
};

}  // namespace psx::frame
