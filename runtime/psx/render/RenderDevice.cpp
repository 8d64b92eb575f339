#include "psx/render/RenderDevice.h"

#include <algorithm>
#include <fstream>

#include "keplin/log.h"
#include "keplin/platform.h"

namespace psx::render {
namespace {

constexpr std::string_view kChannel = "render";
constexpr std::string_view kUserDirectoryName = "orvanta";
constexpr std::string_view kMarkerName = "gpu_fault";
// The most of an earlier marker a report shows.
constexpr std::size_t kReportedMarkerBytes = 511;

// The marker's path, its directory made; empty (after a warning where one
// is due) when there is none.
std::optional<std::filesystem::path> markerPath(bool warnWithoutDirectory) {
    const std::optional<std::filesystem::path> directory = keplin::platform::user_data_directory(kUserDirectoryName);
    if (!directory) {
        if (warnWithoutDirectory) {
            keplin::warn(kChannel, "cannot record the GPU fault: no user data directory");
        }
        return std::nullopt;
    }
    std::string error;
    if (!keplin::platform::ensure_user_data_directory(*directory, error)) {
        keplin::warn(kChannel, "cannot create {}: {}", directory->string(), error);
        return std::nullopt;
    }
    return *directory / kMarkerName;
}

}  // namespace

void RenderDevice::latchFault(FaultCause cause, std::string_view where, std::string_view detail) {
    if (faultLatched_) {
        return;
    }
    faultLatched_ = true;
    faultCause_ = cause;
    faultText_ = fmt::format("{} at {}: {}", faultCauseName(cause), where, detail);
    presentationEnabled_ = false;
    keplin::error(kChannel,
                  "{}; the renderer is latched off for the rest of this process and no later capture is a picture of "
                  "the game",
                  faultText_);
}

void RenderDevice::failDevice(std::string_view where, std::string_view detail) {
    latchFault(FaultCause::gpuFault, where, detail);
    persistFault(where, detail);
}

void RenderDevice::persistFault(std::string_view where, std::string_view detail) {
    const std::optional<std::filesystem::path> path = markerPath(true);
    if (!path) {
        return;
    }
    std::ofstream out(*path, std::ios::binary | std::ios::trunc);
    if (!out) {
        keplin::warn(kChannel, "could not write the GPU-fault marker {}", path->string());
        return;
    }
    out << fmt::format("orvanta GPU fault\nwhere: {}\ndetail: {}\n", where, detail);
    out.close();
    keplin::error(kChannel, "GPU fault recorded in {}", path->string());
}

void RenderDevice::reportRecordedFault() {
    const std::optional<std::filesystem::path> path = markerPath(false);
    if (!path) {
        return;
    }
    std::ifstream in(*path, std::ios::binary);
    if (!in) {
        return;
    }
    std::string text(kReportedMarkerBytes, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    std::replace(text.begin(), text.end(), '\n', ' ');
    keplin::warn(kChannel, "an earlier run recorded a GPU fault in {}: {}; the kernel log names the process it hit",
                 path->string(), text);
}

}  // namespace psx::render
