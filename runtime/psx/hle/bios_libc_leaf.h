#pragma once

class Core;

// The string, memory and conversion routines of the BIOS's A0 table. Each is
// a leaf: it reads and writes guest memory byte by byte through the Core
// (source "mapped_store") and leaves its result in v0, nothing else.
namespace psx::hle {

using LibcLeaf = void (*)(Core& core, unsigned a0, unsigned a1, unsigned a2);

// The routine of an A0 number (0x10..0x30), or none.
LibcLeaf libcLeaf(unsigned fn);

enum class CopyOrder : unsigned char {
    firstByteFirst = 0,
    overlapSafe = 1,  // from the last byte down when the destination lies above the source
};

void guestCopy(Core& core, unsigned destination, unsigned source, unsigned count, CopyOrder order);

}  // namespace psx::hle
