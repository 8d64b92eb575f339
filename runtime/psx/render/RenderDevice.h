#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "psx/render/FaultCause.h"

namespace psx::render {

// The system's layer over the host GPU. It is inert until it is brought up;
// what it holds already is the fault latch: once the host GPU fails or a
// guest draw list can never end, the renderer stays off for the rest of the
// process, the session ends and the player is told. A GPU fault also leaves
// a marker file in the per-user directory that the next run reports.
class RenderDevice {
public:
    RenderDevice() = default;
    RenderDevice(const RenderDevice&) = delete;
    RenderDevice& operator=(const RenderDevice&) = delete;

    bool presentationEnabled() const { return presentationEnabled_; }
    void disablePresentation() { presentationEnabled_ = false; }

    // Latches once: the first fault wins, later ones change nothing and log
    // nothing.
    void latchFault(FaultCause cause, std::string_view where, std::string_view detail);
    // A GPU fault of an operation outside the submit path: latched and
    // persisted in the marker.
    void failDevice(std::string_view where, std::string_view detail);
    // Writes the marker file; a marker that cannot be written only logs.
    static void persistFault(std::string_view where, std::string_view detail);
    // Logs a marker an earlier run left behind; the file stays.
    static void reportRecordedFault();

    bool faultLatched() const { return faultLatched_; }
    FaultCause faultCause() const { return faultCause_; }
    // "<cause name> at <where>: <detail>"; empty while nothing is latched.
    const std::string& faultText() const { return faultText_; }

private:
    bool presentationEnabled_ = true;
    bool faultLatched_ = false;
    FaultCause faultCause_ = FaultCause::gpuFault;
    std::string faultText_;
};

}  // namespace psx::render
