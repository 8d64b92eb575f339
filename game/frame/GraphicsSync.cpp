/*
 * Replaces four of the game's graphics routines with native overrides that drive the game's own
 * graphics-library routines as nested guest calls, each returning to the graphics set-up's entry.
 * Both set-ups clear screen regions, fill in the draw and display areas of buffers A and B and
 * clear their ordering tables. Each then places the displays, selects a buffer twice, sets the
 * screen sprites and publishes the buffer words, in that order. The field barrier and the frame
 * driver share runDeferredFieldService. Session's fieldCallActive decides whether the barrier
 * serves already published fields or ends the host turn.
 */
#include "game/frame/GraphicsSync.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <optional>

#include "cpu/execution.h"
#include "cpu/native_dispatch.h"
#include "game/execution/GuestRegisters.h"
#include "game/execution/guest_calls.h"
#include "game/runtime/Session.h"
#include "game/runtime/guest_addresses.h"
#include "game/runtime/log_channels.h"
#include "keplin/fatal.h"
#include "psx/core/Core.h"
#include "psx/hle/gpr.h"

namespace vlm {
namespace {

constexpr auto kMappedStore = psx::cpu::ExecutableWriteSource::mapped_store;
constexpr std::string_view kOwner = "native graphics owner";

constexpr std::uint32_t kGraphicsInit = 0x8003A218;
constexpr std::uint32_t kResidentGraphicsInit = 0x80039D9C;
constexpr std::uint32_t kFieldBarrier = 0x8003FA68;
// Every call here returns where the game's graphics set-up makes its calls.
constexpr std::uint32_t kReturnAddress = kGraphicsInit;

// The game's graphics-library routines.
constexpr std::uint32_t kClearRectangle = 0x80085BE8;
constexpr std::uint32_t kSetDrawArea = 0x80084DAC;
constexpr std::uint32_t kSetDisplayArea = 0x80084E64;
constexpr std::uint32_t kTexturePage = 0x80084EA0;
constexpr std::uint32_t kClearOrderingTable = 0x80085F5C;
constexpr std::uint32_t kSetScreenSprite = 0x80086960;
constexpr std::uint32_t kDrawAreaPacket = 0x800869B8;
constexpr std::uint32_t kPutDrawArea = 0x80086320;
constexpr std::uint32_t kDrawOrderingTable = 0x80086054;
constexpr std::uint32_t kResetCallbacks = 0x80088920;
constexpr std::uint32_t kResetGraphics = 0x80085594;

// Offsets into a frame buffer, a block of the game's per-frame graphics state.
constexpr std::uint32_t kSecondDrawArea = 0x5C;
constexpr std::uint32_t kDrawAreaModes = 0x16;
constexpr std::uint32_t kDisplayArea = 0x270;
constexpr std::uint32_t kDisplayHeight = 0x27E;
constexpr std::uint32_t kDisplayOriginX = 0x278;
constexpr std::uint32_t kDisplayOriginY = 0x27A;
constexpr std::uint32_t kScreenSprite = 0x290;
constexpr std::uint32_t kFirstAreaPacket = 0x170;
constexpr std::uint32_t kSecondAreaPacket = 0x1B0;
constexpr std::uint32_t kTexturePageWord = 0x70;
constexpr std::uint32_t kOrderingTable = 0x2B4;
constexpr std::uint32_t kPacketArea = 0x2C4;
constexpr std::uint32_t kChainHead = 0x18A0;
constexpr std::uint32_t kBufferTail = 0x1924;
// Passed, together with each buffer's table address, as the entry count when that buffer's
// ordering table is cleared.
constexpr std::uint32_t kOrderingTableEntries = 1404;

// The most fields the frame driver publishes for one frame.
constexpr std::uint32_t kSuppliedFieldCap = 4;

// Every draw-area and display-area call here takes this as its stack argument, except the resident
// set-up's second draw areas. placeDisplays also writes it as each buffer's display height.
constexpr std::uint32_t kFieldHeight = 240;
constexpr std::uint32_t kSpriteHeight = 256;

struct Rect {
    std::int16_t x, y, w, h;
};

// A call of a graphics-library routine: a0 to a3, and the stack argument when given.
void call(Core& core, std::uint32_t routine, std::array<std::uint32_t, 4> arguments,
          std::optional<std::uint32_t> stackArgument = std::nullopt) {
    callGuestToReturn(
        core,
        {.site = {routine, kReturnAddress}, .arguments = arguments, .stackArgument = stackArgument, .owner = kOwner});
}

// Makes the same call as `call`, but with no stack argument, and returns the routine's result. It
// is used only for the texture page value.
std::uint32_t callForValue(Core& core, std::uint32_t routine, std::array<std::uint32_t, 4> arguments) {
    return callGuestToReturn(core, {.site = {routine, kReturnAddress}, .arguments = arguments, .owner = kOwner});
}

// Four consecutive halfwords: x at +0, y at +2, w at +4 and h at +6, each cast to unsigned 16
// bits.
void writeRect(Core& core, std::uint32_t address, Rect rect) {
    core.mem_w16(address, static_cast<std::uint16_t>(rect.x), kMappedStore);
    core.mem_w16(address + 2, static_cast<std::uint16_t>(rect.y), kMappedStore);
    core.mem_w16(address + 4, static_cast<std::uint16_t>(rect.w), kMappedStore);
    core.mem_w16(address + 6, static_cast<std::uint16_t>(rect.h), kMappedStore);
}

// One scratch rectangle is rewritten before every clear. Each clear therefore has to complete its
// call before the next one overwrites the rectangle.
void clear(Core& core, std::uint32_t rectAddress, Rect rect) {
    writeRect(core, rectAddress, rect);
    call(core, kClearRectangle, {rectAddress, 0, 0, 0});
}

// Stores one byte at a time at rising addresses, so the destination need not be aligned.
void writeBytes(Core& core, std::uint32_t address, std::initializer_list<std::uint8_t> bytes) {
    for (const std::uint8_t byte : bytes) {
        core.mem_w8(address++, byte, kMappedStore);
    }
}

void clearOrderingTable(Core& core, std::uint32_t buffer) {
    call(core, kClearOrderingTable, {buffer + kOrderingTable, kOrderingTableEntries, 0, 0});
}

// The field height and the display origin into both display areas.
void placeDisplays(Core& core) {
    // The origins are 32-bit guest words, but only their low 16 bits are stored. For example,
    // 0x10040 is written as 0x0040.
    const std::uint32_t x = core.mem_r32(guest::kDisplayOriginX);
    const std::uint32_t y = core.mem_r32(guest::kDisplayOriginY);
    for (const std::uint32_t buffer : {guest::kBufferA, guest::kBufferB}) {
        core.mem_w16(buffer + kDisplayHeight, kFieldHeight, kMappedStore);
    }
    for (const std::uint32_t buffer : {guest::kBufferA, guest::kBufferB}) {
        core.mem_w16(buffer + kDisplayOriginX, static_cast<std::uint16_t>(x), kMappedStore);
    }
    for (const std::uint32_t buffer : {guest::kBufferA, guest::kBufferB}) {
        core.mem_w16(buffer + kDisplayOriginY, static_cast<std::uint16_t>(y), kMappedStore);
    }
}

// Puts the other buffer (A when the frame base holds neither) and hands its areas to the game.
void selectGraphicsBuffer(Core& core) {
    // Two calls in a row alternate the buffers. Starting from A gives B then A; starting from B
    // gives A then B; starting from neither gives A then B.
    const std::uint32_t next = core.mem_r32(guest::kFrameBase) == guest::kBufferA ? guest::kBufferB : guest::kBufferA;
    core.mem_w32(guest::kBufferTailWord, next + kBufferTail, kMappedStore);
    core.mem_w32(guest::kFrameBase, next, kMappedStore);
    core.mem_w32(guest::kPacketCursor, next + kPacketArea, kMappedStore);
    core.mem_w16(guest::kDrawFlags, 0xFFFF, kMappedStore);
    // The new buffer's display area goes to the put-draw-area routine and its chain head to the
    // ordering-table routine. The draw-sync routine is then called before this function returns.
    call(core, kPutDrawArea, {next + kDisplayArea, 0, 0, 0});
    call(core, kDrawOrderingTable, {next + kChainHead, 0, 0, 0});
    call(core, guest::kDrawSync, {0, 0, 0, 0});
}

void setScreenSprites(Core& core, std::uint32_t rectAddress) {
    writeRect(core, rectAddress, {0, 0, 256, 256});
    // The halfword is sign-extended before it is passed as a3. For example, 0xFFFF becomes
    // 0xFFFFFFFF and 0x0002 stays 2.
    const auto mode = static_cast<std::uint32_t>(
        static_cast<std::int32_t>(static_cast<std::int16_t>(core.mem_r16(guest::kSpriteMode))));
    for (const std::uint32_t buffer : {guest::kBufferA, guest::kBufferB}) {
        // Both buffers take the same 256 by 256 rectangle, passed by address as the stack
        // argument.
        call(core, kSetScreenSprite, {buffer + kScreenSprite, 1, 1, mode}, rectAddress);
    }
}

// The words that follow from which buffer is current.
void publishBufferWords(Core& core, std::uint32_t residentGraphics) {
    // When A is current, the palette comes from kPaletteA, the draw pool is A's and the spare pool
    // is B's. When any other buffer is current, every one of these choices is swapped.
    const bool aCurrent = core.mem_r32(guest::kFrameBase) == guest::kBufferA;
    core.mem_w32(guest::kCurrentPalette, core.mem_r32(aCurrent ? guest::kPaletteA : guest::kPaletteB), kMappedStore);
    core.mem_w16(guest::kOverlayModeB, 0, kMappedStore);
    core.mem_w32(guest::kDrawPool, aCurrent ? guest::kPoolOfA : guest::kPoolOfB, kMappedStore);
    core.mem_w32(guest::kSparePool, aCurrent ? guest::kPoolOfB : guest::kPoolOfA, kMappedStore);
    core.mem_w32(guest::kResidentGraphics, residentGraphics, kMappedStore);
}

void initializeGraphicsWithoutGuestVSync(Core* machine) {
    Core& core = *machine;
    const GuestRegisters saved(core);
    // The stack pointer drops 64 bytes and the scratch rectangle sits 24 bytes above it. For
    // example, an entry sp of 0x801FFF00 gives sp 0x801FFEC0 and the rectangle at 0x801FFED8.
    const std::uint32_t entrySp = core.gpr(Core::kRegSp);
    core.gpr(Core::kRegSp) = entrySp - 64;
    const std::uint32_t rect = entrySp - 40;

    // Both clears are issued before the single draw-sync call that follows them.
    clear(core, rect, {0, 256, 640, 255});
    clear(core, rect, {0, 511, 640, 1});
    call(core, guest::kDrawSync, {0, 0, 0, 0});

    // Buffer A's draw area gets a1=320 and its display area gets a1=0; buffer B's values are
    // swapped. Each buffer's display-area argument therefore equals the other buffer's draw-area
    // argument.
    call(core, kSetDrawArea, {guest::kBufferA, 320, 256, 320}, kFieldHeight);
    call(core, kSetDisplayArea, {guest::kBufferA + kDisplayArea, 0, 256, 320}, kFieldHeight);
    // The resident set-up writes the same six bytes except that the third is 0. It sets that byte
    // to 1 later.
    writeBytes(core, guest::kBufferA + kDrawAreaModes, {1, 0, 1, 0x40, 0x80, 0x80});
    clearOrderingTable(core, guest::kBufferA);

    call(core, kSetDrawArea, {guest::kBufferB, 0, 256, 320}, kFieldHeight);
    call(core, kSetDisplayArea, {guest::kBufferB + kDisplayArea, 320, 256, 320}, kFieldHeight);
    writeBytes(core, guest::kBufferB + kDrawAreaModes, {1, 0, 1, 0x40, 0x80, 0x80});
    clearOrderingTable(core, guest::kBufferB);

    // The display height and origin are written before the buffer selection, which passes each new
    // buffer's display area on to the game.
    placeDisplays(core);
    selectGraphicsBuffer(core);
    selectGraphicsBuffer(core);
    setScreenSprites(core, rect);
    // The plain set-up publishes 0 as the resident-graphics word; the resident set-up publishes 1.
    publishBufferWords(core, 0);
}

// The resident set-up: the whole VRAM width, two draw areas per buffer.
void initializeResidentGraphicsOverride(Core* machine) {
    Core& core = *machine;
    const GuestRegisters saved(core);
    const std::uint32_t entrySp = core.gpr(Core::kRegSp);
    // Uses a 72-byte frame with the rectangle again 24 bytes above the new stack pointer. For
    // example, an entry sp of 0x801FFF00 gives the rectangle at 0x801FFED0.
    core.gpr(Core::kRegSp) = entrySp - 72;
    const std::uint32_t rect = entrySp - 48;

    // Clears the 1023-wide regions first, then single-pixel columns at x 1023, all before the one
    // draw-sync call.
    clear(core, rect, {0, 256, 1023, 255});
    clear(core, rect, {0, 511, 1023, 1});
    clear(core, rect, {1023, 256, 1, 255});
    clear(core, rect, {1023, 511, 1, 1});
    call(core, guest::kDrawSync, {0, 0, 0, 0});

    call(core, kSetDrawArea, {guest::kBufferA, 512, 256, 512}, kFieldHeight);
    writeBytes(core, guest::kBufferA + kDrawAreaModes, {1, 0, 0, 0x40, 0x80, 0x80});
    // Each buffer gets a second draw area at kSecondDrawArea, with height 256 instead of the field
    // height.
    call(core, kSetDrawArea, {guest::kBufferA + kSecondDrawArea, 512, 0, 512}, kSpriteHeight);
    call(core, kSetDisplayArea, {guest::kBufferA + kDisplayArea, 0, 256, 512}, kFieldHeight);
    // The texture-page routine runs once per buffer with the same arguments. Its result is
    // truncated to 16 bits and stored in that buffer's texture page word.
    core.mem_w16(guest::kBufferA + kTexturePageWord,
                 static_cast<std::uint16_t>(callForValue(core, kTexturePage, {2, 1, 0x300, 0})), kMappedStore);
    call(core, kDrawAreaPacket, {guest::kBufferA + kFirstAreaPacket, guest::kBufferA, 0, 0});
    call(core, kDrawAreaPacket, {guest::kBufferA + kSecondAreaPacket, guest::kBufferA + kSecondDrawArea, 0, 0});
    // The third mode byte becomes 1 only after both area packets are built, so the packet calls
    // run while it still holds the 0 that writeBytes stored.
    core.mem_w8(guest::kBufferA + kDrawAreaModes + 2, 1, kMappedStore);
    clearOrderingTable(core, guest::kBufferA);

    call(core, kSetDrawArea, {guest::kBufferB, 0, 256, 512}, kFieldHeight);
    writeBytes(core, guest::kBufferB + kDrawAreaModes, {1, 0, 0, 0x40, 0x80, 0x80});
    call(core, kSetDisplayArea, {guest::kBufferB + kDisplayArea, 512, 256, 512}, kFieldHeight);
    call(core, kSetDrawArea, {guest::kBufferB + kSecondDrawArea, 512, 0, 512}, kSpriteHeight);
    core.mem_w16(guest::kBufferB + kTexturePageWord,
                 static_cast<std::uint16_t>(callForValue(core, kTexturePage, {2, 1, 0x300, 0})), kMappedStore);
    call(core, kDrawAreaPacket, {guest::kBufferB + kFirstAreaPacket, guest::kBufferB, 0, 0});
    call(core, kDrawAreaPacket, {guest::kBufferB + kSecondAreaPacket, guest::kBufferB + kSecondDrawArea, 0, 0});
    core.mem_w8(guest::kBufferB + kDrawAreaModes + 2, 1, kMappedStore);
    clearOrderingTable(core, guest::kBufferB);

    placeDisplays(core);
    selectGraphicsBuffer(core);
    selectGraphicsBuffer(core);
    setScreenSprites(core, rect);
    publishBufferWords(core, 1);
}

void shutdownGraphicsWithoutGuestVSync(Core* machine) {
    Core& core = *machine;
    const GuestRegisters saved(core);
    // Calls the draw-sync routine twice, then resets the callbacks, shuts down the pad owner and
    // resets graphics with a0=3, in that order.
    call(core, guest::kDrawSync, {0, 0, 0, 0});
    call(core, guest::kDrawSync, {0, 0, 0, 0});
    call(core, kResetCallbacks, {0, 0, 0, 0});
    session(core).padOwner.shutdown(core);
    call(core, kResetGraphics, {3, 0, 0, 0});
}

// The game waits for a0 display fields. Within a call that must return in
// its field they are served from the fields the frame driver published;
// within a field-spanning call the call stops here until the next frame.
void completeOwnedFieldBarrier(Core* machine) {
    Core& core = *machine;
    // The requested count is read from a0 before any nested call can change the registers.
    const std::uint32_t requested = core.gpr(psx::hle::gpr::kA0);
    const GuestRegisters saved(core);
    Session& title = session(core);
    std::uint32_t fields = requested;
    if (!title.fieldCallActive) {
        // Outside a field-spanning call, at most four published fields are served, and never fewer
        // than requested. For example, a field count of 6 with a request of 2 publishes 4, while a
        // count of 1 with a request of 2 is fatal.
        const std::uint32_t supplied = std::min(core.mem_r32(guest::kFieldCount), kSuppliedFieldCap);
        if (supplied < requested) {
            keplin::fatal(channel::kFrame, "field barrier requested {} fields after the native owner supplied only {}",
                          requested, supplied);
        }
        fields = supplied;
    }
    publishFieldBarrier(core, fields);
    // Inside a field-spanning call, the requested count is published as it stands. The barrier is
    // then marked serviced and guest execution exits at a frame boundary, so the call continues on
    // the next frame.
    if (title.fieldCallActive) {
        title.fieldServiced = true;
        psx::cpu::requestExecutionExit(core, psx::cpu::ExecutionExitReason::frame_boundary);
    }
}

}  // namespace

// Installs native overrides at the two set-up entries, the barrier entry and the shared shutdown
// address.
void GraphicsSync::install(Core& core) {
    using psx::cpu::NativeReturn;
    psx::cpu::installNativeOverride(core, kGraphicsInit, "graphics-init", initializeGraphicsWithoutGuestVSync,
                                    NativeReturn::Value);
    psx::cpu::installNativeOverride(core, kResidentGraphicsInit, "resident-graphics-init",
                                    initializeResidentGraphicsOverride, NativeReturn::Value);
    psx::cpu::installNativeOverride(core, guest::kGraphicsShutdown, "graphics-shutdown",
                                    shutdownGraphicsWithoutGuestVSync, NativeReturn::Value);
    psx::cpu::installNativeOverride(core, kFieldBarrier, "field-barrier", completeOwnedFieldBarrier,
                                    NativeReturn::Value);
}

bool runDeferredFieldService(Core& core, std::uint32_t fields, std::uint32_t returnAddress, std::string_view owner) {
    // The field count, a zero phase and a request of 1 are written before the service runs. The
    // service then has to clear the request for this call to return true.
    core.mem_w32(guest::kFieldCount, fields, kMappedStore);
    core.mem_w32(guest::kDeferredDisplayPhase, 0, kMappedStore);
    core.mem_w32(guest::kDeferredDisplayRequest, 1, kMappedStore);
    callGuestToReturn(core, {.site = {guest::kDeferredFieldService, returnAddress},
                             .arguments = std::array<std::uint32_t, 4>{},
                             .owner = owner});
    return core.mem_r32(guest::kDeferredDisplayRequest) == 0;
}

void publishFieldBarrier(Core& core, std::uint32_t fields) {
    const GuestRegisters saved(core);
    // Returns to the graphics set-up's entry like the other calls here. If the service leaves the
    // request unacknowledged, that is fatal.
    if (!runDeferredFieldService(core, fields, kReturnAddress, kOwner)) {
        keplin::fatal(channel::kFrame, "native field barrier did not receive deferred-display acknowledgement");
    }
}

}  // namespace vlm
