/*
 * Holds one frame's recorded drawing: reset renumbers the record and empties every pool, the
 * draw-entry field and the window settings, and last gives the newest entry.
 */
#include "psx/present/FrameRecord.h"

namespace psx::present {

void FrameRecord::reset(std::uint64_t newNumber, bool isComplete) {
    number = newNumber;
    complete = isComplete;
    clearContents();
    drawEntryField.reset();
    // windows is value-initialised, so every window setting returns to its default.
    windows = {};
}

void FrameRecord::append(const RecordEntry&) {}
std::uint32_t FrameRecord::appendClut(std::span<const std::uint16_t>) { return DrawPrimitive::kNoClut; }
void FrameRecord::appendUpload(VramUpload, std::span<const std::uint16_t>) {}
void FrameRecord::markIncomplete() {}
// Null on an empty record, so callers check before reading the newest entry.
const RecordEntry* FrameRecord::last() const { return entries.empty() ? nullptr : &entries.back(); }
void FrameRecord::dropLast() {}
void FrameRecord::beginSlot(OtSlot, bool, const RecordDrawState&) {}
void FrameRecord::exitTable(std::uint16_t, const RecordDrawState&) {}
void FrameRecord::beginChain(std::uint32_t, const RecordDrawState&) {}
void FrameRecord::endChain() {}
std::span<const std::uint16_t> FrameRecord::clut(const DrawPrimitive&) const { return {}; }
std::span<const std::uint16_t> FrameRecord::pixels(const VramUpload&) const { return {}; }
std::optional<std::uint32_t> FrameRecord::undrawnRowParity() const { return std::nullopt; }
void FrameRecord::splice(const FrameRecord&, std::span<ChainSplice>) {}
void FrameRecord::assignPools(const FrameRecord&) {}
void FrameRecord::replaceEntries(std::span<const RecordEntry>) {}
bool FrameRecord::atEntryLimit() { return false; }

// Empties all six pools but leaves number, complete, the draw-entry field and windows as they are;
// reset clears those itself.
void FrameRecord::clearContents() {
    entries.clear();
    cluts.clear();
    uploads.clear();
    slotStarts.clear();
    tableExits.clear();
    chainRuns.clear();
}

}  // namespace psx::present
