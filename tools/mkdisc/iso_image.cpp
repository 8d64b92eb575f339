/*
 * Edits and searches an in-memory ISO 9660 image of 2,048-byte sectors. clearIsoDates walks the
 * volume descriptors from sector 16 and blanks the four dates of each primary and supplementary
 * descriptor. It then recursively zeroes the recording date of every directory record reachable
 * from that descriptor's root, with a set of visited extent LBAs stopping repeats. findIsoFile
 * resolves a slash-separated path from the primary descriptor's root, one component per directory.
 * Both walk directories through forEachRecord, which keeps each record inside the image and its
 * sector.
 */
#include "iso_image.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <vector>

#include "keplin/little_endian.h"

namespace {

constexpr size_t kSectorBytes = 2048;
// Volume descriptors start at sector 16, one per sector.
constexpr uint32_t kPrimaryVolumeDescriptor = 16;

// Volume descriptors: the type byte, then "CD001". The primary and
// supplementary ones hold the root's directory record and four dates, each
// 16 digits and a time-zone byte, that all-'0' digits and a zero zone mark as
// not specified.
constexpr uint8_t kPrimaryDescriptorType = 1;
constexpr uint8_t kSupplementaryDescriptorType = 2;
constexpr uint8_t kTerminatorDescriptorType = 255;
constexpr std::string_view kStandardIdentifier = "CD001";
constexpr size_t kRootRecordOffset = 156;
// The dates lie 17 bytes apart: 16 digits and a zone byte each.
constexpr size_t kDescriptorDateOffsets[] = {813, 830, 847, 864};
constexpr size_t kDescriptorDateDigits = 16;

// A directory record: its length, extent, recording date (seven numbers, all
// zero when not specified), flags and name.
constexpr size_t kRecordExtentOffset = 2;
constexpr size_t kRecordBytesOffset = 10;
constexpr size_t kRecordDateOffset = 18;
constexpr size_t kRecordDateBytes = 7;
constexpr size_t kRecordFlagsOffset = 25;
constexpr uint8_t kRecordIsDirectory = 0x02;
constexpr size_t kRecordNameLengthOffset = 32;
constexpr size_t kRecordNameOffset = 33;

// Reads the extent LBA and data length from the little-endian halves of the both-endian fields.
IsoExtent recordExtent(const uint8_t* record) {
    return {keplin::load_le32(record + kRecordExtentOffset), keplin::load_le32(record + kRecordBytesOffset)};
}

// Calls `visit` with each directory record of the directory's extent while it
// returns true and the records stay inside the image and their sectors.
template <typename Byte, typename Visit>
void forEachRecord(std::span<Byte> image, IsoExtent directory, Visit visit) {
    // The byte length rounds up to whole sectors (2,049 bytes gives 2) and is computed in 64 bits
    // so it cannot overflow.
    const uint64_t sectors = (uint64_t(directory.bytes) + kSectorBytes - 1) / kSectorBytes;
    for (uint64_t s = 0; s < sectors; ++s) {
        const uint64_t start = (directory.lba + s) * kSectorBytes;
        // A directory running past the end of the image is cut short there without error.
        if (start + kSectorBytes > image.size()) {
            return;
        }
        Byte* sector = image.data() + start;
        // A zero length byte ends the records in this sector. Records do not span sectors, so the
        // walk resumes at the next sector's start.
        for (size_t at = 0; at < kSectorBytes && sector[at] != 0;) {
            const size_t length = sector[at];
            // A record shorter than 34 bytes, running past its sector, or with its name running
            // past its length abandons the rest of this sector only.
            if (length < kRecordNameOffset + 1 || at + length > kSectorBytes ||
                kRecordNameOffset + size_t(sector[at + kRecordNameLengthOffset]) > length) {
                break;
            }
            if (!visit(sector + at)) {
                return;
            }
            at += length;
        }
    }
}

// The record of the directory itself or of its parent: a one-byte name of 0 or 1.
bool namesItselfOrParent(const uint8_t* record) {
    return record[kRecordNameLengthOffset] == 1 && record[kRecordNameOffset] <= 1;
}

void clearDirectoryDates(std::span<uint8_t> image, IsoExtent directory, std::set<uint32_t>& visited) {
    // Skipping LBAs already seen stops endless recursion through looping records and repeat work
    // on trees the descriptors share.
    if (!visited.insert(directory.lba).second) {
        return;
    }
    std::vector<IsoExtent> subdirectories;
    forEachRecord(image, directory, [&](uint8_t* record) {
        // The dates are cleared for every record, including the "." and ".." entries.
        std::fill_n(record + kRecordDateOffset, kRecordDateBytes, uint8_t{0});
        // Skipping "." and ".." keeps the recursion from climbing back to the parent.
        if ((record[kRecordFlagsOffset] & kRecordIsDirectory) != 0 && !namesItselfOrParent(record)) {
            subdirectories.push_back(recordExtent(record));
        }
        return true;
    });
    for (const IsoExtent& subdirectory : subdirectories) {
        clearDirectoryDates(image, subdirectory, visited);
    }
}

// Drops a ";version" suffix and compares exactly, case included: "INTRO.STR;1" matches
// "INTRO.STR". A name without ';' is compared whole.
bool sameName(std::string_view recorded, std::string_view wanted) {
    return recorded.substr(0, recorded.find(';')) == wanted;
}

std::optional<IsoExtent> findInDirectory(std::span<const uint8_t> image, IsoExtent directory, std::string_view name) {
    std::optional<IsoExtent> found;
    forEachRecord(image, directory, [&](const uint8_t* record) {
        const std::string_view recorded(reinterpret_cast<const char*>(record + kRecordNameOffset),
                                        record[kRecordNameLengthOffset]);
        if (sameName(recorded, name)) {
            found = recordExtent(record);
        }
        // Returning false once found stops the walk at the first match.
        return !found;
    });
    return found;
}

}  // namespace

void clearIsoDates(std::span<uint8_t> image) {
    std::set<uint32_t> visited;
    for (uint64_t at = uint64_t(kPrimaryVolumeDescriptor) * kSectorBytes; at + kSectorBytes <= image.size();
         at += kSectorBytes) {
        const std::span<uint8_t> descriptor = image.subspan(at, kSectorBytes);
        const std::string_view identifier(reinterpret_cast<const char*>(&descriptor[1]), kStandardIdentifier.size());
        // The walk stops at a terminator or at the first sector without the "CD001" identifier.
        if (identifier != kStandardIdentifier || descriptor[0] == kTerminatorDescriptorType) {
            break;
        }
        if (descriptor[0] != kPrimaryDescriptorType && descriptor[0] != kSupplementaryDescriptorType) {
            continue;
        }
        for (const size_t date : kDescriptorDateOffsets) {
            // All-'0' digits and a zero zone byte mark each date as not specified.
            std::fill_n(&descriptor[date], kDescriptorDateDigits, uint8_t{'0'});
            descriptor[date + kDescriptorDateDigits] = 0;
        }
        uint8_t* root = &descriptor[kRootRecordOffset];
        // The root's record stored in the descriptor is a copy that no directory walk reaches, so
        // its date is cleared here.
        std::fill_n(root + kRecordDateOffset, kRecordDateBytes, uint8_t{0});
        clearDirectoryDates(image, recordExtent(root), visited);
    }
}

// Searches only the primary descriptor at sector 16; without one it returns nullopt. An empty path
// returns the root's own extent.
std::optional<IsoExtent> findIsoFile(std::span<const uint8_t> image, const std::string& path) {
    const uint64_t pvd = uint64_t(kPrimaryVolumeDescriptor) * kSectorBytes;
    if (image.size() < pvd + kSectorBytes || image[pvd] != kPrimaryDescriptorType) {
        return std::nullopt;
    }
    std::optional<IsoExtent> entry = recordExtent(&image[pvd + kRootRecordOffset]);
    std::string_view rest = path;
    // Each component is looked up in the previous match's extent with no check that it is a
    // directory. A component that is not found ends the loop with nullopt.
    while (entry && !rest.empty()) {
        const size_t slash = rest.find('/');
        entry = findInDirectory(image, *entry, rest.substr(0, slash));
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    }
    return entry;
}
