// The title picker's costs: the drawn logo per call (a fresh private GPU,
// the frame's VRAM copied in, the logo's sprite and quad drawn and read
// back), and one picker turn with its focused panel booted, offscreen (no
// window, presentation off), unpaced. Goal: a drawn logo under 2 ms.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "keplin/cvar.h"
#include "psx/gpu/device/GpuDevice.h"
#include "psx/host/PickerContent.h"
#include "psx/host/PickerRuntime.h"
#include "psx/host/PickerSession.h"
#include "psx/host/TitleAvailabilityProbe.h"
#include "psx/host/TitleCatalog.h"
#include "psx/present/logo/DrawnLogo.h"
#include "support/fixture_runtime.h"
#include "support/logo_fixture.h"
#include "support/process_objects.h"

namespace {

using Clock = std::chrono::steady_clock;

// Each timed logo call counts toward a median, so an odd outlier call does not move the figure.
constexpr int kLogoCalls = 200;
// Turns timed beyond the first: main runs pickerRun(1) and pickerRun(1 + kTurns) and divides their
// difference by this count.
constexpr std::uint64_t kTurns = 120;

// Wall time from `start` to now in fractional milliseconds, read from the steady clock so clock
// adjustments cannot skew it.
double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The logo fixture's frame as a record: its 32x16 logo, the left half a
// sprite and the right half a quad, from page (640, 0) with the CLUT at (0, 480).
psx::present::FrameRecord logoRecord() {
    using psx::present::DrawPrimitive;
    using psx::present::PrimitiveKind;
    // The left half: one textured 16x16 sprite at screen (100, 60), so it covers columns 100
    // through 115.
    DrawPrimitive sprite;
    sprite.kind = PrimitiveKind::sprite;
    sprite.vertexCount = 1;
    sprite.textured = true;
    sprite.width = 16;
    sprite.height = 16;
    sprite.vertices[0] = {.x = 100, .y = 60};
    // Shifting 480 left by 6 puts CLUT row 480 above the low six bits, which stay zero for column
    // 0, giving the (0, 480) the record describes.
    sprite.clutAttribute = 480 << 6;
    sprite.state.texPageX = 640;
    // Inclusive bottom-right corner of the draw area, so the area spans 320 x 240 pixels from the
    // origin.
    sprite.state.drawAreaX1 = 319;
    sprite.state.drawAreaY1 = 239;
    // Copied from the sprite so the quad keeps its texturing, CLUT and page state, and only its
    // kind and vertices change.
    DrawPrimitive quad = sprite;
    quad.kind = PrimitiveKind::polygon;
    quad.vertexCount = 4;
    // The right half: x 116 to 132 starts just past the sprite's last column, and u 16 to 32 takes
    // the texture columns the sprite's 16 did not.
    quad.vertices[0] = {.x = 116, .y = 60, .u = 16, .v = 0};
    quad.vertices[1] = {.x = 132, .y = 60, .u = 32, .v = 0};
    quad.vertices[2] = {.x = 116, .y = 76, .u = 16, .v = 16};
    quad.vertices[3] = {.x = 132, .y = 76, .u = 32, .v = 16};
    psx::present::FrameRecord record;
    record.append(sprite);
    record.append(quad);
    return record;
}

// The machine and its VRAM upload are built once outside the loop, so only the drawnLogo call
// itself is timed.
double drawnLogoMedian() {
    psx::gpu::GpuDevice machine;
    // 8 x 16 halfwords at (640, 0), the page the record's texPageX names, all holding the same
    // value.
    std::vector<std::uint16_t> texels(8 * 16, 0x2121);
    machine.loadImage({640, 0, 8, 16}, texels, 0);
    const std::array<std::uint16_t, 16> clut{0, 0x7FFF, 0x033F};
    // Sixteen entries on row 480 at column 0, where the record's clutAttribute points; entries
    // past the three listed are zero.
    machine.loadImage({0, 480, 16, 1}, clut, 0);
    const psx::present::FrameRecord record = logoRecord();
    std::vector<double> times;
    for (int i = 0; i < kLogoCalls; ++i) {
        const Clock::time_point start = Clock::now();
        const std::optional<psx::host::LogoImage> logo =
            psx::present::drawnLogo(record, machine.vram(), testsupport::kLogoTextures);
        times.push_back(millisecondsSince(start));
        // Checked after the time is recorded, so the check is not timed; a missing logo or one not
        // 32 wide ends the program with status 1 and no figures.
        if (!logo || logo->width != 32) {
            std::fprintf(stderr, "picker_bench: the logo was not drawn\n");
            std::exit(1);
        }
    }
    std::sort(times.begin(), times.end());
    // With 200 sorted times this reads index 100, the upper of the two middle values.
    return times[times.size() / 2];
}

// A whole picker run of `turns` turns, its first booting the focused panel.
double pickerRun(std::uint64_t turns) {
    // Probes the relative path "scratch/bin", which main has filled with the two title executables
    // under the scratch work directory.
    const std::vector<psx::host::TitleAvailability> entries =
        psx::host::TitleAvailabilityProbe("scratch/bin", testsupport::kPickerCatalog).probe();
    const psx::host::PickerContent content(entries, {});
    const testsupport::PickerCatalog catalog;
    testsupport::ProcessObjects objects;
    // Offscreen timing: nothing is presented, so no display work enters the figure.
    objects.device.disablePresentation();
    // Caps the run at `turns` turns, so picker.run() returns after that many.
    objects.budget.limit = turns;
    psx::host::PickerRuntime runtime;
    psx::host::PickerSession picker(runtime, catalog, content, objects.services);
    // Only picker.run() is timed; the probe and the construction of the session and its objects
    // are left out.
    const Clock::time_point start = Clock::now();
    picker.run();
    return millisecondsSince(start);
}

}  // namespace

int main() {
    // Overwrite flag 0 keeps any driver the caller already chose and falls back to offscreen video
    // and dummy audio.
    setenv("SDL_VIDEO_DRIVER", "offscreen", 0);
    setenv("SDL_AUDIO_DRIVER", "dummy", 0);
    testsupport::ScratchDirectory scratch("picker-bench");
    // HOME and XDG_CONFIG_HOME are forced to the scratch directory, so anything that reads them
    // during the runs finds scratch paths.
    setenv("HOME", (scratch / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (scratch / "config").c_str(), 1);
    std::filesystem::create_directories(scratch / "work");
    // Must precede the executable writes and the probes, because both use the relative
    // "scratch/bin" and resolve it under this work directory.
    std::filesystem::current_path(scratch / "work");
    testsupport::writeBytes(testsupport::kFixtureTitle.defaultExecutable("scratch/bin"),
                            testsupport::guestExecutable("fixture_title"));
    testsupport::writeBytes(testsupport::kLogoTitle.defaultExecutable("scratch/bin"),
                            testsupport::guestExecutable("logo_title"));
    // Set before either picker run, so both runs are unpaced, as the printed figure states.
    keplin::cvar::find("ORVANTA_NOPACE")->apply("1", keplin::cvar::Layer::runtime);

    const double logo = drawnLogoMedian();
    const double first = pickerRun(1);
    // The difference removes the setup and the booting first turn. For example, 50 ms for one turn
    // and 290 ms for 121 gives (290 - 50) / 120 = 2 ms a turn.
    const double longer = pickerRun(1 + kTurns);
    std::printf("drawn logo, fresh device per call:   %8.3f ms (median of %d; goal: under 2 ms)\n", logo, kLogoCalls);
    std::printf("picker turn, focused panel booted:   %8.3f ms (mean of %llu, offscreen, unpaced)\n",
                (longer - first) / static_cast<double>(kTurns), static_cast<unsigned long long>(kTurns));
    return 0;
}
