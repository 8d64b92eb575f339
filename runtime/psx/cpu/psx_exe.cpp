/*
 * Checks a PS-X EXE header in full before writing anything: sizes, text placement, entry point,
 * global pointer and stack. A load then copies only the text into main RAM, reports it as an
 * executable write, records it in the image catalog under its name and text digest, and sets pc,
 * gp and, with a stack, sp and fp. A top-level load also gives a default stack and a return
 * address that ends the run.
 */
#include "psx/cpu/psx_exe.h"

#include <cstring>

#include "cpu/ImageCatalog.h"
#include "psx/core/Core.h"
#include "psx/core/code_module.h"
#include "psx/core/memory_map.h"
#include "psx/hle/gpr.h"

namespace psx::cpu {
namespace {

// A power of two, so kRamBytes - 1 serves as the mask for RAM offsets.
constexpr std::uint32_t kRamBytes = 0x200000;
using namespace psx::hle::gpr;

std::uint32_t wordAt(std::span<const std::uint8_t> file, std::size_t offset) {
    std::uint32_t value;
    // memcpy reads unaligned bytes in host byte order; callers only read inside the header checked
    // below.
    std::memcpy(&value, file.data() + offset, 4);
    return value;
}

using psx::core::inMappedSegment;
using psx::core::physicalOf;

// An address in the first mirror of main RAM.
bool mapped(std::uint32_t address) { return inMappedSegment(address) && physicalOf(address) < kRamBytes; }

// A stack address may also be the end of RAM.
bool stackMapped(std::uint32_t address) { return inMappedSegment(address) && physicalOf(address) <= kRamBytes; }

PsxExeImage refused(std::string error) {
    PsxExeImage image;
    image.error = std::move(error);
    return image;
}

}  // namespace

PsxExeImage parsePsxExeImage(std::span<const std::uint8_t> file) {
    // The short-circuit keeps the subtraction from underflowing on a file shorter than the header.
    if (file.size() < kPsxExeHeaderBytes || file.size() - kPsxExeHeaderBytes > kRamBytes) {
        return refused("PS-X EXE size must contain the 0x800-byte header and fit main RAM");
    }
    if (std::memcmp(file.data(), "PS-X EXE", 8) != 0) {
        return refused("invalid PS-X EXE magic");
    }
    PsxExeImage image;
    image.entryPc = wordAt(file, 0x10);
    image.gp = wordAt(file, 0x14);
    image.textAddress = wordAt(file, 0x18);
    image.textSize = wordAt(file, 0x1C);
    image.stackBase = wordAt(file, 0x30);
    image.stackOffset = wordAt(file, 0x34);
    // For example 0x80010000 gives offset 0x10000.
    image.textRamOffset = image.textAddress & (kRamBytes - 1);
    // Comparing against the room left avoids overflowing offset plus size: offset 0x1FF000 leaves
    // 0x1000, so a size of 0x2000 is refused.
    if (!mapped(image.textAddress) || image.textAddress % 4 != 0 || image.textSize < 4 ||
        image.textSize > kRamBytes - image.textRamOffset) {
        return refused("PS-X EXE text must be aligned and fit contiguous main RAM");
    }
    image.textRamEnd = image.textRamOffset + image.textSize;
    // Bytes past textSize are ignored; only textSize bytes are copied.
    if (file.size() - kPsxExeHeaderBytes < image.textSize) {
        return refused("truncated PS-X EXE text payload");
    }
    const std::uint32_t entryOffset = image.entryPc & (kRamBytes - 1);
    // The whole entry instruction has to lie in the text: text at 0x10000 of size 0x800 allows
    // entries 0x10000 to 0x107FC. textSize of at least 4 keeps textRamEnd - 4 from underflowing.
    if (!mapped(image.entryPc) || image.entryPc % 4 != 0 || entryOffset < image.textRamOffset ||
        entryOffset > image.textRamEnd - 4) {
        return refused("PS-X EXE entry instruction must lie inside its loaded text");
    }
    if (image.gp != 0 && !mapped(image.gp)) {
        return refused("PS-X EXE global pointer is not null or mapped main RAM");
    }
    if (image.stackBase != 0) {
        // The sum is taken in 64 bits; base 0x801FFF00 plus offset 0xF0 gives top 0x801FFFF0,
        // inside RAM and aligned.
        const std::uint64_t top = std::uint64_t{image.stackBase} + image.stackOffset;
        if (!stackMapped(image.stackBase) || image.stackOffset > kRamBytes - physicalOf(image.stackBase) ||
            top > 0xFFFFFFFF || !stackMapped(static_cast<std::uint32_t>(top)) || top % 4 != 0) {
            return refused("PS-X EXE stack base plus offset must be aligned and inside main RAM");
        }
        image.stackTop = static_cast<std::uint32_t>(top);
    } else if (image.stackOffset != 0) {
        return refused("PS-X EXE stack offset has no stack base");
    }
    image.ok = true;
    return image;
}

PsxExeLoad loadPsxExeImage(Core& core, std::span<const std::uint8_t> file, std::string_view name) {
    PsxExeLoad load;
    // Nothing is written unless the whole image passes.
    load.image = parsePsxExeImage(file);
    if (!load.image.ok) {
        load.error = load.image.error;
        return load;
    }
    if (name.empty()) {
        load.error = "PS-X EXE requires an image name";
        return load;
    }
    const auto fileBegin = reinterpret_cast<std::uintptr_t>(file.data());
    const auto ramBegin = reinterpret_cast<std::uintptr_t>(core.ram.data());
    const bool overflows = file.size() > UINTPTR_MAX - fileBegin;
    // A file overlapping core.ram is refused, since the memcpy below must not copy between
    // overlapping buffers; the first test keeps fileBegin + size from wrapping.
    if (overflows || (fileBegin < ramBegin + core.ram.size() && ramBegin < fileBegin + file.size())) {
        load.error = "PS-X EXE input span aliases destination RAM or overflows its address range";
        return load;
    }
    const PsxExeImage& image = load.image;
    const auto text = file.subspan(kPsxExeHeaderBytes, image.textSize);
    // RAM outside the text keeps its contents.
    std::memcpy(core.ram.data() + image.textRamOffset, text.data(), text.size());
    const psx::core::GuestAddressRange range{image.textRamOffset, image.textRamEnd};
    notifyExecutableWrite(core, range, ExecutableWriteSource::module_load);
    load.identity = core.imageCatalog().activateOver(name, range, psx::code_module::digest(text).value);
    core.pc() = image.entryPc;
    core.gpr(kGp) = image.gp;
    // Without a stack, sp and fp keep their values.
    if (image.stackBase != 0) {
        core.gpr(kSp) = image.stackTop;
        core.gpr(kFp) = image.stackTop;
    }
    load.ok = true;
    return load;
}

PsxExeLoad loadTopLevelPsxExe(Core& core, std::span<const std::uint8_t> file, std::string_view name) {
    PsxExeLoad load = loadPsxExeImage(core, file, name);
    if (!load.ok) {
        return load;
    }
    // Only a file with no stack of its own gets the default stack.
    if (load.image.stackBase == 0) {
        core.gpr(kSp) = kTopLevelStackTop;
        core.gpr(kFp) = kTopLevelStackTop;
    }
    core.gpr(kRa) = kTopLevelReturnAddress;
    return load;
}

}  // namespace psx::cpu
