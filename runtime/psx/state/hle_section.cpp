/*
 * Saves and restores the native BIOS's host-side state together with the Core's interrupt status
 * and mask registers. writeHleSection emits a layout byte and then every field in a fixed order,
 * including every event slot, the full chain arrays and the full heap block table regardless of
 * the counts beside them. decodeHleSection reads the same order into a SavedHle and checks the
 * three counts against their table sizes, and readHleSection copies into Hle and Core only when
 * that succeeds, so a refused payload changes nothing.
 */
#include "psx/state/hle_section.h"

#include <memory>
#include <span>

#include <fmt/format.h>

#include "psx/core/Core.h"

namespace psx::state {

void writeHleSection(const MachineParts& machine, psx::platform::BlobWriter& writer) {
    const Hle& hle = machine.hle;
    writer.u8(kHleLayout);
    // Every slot is written, seven words each in this order; the decoder's list must name the same
    // fields in the same order.
    for (const psx::hle::HleEvCB& event : hle.events) {
        for (std::uint32_t word :
             {event.used, event.enabled, event.fired, event.cls, event.spec, event.mode, event.handler}) {
            writer.u32(word);
        }
    }
    // iStat and iMask live on the Core, not on Hle, but travel in this section.
    writer.u32(machine.core.iStat);
    writer.u32(machine.core.iMask);
    writer.i32(hle.chainCount);
    // Both chain arrays are written whole, whatever chainCount holds.
    writer.array(std::span(hle.chainElements));
    writer.array(std::span(hle.chainPriorities));
    writer.u32(hle.inInterrupt);
    writer.u32(hle.delivering);
    writer.u32(hle.customExit);
    writer.u32(hle.interruptsEnabled);
    writer.u32(hle.heapSpan.address);
    writer.u32(hle.heapSpan.length);
    writer.u32(hle.heapReady);
    writer.i32(hle.blockCount);
    // The whole block table is written, not just the first blockCount entries.
    for (const psx::hle::HleHeapBlock& block : hle.blocks) {
        writer.u32(block.address);
        writer.u32(block.size);
        writer.u32(block.used);
    }
    writer.u32(hle.workAreaReady);
    // These two flags take one byte each, unlike the surrounding words.
    writer.u8(hle.padInitialised);
    writer.u8(hle.padStarted);
    writer.i32(hle.deviceCount);
}

bool decodeHleSection(psx::platform::BlobReader& reader, SavedHle& saved, std::string& error) {
    if (!reader.expectLayout("hle", kHleLayout, error)) {
        return false;
    }
    // Fields land in the SavedHle, not in Hle, so nothing live changes while decoding.
    for (psx::hle::HleEvCB& event : saved.events) {
        for (std::uint32_t* word :
             {&event.used, &event.enabled, &event.fired, &event.cls, &event.spec, &event.mode, &event.handler}) {
            *word = reader.u32();
        }
    }
    saved.iStat = reader.u32();
    saved.iMask = reader.u32();
    saved.chainCount = reader.i32();
    reader.array(std::span(saved.chainElements));
    reader.array(std::span(saved.chainPriorities));
    saved.inInterrupt = reader.u32();
    saved.delivering = reader.u32();
    saved.customExit = reader.u32();
    saved.interruptsEnabled = reader.u32();
    saved.heapSpan.address = reader.u32();
    saved.heapSpan.length = reader.u32();
    saved.heapReady = reader.u32();
    saved.blockCount = reader.i32();
    for (psx::hle::HleHeapBlock& block : saved.blocks) {
        block.address = reader.u32();
        block.size = reader.u32();
        block.used = reader.u32();
    }
    saved.workAreaReady = reader.u32();
    saved.padInitialised = reader.u8();
    saved.padStarted = reader.u8();
    saved.deviceCount = reader.i32();
    // Truncation is caught here before the counts are judged, so the range checks below only see
    // fully read values.
    if (!reader.decoded("hle", error)) {
        return false;
    }
    // Counts are signed in the file, so both a negative count and one above the table size are
    // refused, e.g. kIrqChainMax + 1 elements.
    if (saved.chainCount < 0 || saved.chainCount > Hle::kIrqChainMax) {
        error = fmt::format("the hle section carries {} registered interrupt elements, outside 0..{}", saved.chainCount,
                            Hle::kIrqChainMax);
        return false;
    }
    if (saved.blockCount < 0 || saved.blockCount > Hle::kHeapBlocks) {
        error =
            fmt::format("the hle section carries {} heap blocks, outside 0..{}", saved.blockCount, Hle::kHeapBlocks);
        return false;
    }
    if (saved.deviceCount < 0 || saved.deviceCount > Hle::kMaxDevices) {
        error = fmt::format("the hle section carries {} kernel devices, outside 0..{}", saved.deviceCount,
                            Hle::kMaxDevices);
        return false;
    }
    return true;
}

bool readHleSection(const MachineParts& machine, psx::platform::BlobReader& reader, std::string& error) {
    // SavedHle holds the whole block table, so it is allocated on the heap rather than on the
    // stack.
    const auto saved = std::make_unique<SavedHle>();
    if (!decodeHleSection(reader, *saved, error)) {
        return false;
    }
    Hle& hle = machine.hle;
    // Assignment starts only after decode and every range check have passed.
    hle.events = saved->events;
    machine.core.iStat = saved->iStat;
    machine.core.iMask = saved->iMask;
    hle.chainCount = saved->chainCount;
    hle.chainElements = saved->chainElements;
    hle.chainPriorities = saved->chainPriorities;
    hle.inInterrupt = saved->inInterrupt;
    hle.delivering = saved->delivering;
    hle.customExit = saved->customExit;
    hle.interruptsEnabled = saved->interruptsEnabled;
    hle.heapSpan = saved->heapSpan;
    hle.heapReady = saved->heapReady;
    hle.blockCount = saved->blockCount;
    hle.blocks = saved->blocks;
    hle.workAreaReady = saved->workAreaReady;
    hle.padInitialised = saved->padInitialised;
    hle.padStarted = saved->padStarted;
    hle.deviceCount = saved->deviceCount;
    return true;
}

}  // namespace psx::state
