#include "game/render/DrawSection.h"

#include <array>
#include <span>

#include "game/runtime/guest_addresses.h"
#include "game/runtime/log_channels.h"
#include "psx/core/Core.h"
#include "psx/present/redraw/GuestRedraw.h"

namespace vlm {
namespace {

constexpr std::uint32_t kDrawScene = 0x8002A070;
constexpr std::uint32_t kDrawAlternate = 0x800742C4;
constexpr std::uint32_t kDrawFrame = 0x8003DEC4;
constexpr std::uint32_t kDrawOverlay = 0x8003E498;
constexpr std::uint32_t kDrawFade = 0x8003EFD4;
constexpr std::uint32_t kDrawFinish = 0x8002DC2C;

constexpr std::uint32_t kChainHead = 0x18A0;  // from the frame base

// The chain head words of the two frame buffers, as word offsets in main RAM.
constexpr std::uint32_t kWordOffsetBits = 0x001FFFFC;
constexpr std::uint32_t kHeadOfBufferA = 0x1BD5C8;
constexpr std::uint32_t kHeadOfBufferB = 0x1DEABC;

bool dispatchStep(psx::present::GuestRedraw& redraw, std::uint32_t step, std::span<const std::uint32_t> args = {}) {
    const bool returned = redraw.dispatch(step, args);
    keplin::debug(channel::kReplay, "vlm section step 0x{:08X}: {}", step, returned ? "returned" : "refused");
    return returned;
}

std::int16_t signedHalf(Core& core, std::uint32_t address) { return static_cast<std::int16_t>(core.mem_r16(address)); }

// The overlay step the two mode halfwords ask for: B = 1 or A = 1 draws the
// overlay over the frame, else A = 2 the fade; a sum of 0 neither.
bool drawOverlay(Core& core, psx::present::GuestRedraw& redraw, std::uint32_t frameBase) {
    const std::int16_t a = signedHalf(core, guest::kOverlayModeA);
    const std::int16_t b = signedHalf(core, guest::kOverlayModeB);
    if (a + b == 0) {
        return true;
    }
    if (b == 1 || a == 1) {
        return dispatchStep(redraw, kDrawOverlay, std::array{frameBase});
    }
    return a != 2 || dispatchStep(redraw, kDrawFade);
}

}  // namespace

// Each step reads the guest words it needs when it is reached, so that it
// sees the blended state the replay wrote before the run.
std::optional<std::uint32_t> DrawSection::draw(Core& core, psx::present::GuestRedraw& redraw) const {
    if (!redraw.run(guest::kDrawSection) || !dispatchStep(redraw, kDrawScene) ||
        (alternateUpdate && !dispatchStep(redraw, kDrawAlternate))) {
        return std::nullopt;
    }
    const std::uint32_t frameBase = core.mem_r32(guest::kFrameBase);
    if (!dispatchStep(redraw, kDrawFrame, std::array{frameBase}) || !drawOverlay(core, redraw, frameBase) ||
        !dispatchStep(redraw, kDrawFinish)) {
        return std::nullopt;
    }
    return frameBase + kChainHead;
}

bool DrawSection::linked(std::uint32_t address) const {
    const std::uint32_t word = address & kWordOffsetBits;
    return word == kHeadOfBufferA || word == kHeadOfBufferB;
}

}  // namespace vlm
