/*
 * Serves several GpuDevice objects from the one process-wide kit GPU. sBound names the device
 * whose state the kit holds, and bind, through takeKit, parks the previous device's bytes before
 * restoring or powering up this one's. A port access takes a census mark before it reaches the
 * kit. It then brings lastProbe_ up to date through noteAccess and followKit, and hands the probe
 * to the record tap. advanceTo feeds the kit time in slices. The kit's field-end callback sets
 * fieldEnded_, which makes the next slice restart the kit's frame. sLive counts live devices so
 * that the kit is initialised by the first and destroyed by the last.
 */
#include "psx/gpu/device/GpuDevice.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "keplin/fatal.h"
#include "kit/gpu/gpu.h"
#include "kit/gpu/hardware.h"

namespace psx::gpu {
namespace {

constinit const keplin::Channel kChannel{"gpu-device"};
constexpr std::uint32_t kGp0Port = GPU_PORT_GP0;
constexpr std::uint32_t kGp1Port = GPU_PORT_GP1;
// Slices of emulated time the kit runs at once, so a field end inside a
// long advance restarts the kit's frame promptly.
constexpr psx::frame::CpuTicks kAdvanceSlice = 2048;
constexpr std::uint32_t kUploadCommand = 0xA0000000;
constexpr std::size_t kVramPixels = kit::gpu::kVramPixels;
// Both bits of this mask must be set for a display mode to count as the interlaced 480-line mode.
constexpr std::uint32_t kInterlaced480 = 0x24;

// The kit's bytes of its state, in memory the C allocator owns.
std::vector<std::uint8_t> saveKitState() {
    KitStateStream stream{};
    const int saved = GPU_StateAction(&stream, 0, 0);
    // The bytes are copied out and the kit's buffer freed before the check, so the buffer is
    // released on every path.
    std::vector<std::uint8_t> bytes(stream.data, stream.data + stream.length);
    std::free(stream.data);
    if (saved == 0 || bytes.empty()) {
        keplin::fatal(kChannel, "Kit GPU_StateAction refused to save");
    }
    return bytes;
}

bool loadKitState(std::span<const std::uint8_t> bytes) {
    // The kit only reads through a load stream's data pointer.
    KitStateStream stream{const_cast<std::uint8_t*>(bytes.data()), bytes.size(), bytes.size(), 0};
    return GPU_StateAction(&stream, 1, 0) != 0;
}

std::int32_t displaySkip() {
    GPU_Display display{};
    GPU_GetDisplay(&display);
    // −1 means no field parity applies: either the mode is not interlaced 480 or the kit shows
    // both fields. Otherwise the result is the parity of the interlace field plus the display's
    // start y. For example, field 1 with start y 0 gives 1, and with start y 1 gives 0.
    if ((display.mode & kInterlaced480) != kInterlaced480 || GPU_GetBothFields() != 0) {
        return -1;
    }
    return static_cast<std::int32_t>((GPU_GetInterlaceField() + static_cast<std::uint32_t>(display.start_y)) & 1);
}

GPU_DrawRegisters kitDrawRegisters() {
    GPU_DrawRegisters kit{};
    GPU_GetDrawRegisters(&kit);
    return kit;
}

// The draw registers with the displayed field's parity, which only the
// display registers and the interlace field move.
Gp0DrawRegisters drawRegisters(const GPU_DrawRegisters& kit, std::int32_t skip) {
    Gp0DrawRegisters registers;
    registers.drawAreaX0 = kit.draw_area_x0;
    registers.drawAreaY0 = kit.draw_area_y0;
    registers.drawAreaX1 = kit.draw_area_x1;
    registers.drawAreaY1 = kit.draw_area_y1;
    registers.offsetX = kit.offset_x;
    registers.offsetY = kit.offset_y;
    registers.texPageX = kit.tex_page_x;
    registers.texPageY = kit.tex_page_y;
    // The depth is clamped to bits15 here, while applyTexPageAttribute leaves it unclamped.
    registers.textureDepth =
        std::min(static_cast<present::TextureDepth>(kit.texture_depth), present::TextureDepth::bits15);
    registers.blendMode = kit.blend_mode;
    registers.windowMaskX = kit.window_mask_x;
    registers.windowMaskY = kit.window_mask_y;
    registers.windowOffsetX = kit.window_offset_x;
    registers.windowOffsetY = kit.window_offset_y;
    registers.setMask = kit.set_mask != 0;
    registers.checkMask = kit.check_mask != 0;
    registers.texDisable = kit.tex_disable != 0;
    registers.texDisableAllowed = kit.tex_disable_allowed != 0;
    registers.flipX = kit.flip_x != 0;
    registers.flipY = kit.flip_y != 0;
    registers.dfe = kit.dfe != 0;
    registers.displaySkip = skip;
    // When dfe is set, no row parity counts as undrawn.
    registers.undrawnRowParity = registers.dfe ? -1 : registers.displaySkip;
    return registers;
}

std::uint8_t expand5(std::uint16_t pixel, int shift) {
    const auto value = static_cast<std::uint8_t>((pixel >> shift) & 0x1F);
    // The top bits are repeated into the low three, so 31 becomes 255 and 16 becomes 132.
    return static_cast<std::uint8_t>(value << 3 | value >> 2);
}

}  // namespace

GpuDevice* GpuDevice::sBound = nullptr;
unsigned GpuDevice::sLive = 0;

GpuDevice::GpuDevice() {
    // Only the first live device initialises the kit; later devices share it.
    if (sLive == 0 && GPU_Init(0, 0, 239, 0) == 0) {
        keplin::fatal(kChannel, "Kit GPU_Init failed");
    }
    ++sLive;
}

GpuDevice::~GpuDevice() {
    // Clearing sBound keeps a later takeKit from parking the state of a destroyed device.
    if (sBound == this) {
        sBound = nullptr;
    }
    if (--sLive == 0) {
        GPU_Destroy();
    }
}

void GpuDevice::takeKit() {
    if (sBound != nullptr) {
        // The kit keeps one device's captures at a time.
        sBound->tap_.takeCaptures();
        sBound->parked_ = saveKitState();
    }
    // powered_ means this device was bound before and its state lies parked. Only its first bind
    // powers up a fresh kit.
    if (powered_) {
        if (!loadKitState(parked_)) {
            keplin::fatal(kChannel, "Kit GPU_StateAction could not restore a parked device");
        }
    } else {
        GPU_Power();
        powered_ = true;
    }
    // Swapping with an empty vector releases the parked buffer's memory. The kit now holds the
    // live state.
    std::vector<std::uint8_t>().swap(parked_);
    sBound = this;
    // The frame is restarted and the probe reread, so that after a switch the tap sees the
    // restored state rather than the previous device's.
    startFrame();
    followKit();
}

void GpuDevice::startFrame() {
    GPU_StartFrame();
    fieldEnded_ = false;
}

void GpuDevice::finishAccess(CensusMark mark) {
    noteAccess(mark);
    followKit();
}

void GpuDevice::followKit() {
    followRegisters(displaySkip());
    lastProbe_.clutTag = GPU_GetClutTag();
    lastProbe_.clutCache = {GPU_GetClutCache(), kit::gpu::kClutEntries};
    lastProbe_.vram = {orvanta_gpu_capture, orvanta_gpu_captured, orvanta_gpu_release_captures};
}

// Most register words repeat what the kit holds: the kit's own bytes are
// compared first, and only a change is converted and compared again.
void GpuDevice::followRegisters(std::int32_t skip) {
    static_assert(std::has_unique_object_representations_v<GPU_DrawRegisters>, "equal bytes must mean equal registers");
    // The write count is taken before the early return, so gp0's cheap test stays quiet until the
    // kit writes its registers again.
    registerWritesSeen_ = orvanta_gpu_census[GPU_CENSUS_REGISTER_WRITES];
    const GPU_DrawRegisters kit = kitDrawRegisters();
    // skip goes into the converted registers but not into the kit's bytes, so a change of skip
    // alone also forces a conversion.
    if (kitRegistersRead_ && skip == lastProbe_.registers.displaySkip &&
        std::memcmp(&kit, &kitRegisters_, sizeof kit) == 0) {
        return;
    }
    kitRegisters_ = kit;
    kitRegistersRead_ = true;
    const Gp0DrawRegisters registers = drawRegisters(kit, skip);
    // The revision moves only when the converted registers differ. Kit bytes can change without
    // that, for instance between two texture depths that both clamp to bits15.
    if (registers != lastProbe_.registers) {
        lastProbe_.registers = registers;
        ++lastProbe_.registersRevision;
    }
}

void GpuDevice::gp1(std::uint32_t word, psx::frame::CpuTicks now) {
    bind();
    const CensusMark mark = censusMark();
    // The kit is brought up to the access's time before the write lands.
    advanceTo(now);
    GPU_Write(0, kGp1Port, word);
    finishAccess(mark);
    // Classified as the kit decodes the word, mirrors included, so the tap
    // resets exactly when the device does.
    const std::uint32_t command = kit::gpu::gp1Command(word);
    if (command == kit::gpu::kGp1Reset) {
        // A soft reset tells the tap of the reset and then reprobes with a fresh mark, so the
        // reset write's counters are not counted a second time. The command reset that follows
        // then sees the probe after the reset.
        tap_.onSoftReset(lastProbe_);
        finishAccess(censusMark());
        tap_.onCommandReset(lastProbe_);
    } else if (command == kit::gpu::kGp1ResetCommands) {
        tap_.onCommandReset(lastProbe_);
    } else {
        tap_.onDeviceStep(lastProbe_);
    }
}

std::uint32_t GpuDevice::read() {
    bind();
    const CensusMark mark = censusMark();
    // Unlike gp1 and status, this read takes no time and leaves the clock where it is.
    const std::uint32_t value = GPU_Read(0, kGp0Port);
    finishAccess(mark);
    tap_.onDeviceStep(lastProbe_);
    return value;
}

std::uint32_t GpuDevice::status(psx::frame::CpuTicks now) {
    bind();
    const CensusMark mark = censusMark();
    advanceTo(now);
    const std::uint32_t value = GPU_Read(0, kGp1Port);
    finishAccess(mark);
    tap_.onDeviceStep(lastProbe_);
    return value;
}

void GpuDevice::advanceTo(psx::frame::CpuTicks now) {
    bind();
    if (clockKnown_ && now >= clock_) {
        while (clock_ < now) {
            // Each slice is at most kAdvanceSlice ticks. For example, an advance of 5000 ticks
            // runs as 2048, 2048 and 904. A field ending inside a slice restarts the frame before
            // the next slice runs.
            const psx::frame::CpuTicks slice = std::min(now - clock_, kAdvanceSlice);
            GPU_ResetTS();
            GPU_Update(static_cast<std::int32_t>(slice));
            clock_ += slice;
            if (fieldEnded_) {
                startFrame();
            }
        }
    } else {
        clock_ = now;
        clockKnown_ = true;
    }
    // Draw time is granted whether the clock moved or was only set.
    orvanta_gpu_grant_drawtime();
}

present::RecordDrawState GpuDevice::drawState() {
    bind();
    // The registers are read fresh from the kit rather than taken from lastProbe_.
    return Gp0DrawState(drawRegisters(kitDrawRegisters(), displaySkip())).recordState();
}

void GpuDevice::noteDrawEntry(std::uint32_t field) {
    present::FrameRecord& record = tap_.record();
    // Only the first note of a record is kept; later notes for the same record are ignored.
    if (!record.drawEntryField) {
        record.drawEntryField = field;
    }
}

void GpuDevice::beginChain(std::uint32_t link) { tap_.record().beginChain(link, drawState()); }

void GpuDevice::endChain() { tap_.record().endChain(); }

void GpuDevice::enterSlot(const std::optional<present::OtSlot>& slot, bool descending) {
    tap_.enterSlot(slot, descending, drawState());
}

void GpuDevice::loadImage(VramRect rect, std::span<const std::uint16_t> pixels, std::uint32_t writer) {
    if (rect.width < 1 || rect.height < 1) {
        return;
    }
    // Only width × height pixels are sent, and any pixels beyond that count are ignored.
    const std::size_t count = static_cast<std::size_t>(rect.width) * static_cast<std::size_t>(rect.height);
    if (pixels.size() < count) {
        keplin::fatal(kChannel, "loadImage {}x{} given {} pixels", rect.width, rect.height, pixels.size());
    }
    const Gp0Origin origin{0, 0, writer, std::nullopt};
    gp0(kUploadCommand, origin);
    // The position is masked to 10 bits of x and 9 bits of y, while the size word carries width
    // and height unmasked.
    gp0(static_cast<std::uint32_t>(rect.y & 0x1FF) << 16 | static_cast<std::uint32_t>(rect.x & 0x3FF), origin);
    gp0(static_cast<std::uint32_t>(rect.height) << 16 | static_cast<std::uint32_t>(rect.width), origin);
    for (std::size_t i = 0; i < count; i += 2) {
        // Two pixels go into each word, the first in the low half. An odd count pads the last
        // word's high half with 0, so 3 pixels become the words p1<<16|p0 and p2.
        const std::uint32_t high = i + 1 < count ? pixels[i + 1] : 0;
        gp0(high << 16 | pixels[i], origin);
    }
}

std::span<std::uint16_t> GpuDevice::vram() {
    bind();
    return {GPU_get_vram(), kVramPixels};
}

DisplayArea GpuDevice::displayArea() {
    bind();
    GPU_Display display{};
    GPU_GetDisplay(&display);
    static constexpr std::int32_t kWidths[4] = {256, 320, 512, 640};
    DisplayArea area;
    area.x = display.start_x;
    area.y = display.start_y;
    // Bit 0x40 of the mode overrides the four-entry width table with 368.
    area.width = (display.mode & 0x40) != 0 ? 368 : kWidths[display.mode & 3];
    area.height = std::max(display.range_y2 - display.range_y1, 0);
    area.pal = (display.mode & 0x08) != 0;
    area.fieldHeight = area.pal ? 288 : 240;
    // top subtracts a fixed 20 for PAL and 16 otherwise from the range's first line. It is not
    // clamped, so it can come out negative.
    area.top = display.range_y1 - (area.pal ? 20 : 16);
    area.depth24 = (display.mode & 0x10) != 0;
    area.enabled = display.enabled != 0;
    if ((display.mode & kInterlaced480) == kInterlaced480) {
        // In the interlaced 480-line mode, height, field height and top are all counted in frame
        // lines, which is twice the field lines.
        area.height *= 2;
        area.fieldHeight *= 2;
        area.top *= 2;
    }
    return area;
}

GpuDevice::DrawAreaOrigin GpuDevice::drawAreaOrigin() {
    bind();
    GPU_DrawRegisters registers{};
    GPU_GetDrawRegisters(&registers);
    return {registers.draw_area_x0, registers.draw_area_y0};
}

Rgb24Picture GpuDevice::picture(VramRect rect, bool depth24) {
    // Calling vram() binds this device before any pixel is read.
    const std::span<const std::uint16_t> pixels = vram();
    Rgb24Picture picture{rect.width, rect.height, {}};
    if (rect.width < 1 || rect.height < 1) {
        return picture;
    }
    picture.rgb.resize(static_cast<std::size_t>(rect.width) * static_cast<std::size_t>(rect.height) * 3);
    std::uint8_t* out = picture.rgb.data();
    for (std::int32_t row = 0; row < rect.height; ++row) {
        // Rows wrap by masking with the VRAM height minus one, and columns wrap at 1024.
        const std::uint16_t* line =
            pixels.data() +
            static_cast<std::size_t>((rect.y + row) & (kit::gpu::kVramHeight - 1)) * kit::gpu::kVramWidth;
        if (!depth24) {
            for (std::int32_t column = 0; column < rect.width; ++column) {
                // In 15-bit mode, bits 0–4 of each pixel give the first output byte, bits 5–9 the
                // second and bits 10–14 the third.
                const std::uint16_t pixel = line[(rect.x + column) & 1023];
                *out++ = expand5(pixel, 0);
                *out++ = expand5(pixel, 5);
                *out++ = expand5(pixel, 10);
            }
            continue;
        }
        // In 24-bit mode the row is read as raw bytes, each halfword giving its low byte and then
        // its high byte. Each output pixel therefore takes one and a half halfwords: byte 3 is the
        // low byte of halfword x + 1.
        const auto byteAt = [&](std::int64_t index) {
            const std::uint16_t halfword = line[(rect.x + index / 2) & 1023];
            return static_cast<std::uint8_t>(index % 2 == 0 ? halfword : halfword >> 8);
        };
        for (std::int64_t byte = 0; byte < std::int64_t{rect.width} * 3; ++byte) {
            *out++ = byteAt(byte);
        }
    }
    return picture;
}

std::vector<std::uint8_t> GpuDevice::saveState() {
    bind();
    return saveKitState();
}

bool GpuDevice::loadState(std::span<const std::uint8_t> bytes, std::optional<std::uint64_t> clock) {
    bind();
    // A refused load returns before the clock, the frame or the tap are touched.
    if (!loadKitState(bytes)) {
        return false;
    }
    startFrame();
    // The clock is restored as given; without one, the next advanceTo only sets it.
    clockKnown_ = clock.has_value();
    clock_ = clock.value_or(0);
    finishAccess(censusMark());
    // The probe is refreshed before the tap hears of the replacement, so the tap reads the loaded
    // state.
    tap_.onStateReplaced(lastProbe_);
    return true;
}

std::optional<std::uint64_t> GpuDevice::clockTicks() const {
    return clockKnown_ ? std::optional<std::uint64_t>(clock_) : std::nullopt;
}

void GpuDevice::noteFieldEnd() {
    // A field end reported while no device is bound is dropped.
    if (sBound != nullptr) {
        sBound->fieldEnded_ = true;
    }
}

}  // namespace psx::gpu

// The kit's one call back into its host: the end of a display field.
extern "C" void PSX_RequestMLExit(void) { psx::gpu::GpuDevice::noteFieldEnd(); }
