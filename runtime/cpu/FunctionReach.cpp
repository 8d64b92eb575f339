/*
 * Tracks block-entry pcs with a bitmap of one bit per RAM word, so a repeat costs one bit test,
 * and with a map from image name and content value to pcs that feeds the JSON report. observeFirst
 * handles a pc whose bit is clear: it sets the bit, resolves the pc through the catalog, counts
 * pcs outside any image as unowned, and writes the report after every 64 new pcs. A change in the
 * catalog's revision flushes pending pcs and clears the bitmap, so every pc is resolved again.
 */
#include "cpu/FunctionReach.h"

#include <fmt/format.h>

#include "cpu/log_channels.h"
#include "keplin/text.h"
#include "psx/core/memory_map.h"
#include "psx/platform/Fs.h"

namespace psx::cpu {

FunctionReach::FunctionReach(const ImageCatalog& catalog, std::string reportPath)
    : catalog_(catalog), reportPath_(std::move(reportPath)), catalogRevision_(catalog.revision()) {
    keplin::info(channel::kReach, "ARMED: recording every dispatched guest entry by image; report {}", reportPath_);
    writeReport(false);
}

FunctionReach::~FunctionReach() {
    keplin::info(channel::kReach,
                 "summary: {} distinct entry pc(s) across {} image(s); {} dispatch(es) to a pc outside every image",
                 pcCount(), images_.size(), unowned_);
    writeReport(true);
}

// After images change every pc is looked at again: it may now belong to
// another image.
void FunctionReach::forgetSeenOnCatalogChange() {
    catalogRevision_ = catalog_.revision();
    // Flushing before the bitmap is cleared writes out pcs recorded under the old catalog; images_
    // itself is kept.
    flush();
    seen_.fill(0);
}

void FunctionReach::observeFirst(unsigned pc) {
    if (!revisionIsCurrent()) {
        forgetSeenOnCatalogChange();
    }
    const std::uint32_t p = psx::core::physicalOf(pc);
    // A pc outside main RAM has no bit, so every dispatch to it counts as unowned.
    if (p >= kRamBytes) {
        ++unowned_;
        return;
    }
    // p >> 8 selects the 256-byte run and seenBit selects the word: p = 0x1234 uses seen_[0x12],
    // bit 0x34 / 4 = 13.
    std::uint64_t& word = seen_[p >> 8];
    if ((word & seenBit(p)) != 0) {
        return;
    }
    word |= seenBit(p);
    const std::optional<ImageIdentity> image = catalog_.resolve(pc);
    const std::optional<ImageDescription> description = image ? catalog_.describe(*image) : std::nullopt;
    // The bit stays set, so a pc that no image holds counts as unowned once until the next catalog
    // change.
    if (!description) {
        ++unowned_;
        return;
    }
    // A pc seen again after a catalog change, still in the same image, is not counted as
    // unwritten.
    if (!images_[{description->name, description->content}].insert(pc).second) {
        return;
    }
    if (++unwritten_ == kWriteEvery) {
        flush();
    }
}

void FunctionReach::flush() {
    if (unwritten_ == 0) {
        return;
    }
    unwritten_ = 0;
    writeReport(false);
}

std::size_t FunctionReach::pcCount() const {
    std::size_t count = 0;
    for (const auto& [image, pcs] : images_) {
        count += pcs.size();
    }
    return count;
}

// Images and pcs come out sorted because std::map and std::set order them; content is printed as
// 16 hex digits, pcs as 8.
std::string FunctionReach::reportJson(bool complete) const {
    std::string json = fmt::format("{{\"complete\": {}, \"unowned_dispatches\": {}, \"images\": [",
                                   complete ? "true" : "false", unowned_);
    bool firstImage = true;
    for (const auto& [image, pcs] : images_) {
        json += firstImage ? "" : ",";
        firstImage = false;
        json += fmt::format("\n  {{\"name\": {}, \"content\": \"0x{:016X}\", \"pcs\": [",
                            keplin::text::json_quote(image.first), image.second);
        bool firstPc = true;
        for (const std::uint32_t pc : pcs) {
            json += fmt::format("{}\"0x{:08X}\"", firstPc ? "" : ", ", pc);
            firstPc = false;
        }
        json += "]}";
    }
    json += "\n]}\n";
    return json;
}

bool FunctionReach::writeReport(bool complete) const {
    const std::string json = reportJson(complete);
    std::string error;
    // On failure, unwritten_ has already been reset, but the next write still contains these pcs
    // because the report is rebuilt from images_ each time.
    if (Fs::writeFile(reportPath_, json.data(), json.size(), error)) {
        return true;
    }
    keplin::error(channel::kReach, "could not write the report: {}", error);
    return false;
}

}  // namespace psx::cpu
