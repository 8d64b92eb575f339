#pragma once

#include <cstdint>
#include <span>

#include "psx/present/PixelSize.h"
#include "psx/present/record/PrimitiveMarks.h"
#include "psx/present/record/RecordEntry.h"
#include "psx/present/record/RecordWindows.h"

class Core;

// How a title is shown wider than the console's 4:3 picture: from the aspect
// selector, the window (sink) size and the title's declarations, a plan of
// how wide the native picture and the guest projection become, or, in crop
// mode, which band of a 4:3 picture fills the screen. The machine latches one
// plan and every frame uses it until the next latch.
namespace psx::present {

struct GuestProjectionInputs {
    bool devicePath = false;  // the GPU device's own picture is shown: nothing widens
    std::uint8_t aspect = 0;  // the title projection's aspect; 0 without one
    PixelSize native;         // the native picture
    PixelSize projection;     // the guest projection geometry
    std::int32_t draw = 0;    // the guest draw width
    PixelSize sink;           // the window
    std::int32_t maxWidth = 0;
    bool widescreen = false;  // crop mode
};

// numerator / denominator of the 4:3 picture's height that fills the window in crop mode.
struct CropBand {
    std::int32_t numerator = 0;
    std::int32_t denominator = 0;

    // Only a proper fraction crops.
    bool crops() const { return numerator > 0 && numerator < denominator; }
    friend constexpr bool operator==(const CropBand&, const CropBand&) = default;
};

struct GuestProjectionPlan {
    std::uint8_t aspect = 0;
    PixelSize native;
    PixelSize wideNative;
    PixelSize projection;
    PixelSize wideProjection;
    std::int32_t draw = 0;
    std::int32_t wideDraw = 0;
    std::int32_t nativeMargin = 0;
    std::int32_t projectionMargin = 0;
    std::int32_t projectionHalf = 0;
    std::int32_t projectionRight = 0;
    std::int32_t drawMargin = 0;
    std::int32_t drawRight = 0;
    CropBand band;
};

// The plan the machine latched; all zero until the first latch.
struct GuestPresentationState {
    GuestProjectionPlan plan;
};

// What the title's projection service latches: its geometry and draw width.
struct GuestProjectionGeometry {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t draw = 0;
};

inline constexpr std::int32_t kMaxWideWidth = 1024;

GuestProjectionPlan guestProjectionPlan(const GuestProjectionInputs& in);
// The simplest fraction with a denominator of 2 to 8 nearest the share; (0, 0) outside (0, 1).
CropBand cropBandForShare(double share);

// Latch a plan in the machine's Game. The window's size comes from the
// caller, which holds the render device.
GuestProjectionPlan latchRecordDisplay(Core& core, PixelSize size, PixelSize sink);
// Aborts without a Game or with a value not above 0.
GuestProjectionPlan latchGuestProjection(Core& core, GuestProjectionGeometry geometry, PixelSize sink);

// Whether the latched picture is wider than the native one (never on the device path).
bool widePresentation(const Core& core);
std::int32_t widePresentationWidth(const Core& core);
// The display area's size, 320 x 240 for a side that is not above 0.
PixelSize nativeDisplaySize(Core& core);

// How a sealed record's extra width splits left and right, and how much of
// it real picture fills; zeros while the latched picture is not wide.
RecordWindows frameWindows(Core& core);
// Whether the title's crop classifier keeps the packet's primitive on the
// UI layer of the latched crop band; false without either.
bool cropShowsUi(Core& core, std::uint32_t packetAddress);
// Marks every primitive of a sealed record for the crop's UI layer.
void classifyCropLayers(Core& core, PrimitiveMarks entries);

}  // namespace psx::present
