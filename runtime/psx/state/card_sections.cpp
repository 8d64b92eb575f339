/*
 * Writes and reads the "card" and "cd" sections. A card payload is the layout byte, the whole card
 * image read frame by frame, a descriptor table with one entry per BIOS slot, the directory scan
 * pattern as a length-prefixed zero-terminated string, and the scan cursor. A load decodes and
 * checks all of it before the card's image file is replaced, then restores descriptors and scan
 * cursor. The cd payload holds the response bytes, its flag, the stock LBA and two read flags, and
 * a file whose in-progress flag is set is refused.
 */
#include "psx/state/card_sections.h"

#include <algorithm>
#include <cstring>
#include <span>

#include <fmt/format.h>

#include "psx/cd/Cd.h"

namespace psx::state {
namespace {

constexpr std::uint32_t kDirectoryFrames = 15;

// init runs on every call before the open test; the error names the image path, the card's own
// failure text when there is one, and what cannot be done.
bool openCard(Memcard& card, const char* purpose, std::string& error) {
    card.init();
    if (card.isOpen()) {
        return true;
    }
    const std::string& failure = card.openFailure();
    error = fmt::format("the memory card is not open ({}{}{}), so {}", card.imagePath(), failure.empty() ? "" : ": ",
                        failure, purpose);
    return false;
}

// An open descriptor of a save: a card file's slot, a directory frame, a position within its size.
bool checkDescriptor(std::uint32_t slot, const Memcard::Descriptor& descriptor, std::string& error) {
    // An unused descriptor's other fields are not judged.
    if (descriptor.used == 0) {
        return true;
    }
    // Slots below kFirstDescriptor are always written as empty descriptors, so an open one there
    // cannot come from a capture.
    if (slot < Memcard::kFirstDescriptor) {
        error = fmt::format("the card section opens descriptor {}, which no card file uses", slot);
    } else if (descriptor.slot < 1 || descriptor.slot > kDirectoryFrames) {
        error = fmt::format("the card section's descriptor {} names directory frame {}, outside 1..{}", slot,
                            descriptor.slot, kDirectoryFrames);
    } else if (descriptor.size > kCardImageBytes || descriptor.position > descriptor.size) {
        // Position may equal size, a descriptor standing at the end of its file: size 8192 with
        // position 8192 passes, position 8193 is refused.
        error = fmt::format("the card section's descriptor {} stands at {} of a {}-byte file on a {}-byte card", slot,
                            descriptor.position, descriptor.size, kCardImageBytes);
    }
    // True when no branch above set a message.
    return error.empty();
}

}  // namespace

void writeCardSection(const MachineParts& machine, psx::platform::BlobWriter& writer, std::string& error) {
    // Cleared first, so an empty error after the call means the section was written whole.
    error.clear();
    Memcard& card = machine.memcard;
    writer.u8(kCardLayout);
    if (!openCard(card, "this run has no card state to save", error)) {
        return;
    }
    std::vector<std::uint8_t> image(kCardImageBytes);
    // Each frame fills its own slice of the image, starting at frame times the frame size.
    for (std::uint32_t frame = 0; frame < kCardFrames; ++frame) {
        const std::span<std::uint8_t, Memcard::kFrameBytes> bytes(image.data() + frame * Memcard::kFrameBytes,
                                                                  Memcard::kFrameBytes);
        if (!card.readFrame(frame, bytes)) {
            error = fmt::format("memory card frame {} of {} could not be read from {}", frame, kCardFrames,
                                card.imagePath());
            return;
        }
    }
    writer.blob(image);
    // The table's size is written so a load can refuse a table of another size.
    writer.u32(kCardDescriptorSlots);
    for (std::uint32_t slot = 0; slot < kCardDescriptorSlots; ++slot) {
        // The card keeps descriptors only from kFirstDescriptor on; the lower slots are written as
        // empty entries so the table covers every slot number.
        const Memcard::Descriptor descriptor = slot < Memcard::kFirstDescriptor
                                                   ? Memcard::Descriptor{}
                                                   : card.descriptors()[slot - Memcard::kFirstDescriptor];
        writer.boolean(descriptor.used != 0);
        writer.u32(descriptor.slot);
        writer.u32(descriptor.position);
        writer.u32(descriptor.size);
    }
    const std::string_view pattern = card.scanPattern();
    // The length counts the terminating zero: a pattern of three characters is written as length
    // 4, the three characters, then 0.
    writer.u32(static_cast<std::uint32_t>(pattern.size() + 1));
    writer.bytes({reinterpret_cast<const std::uint8_t*>(pattern.data()), pattern.size()});
    writer.u8(0);
    writer.u32(card.scanCursor());
}

std::optional<SavedCard> decodeCardPayload(psx::platform::BlobReader& reader, std::string& error) {
    SavedCard saved;
    saved.image = reader.blob();
    if (saved.image.size() != kCardImageBytes) {
        error = fmt::format("the card section carries {} bytes of card image; {} were needed", saved.image.size(),
                            kCardImageBytes);
        return std::nullopt;
    }
    const std::uint32_t count = reader.u32();
    // A failed read and a differing slot count give the same refusal.
    if (!reader.ok() || count != kCardDescriptorSlots) {
        error = fmt::format("the card section declares {} descriptors; this build has {}", count, kCardDescriptorSlots);
        return std::nullopt;
    }
    for (std::uint32_t slot = 0; slot < kCardDescriptorSlots; ++slot) {
        Memcard::Descriptor descriptor;
        descriptor.used = reader.boolean() ? 1 : 0;
        descriptor.slot = reader.u32();
        descriptor.position = reader.u32();
        descriptor.size = reader.u32();
        if (!reader.ok()) {
            error = "the card section's descriptor table did not decode";
            return std::nullopt;
        }
        if (!checkDescriptor(slot, descriptor, error)) {
            return std::nullopt;
        }
        // The lower slots are only checked, and must be unused; the card has no place to keep
        // them.
        if (slot >= Memcard::kFirstDescriptor) {
            saved.descriptors[slot - Memcard::kFirstDescriptor] = descriptor;
        }
    }
    const std::uint32_t length = reader.u32();
    // The length includes the terminator, so it runs from 1 to the 64 bytes of the fixed pattern
    // buffer.
    if (!reader.ok() || length < 1 || length > kCardPatternSlot) {
        error = fmt::format("the card section's enumeration cursor names a {}-byte pattern; this build's slot is {}",
                            length, kCardPatternSlot);
        return std::nullopt;
    }
    // Checked before reading, so a short payload never leaves the buffer partly filled.
    if (reader.remaining() < length) {
        error = "the card section's enumeration pattern did not decode";
        return std::nullopt;
    }
    std::array<char, kCardPatternSlot> pattern{};
    reader.bytes(std::span(reinterpret_cast<std::uint8_t*>(pattern.data()), length));
    // The pattern ends at the first zero; a buffer with no zero keeps all its bytes.
    saved.pattern.assign(pattern.data(), strnlen(pattern.data(), pattern.size()));
    saved.scanCursor = reader.u32();
    if (!reader.ok()) {
        error = "the card section did not decode to its end";
        return std::nullopt;
    }
    return saved;
}

bool readCardSection(const MachineParts& machine, psx::platform::BlobReader& reader, std::string& error) {
    // The order keeps the card file untouched by any refusal: layout, then an open card, then the
    // full decode, and only then the replacement of the image.
    if (!reader.expectLayout("card", kCardLayout, error)) {
        return false;
    }
    Memcard& card = machine.memcard;
    if (!openCard(card, "a state carrying card contents cannot be loaded", error)) {
        return false;
    }
    const std::optional<SavedCard> saved = decodeCardPayload(reader, error);
    if (!saved) {
        return false;
    }
    std::string cause;
    // The span's fixed extent holds because decodeCardPayload accepts only images of exactly
    // kCardImageBytes.
    if (!card.replaceImage(std::span<const std::uint8_t, kCardImageBytes>(saved->image), cause)) {
        error = fmt::format("the memory card image {} could not be replaced: {}", card.imagePath(), cause);
        return false;
    }
    // Descriptors and the scan cursor change only once the image has been replaced.
    card.restoreDescriptors(saved->descriptors);
    card.restoreScanCursor(saved->pattern, saved->scanCursor);
    return true;
}

void writeCdSection(const MachineParts& machine, psx::platform::BlobWriter& writer) {
    const psx::cd::Cd& cd = machine.cd;
    writer.u8(kCdLayout);
    // The response bytes are written whether or not a response is held.
    writer.array(std::span(cd.response.bytes));
    writer.boolean(cd.hasResponse);
    writer.i32(cd.stockLba);
    // Both read flags travel as u32 words of 0 or 1.
    writer.u32(cd.finiteReadActive ? 1 : 0);
    writer.u32(cd.finiteReadDriving ? 1 : 0);
}

std::optional<SavedCd> decodeCdSection(psx::platform::BlobReader& reader, std::string& error) {
    if (!reader.expectLayout("cd", kCdLayout, error)) {
        return std::nullopt;
    }
    SavedCd saved;
    reader.array(std::span(saved.result));
    saved.hasResult = reader.boolean();
    // Without a held result the stored bytes are discarded and the result is zeroed.
    if (!saved.hasResult) {
        saved.result = {};
    }
    saved.position = reader.i32();
    saved.readActive = reader.u32() != 0;
    const bool inProgress = reader.u32() != 0;
    if (!reader.decoded("cd", error)) {
        return std::nullopt;
    }
    // The in-progress flag is read only to refuse; it has no field in SavedCd and is never
    // restored.
    if (inProgress) {
        error =
            "the cd section claims a native stock read is IN PROGRESS; that is only true while the guest is "
            "inside the read call, and a state cannot be taken there";
        return std::nullopt;
    }
    return saved;
}

bool readCdSection(const MachineParts& machine, psx::platform::BlobReader& reader, std::string& error) {
    const std::optional<SavedCd> saved = decodeCdSection(reader, error);
    if (!saved) {
        return false;
    }
    psx::cd::Cd& cd = machine.cd;
    // Only these four fields are restored; finiteReadDriving is not assigned by a load.
    cd.response.bytes = saved->result;
    cd.hasResponse = saved->hasResult;
    cd.stockLba = saved->position;
    cd.finiteReadActive = saved->readActive;
    return true;
}

}  // namespace psx::state
