/*
 * Serialises three sections of a state image: timing, DMA and the SIO controller port with the
 * pad's buttons. Each writer emits its layout byte, then the fields in a fixed order. Each decoder
 * checks that byte with expectLayout, reads the same fields in the same order into a fresh value,
 * confirms the read with decoded, then applies value checks. The read functions call their decoder
 * first and change the machine only after it succeeds, so a refused payload leaves Timing, the DMA
 * registers, Sio0 and the pad as they were. The layout byte is the only record of field order, so
 * a writer and its decoder must change together.
 */
#include "psx/state/timing_sections.h"

#include <fmt/format.h>

#include "psx/core/Core.h"
#include "psx/input/Pad.h"

namespace psx::state {
namespace {

using psx::frame::u128;

// The 128-bit value is written as two u64 values, low half first. readWide reassembles them in the
// same order.
void writeWide(psx::platform::BlobWriter& writer, u128 value) {
    writer.u64(static_cast<std::uint64_t>(value));
    writer.u64(static_cast<std::uint64_t>(value >> 64));
}

u128 readWide(psx::platform::BlobReader& reader) {
    // The low half is read in its own statement because the operands of `|` are unsequenced; a
    // single expression would leave the two reads in no guaranteed order. The high half is widened
    // to u128 before the shift so its bits are kept.
    const u128 low = reader.u64();
    return low | u128{reader.u64()} << 64;
}

}  // namespace

void writeTimingSection(const MachineParts& machine, psx::platform::BlobWriter& writer) {
    const psx::frame::Timing::SavedCounters counters = machine.timing.savedCounters();
    const psx::frame::Timing::ClockSnapshot clock = machine.timing.clockSnapshot();
    writer.u8(kTimingLayout);
    // fieldTicks is narrowed to 32 bits here and read back through u32 below.
    writer.u32(static_cast<std::uint32_t>(counters.fieldTicks));
    writer.u32(counters.logicFrame);
    writer.u64(counters.guestTicks);
    writer.u32(counters.rc2Mode);
    writer.u32(counters.rc2Target);
    writer.u16(counters.rc2Value);
    writer.u64(counters.rc2Reference);
    writer.u64(counters.hSyncOffset);
    // Both clock fields are full 128-bit values, each taking two u64 slots.
    writeWide(writer, clock.now);
    writeWide(writer, clock.boundary);
    // The remainder is kept reduced, so its high halves are zero.
    writer.u64(static_cast<std::uint64_t>(clock.fractionNumerator));
    writer.u64(static_cast<std::uint64_t>(clock.fractionDenominator));
    writer.u32(clock.pendingFields);
    writer.u32(clock.steppedFields);
}

std::optional<SavedTiming> decodeTimingSection(psx::platform::BlobReader& reader, std::string& error) {
    // A payload written under another layout byte is refused here, before any field is read.
    if (!reader.expectLayout("timing", kTimingLayout, error)) {
        return std::nullopt;
    }
    SavedTiming saved;
    psx::frame::Timing::SavedCounters& counters = saved.counters;
    counters.fieldTicks = reader.u32();
    counters.logicFrame = reader.u32();
    counters.guestTicks = reader.u64();
    counters.rc2Mode = reader.u32();
    counters.rc2Target = reader.u32();
    counters.rc2Value = reader.u16();
    counters.rc2Reference = reader.u64();
    counters.hSyncOffset = reader.u64();
    psx::frame::Timing::ClockSnapshot& clock = saved.clock;
    clock.now = readWide(reader);
    clock.boundary = readWide(reader);
    clock.fractionNumerator = reader.u64();
    clock.fractionDenominator = reader.u64();
    clock.pendingFields = reader.u32();
    clock.steppedFields = reader.u32();
    // The reader's state is checked once, after every field has been read; a failure refuses the
    // whole section and fills `error`.
    if (!reader.decoded("timing", error)) {
        return std::nullopt;
    }
    // This is a value rule rather than a size rule, so it can only be checked after a clean
    // decode.
    if (clock.fractionDenominator == 0) {
        error =
            "the timing section carries a zero display-phase denominator, which would divide by zero on the next "
            "pacing call";
        return std::nullopt;
    }
    return saved;
}

bool readTimingSection(const MachineParts& machine, psx::platform::BlobReader& reader, std::string& error) {
    const std::optional<SavedTiming> saved = decodeTimingSection(reader, error);
    if (!saved) {
        return false;
    }
    machine.timing.restoreClockSnapshot(saved->clock);
    machine.timing.restoreCounters(saved->counters);
    return true;
}

void writeDmaSection(Core& core, psx::platform::BlobWriter& writer) {
    const psx::dma::DmaRegisters& dma = core.dma;
    writer.u8(kDmaLayout);
    // Each channel in dma.channels is written as madr, bcr, chcr. The channel count is not stored;
    // the decoder loops over the same array in DmaRegisters.
    for (const psx::dma::DmaChannel& channel : dma.channels) {
        writer.u32(channel.madr);
        writer.u32(channel.bcr);
        writer.u32(channel.chcr);
    }
    writer.u32(dma.mdecInCursor);
    // The two MDEC remaining counts are signed and use i32 in both directions.
    writer.i32(dma.mdecInRemaining);
    writer.u32(dma.mdecOutCursor);
    writer.i32(dma.mdecOutRemaining);
    writer.u32(dma.spuTransferAddress);
    writer.u32(dma.dpcr);
    writer.u32(dma.dicr);
    writer.u32(dma.owed);
}

std::optional<psx::dma::DmaRegisters> decodeDmaSection(psx::platform::BlobReader& reader, std::string& error) {
    if (!reader.expectLayout("dma", kDmaLayout, error)) {
        return std::nullopt;
    }
    // Decoding into a fresh DmaRegisters instead of core.dma keeps the live controller unchanged
    // if the payload is refused.
    psx::dma::DmaRegisters dma;
    for (psx::dma::DmaChannel& channel : dma.channels) {
        channel.madr = reader.u32();
        channel.bcr = reader.u32();
        channel.chcr = reader.u32();
    }
    dma.mdecInCursor = reader.u32();
    dma.mdecInRemaining = reader.i32();
    dma.mdecOutCursor = reader.u32();
    dma.mdecOutRemaining = reader.i32();
    dma.spuTransferAddress = reader.u32();
    dma.dpcr = reader.u32();
    dma.dicr = reader.u32();
    dma.owed = reader.u32();
    if (!reader.decoded("dma", error)) {
        return std::nullopt;
    }
    return dma;
}

bool readDmaSection(Core& core, psx::platform::BlobReader& reader, std::string& error) {
    const std::optional<psx::dma::DmaRegisters> dma = decodeDmaSection(reader, error);
    if (!dma) {
        return false;
    }
    // Whole-struct assignment replaces every register at once, and only after the full decode has
    // succeeded.
    core.dma = *dma;
    // The pump reports its stalls afresh, even one it reported before the load.
    core.mdecPump = {};
    return true;
}

void writeSioSection(const MachineParts& machine, psx::platform::BlobWriter& writer) {
    const psx::core::Sio0::SavedState port = machine.sio0.savedState();
    writer.u8(kSioLayout);
    writer.u16(port.mode);
    writer.u16(port.control);
    writer.u16(port.baudReload);
    writer.i32(port.received);
    writer.i32(port.position);
    writer.boolean(port.interruptFlag);
    writer.u64(port.transferDone);
    writer.u64(port.ackDue);
    writer.u64(port.ackLowEnd);
    // The pad's button word is written at the end of the sio payload, so the port and the pad are
    // restored together.
    writer.u16(machine.pad.port1);
}

std::optional<SavedSio> decodeSioSection(psx::platform::BlobReader& reader, std::string& error) {
    if (!reader.expectLayout("sio", kSioLayout, error)) {
        return std::nullopt;
    }
    SavedSio saved;
    psx::core::Sio0::SavedState& port = saved.port;
    port.mode = reader.u16();
    port.control = reader.u16();
    port.baudReload = reader.u16();
    port.received = reader.i32();
    port.position = reader.i32();
    port.interruptFlag = reader.boolean();
    port.transferDone = reader.u64();
    port.ackDue = reader.u64();
    port.ackLowEnd = reader.u64();
    saved.buttons = reader.u16();
    if (!reader.decoded("sio", error)) {
        return std::nullopt;
    }
    // The pad reply position must lie in -1..3. For example, a position of 4 is refused, and its
    // value is written into `error`.
    if (port.position < -1 || port.position > 3) {
        error = fmt::format("the sio section carries pad reply position {}, outside -1..3", port.position);
        return std::nullopt;
    }
    return saved;
}

bool readSioSection(const MachineParts& machine, psx::platform::BlobReader& reader, std::string& error) {
    const std::optional<SavedSio> saved = decodeSioSection(reader, error);
    if (!saved) {
        return false;
    }
    machine.sio0.restoreState(saved->port);
    // The first pad frame after the load sees no edge for a button the state and the host both hold.
    machine.pad.port1 = saved->buttons;
    machine.pad.previous = saved->buttons;
    // Clearing both edge masks drops any press or release still pending from before the load.
    machine.pad.pressedEdges = 0;
    machine.pad.releasedEdges = 0;
    return true;
}

}  // namespace psx::state
