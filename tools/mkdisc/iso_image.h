#pragma once

// Lookups in the ISO 9660 image that genisoimage wrote.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

struct IsoExtent {
    uint32_t lba = 0;
    uint32_t bytes = 0;
};

// Marks every date genisoimage recorded (those of the volume descriptors and
// of every directory record, which it takes from the clock and from the source
// files) as not specified, so that the same files make the same image bytes
// whenever and wherever they are copied from.
void clearIsoDates(std::span<uint8_t> image);

// The extent of the file at `path` (components separated by '/', each an
// upper-case ISO 9660 name without version) in a 2,048-byte-sector image;
// nothing when it is absent or the image's records run out of bounds.
std::optional<IsoExtent> findIsoFile(std::span<const uint8_t> image, const std::string& path);
