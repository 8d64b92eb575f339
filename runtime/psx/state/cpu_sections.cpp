/*
 * Reads and writes the processor's save-state sections: the CPU registers with the cop0 words and
 * a pending-work word, main RAM and the scratchpad as raw bytes, the code images resident in RAM,
 * and the GTE registers with their flag. Each writer emits its payload straight into a BlobWriter.
 * Each reader other than the two memory ones decodes the whole payload into locals and asks the
 * reader whether it decoded, and only then stores anything, so a refused payload leaves the Core
 * unchanged. Images split into decodeImagesSection, which reads and checks the list, and
 * readImagesSection, which hands it to the image catalog.
 */
#include "psx/state/cpu_sections.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "cpu/ImageCatalog.h"
#include "psx/core/Core.h"

namespace psx::state {
namespace {

// Only the first 32 entries of core.registers form the general array in the file; hi, lo and pc
// follow it as separate words.
constexpr std::size_t kGeneralRegisters = 32;
// readGteSection reads exactly this many words into a fixed array, so a payload whose stored
// length differs fails the reader.
constexpr std::size_t kGteRegisters = 64;

// RAM and the scratchpad: the payload is the memory, nothing before it; bytes past it are ignored.
template <std::size_t N>
bool readMemory(std::string_view section, std::array<unsigned char, N>& memory, psx::platform::BlobReader& reader,
                std::string& error) {
    // The size check comes before any copy, so a short payload leaves the memory untouched and the
    // error names both sizes.
    if (reader.remaining() < N) {
        error = fmt::format("the {} section is {} bytes; {} were needed", section, reader.remaining(), N);
        return false;
    }
    reader.bytes(memory);
    return true;
}

// end is exclusive: a range may end exactly at kRamBytes but not past it, and an empty range is
// refused as well.
bool insideRam(const psx::core::GuestAddressRange& range) { return !range.empty() && range.end <= Core::kRamBytes; }

}  // namespace

void writeCpuSection(const Core& core, psx::platform::BlobWriter& writer) {
    // The layout byte lets readCpuSection refuse a payload written in another layout before it
    // reads any register.
    writer.u8(kCpuLayout);
    // Field order here must match the reads in readCpuSection: general array, hi, lo, pc, cop0,
    // pending work.
    writer.array(std::span<const unsigned>(core.registers.data(), kGeneralRegisters));
    writer.u32(core.gpr(Core::kRegHi));
    writer.u32(core.gpr(Core::kRegLo));
    writer.u32(core.pc());
    writer.array(std::span<const unsigned>(core.cop0));
    writer.u32(core.pendingWork);
}

bool readCpuSection(Core& core, psx::platform::BlobReader& reader, std::string& error) {
    if (!reader.expectLayout("cpu", kCpuLayout, error)) {
        return false;
    }
    std::array<unsigned, kGeneralRegisters> general{};
    reader.array(std::span(general));
    const unsigned hi = reader.u32();
    const unsigned lo = reader.u32();
    const unsigned pc = reader.u32();
    std::array<unsigned, 16> cop0{};
    reader.array(std::span(cop0));
    const unsigned pendingWork = reader.u32();
    if (!reader.decoded("cpu", error)) {
        return false;
    }
    // Stores begin only after decoded() succeeds, so a truncated or malformed payload never
    // half-updates the registers.
    std::ranges::copy(general, core.registers.begin());
    // Register 0 is forced to zero whatever the file held for it.
    core.gpr(0) = 0;
    core.gpr(Core::kRegHi) = hi;
    core.gpr(Core::kRegLo) = lo;
    core.pc() = pc;
    core.cop0 = cop0;
    core.pendingWork = pendingWork;
    // A state is taken between fields, never inside a native override.
    core.nativeFunction = 0;
    return true;
}

// No layout byte or length: the payload is the memory itself, which readMemory relies on.
void writeRamSection(const Core& core, psx::platform::BlobWriter& writer) { writer.bytes(core.ram); }

bool readRamSection(Core& core, psx::platform::BlobReader& reader, std::string& error) {
    return readMemory("ram", core.ram, reader, error);
}

void writeScratchpadSection(const Core& core, psx::platform::BlobWriter& writer) { writer.bytes(core.scratchpad); }

bool readScratchpadSection(Core& core, psx::platform::BlobReader& reader, std::string& error) {
    return readMemory("scratchpad", core.scratchpad, reader, error);
}

void writeImagesSection(const Core& core, psx::platform::BlobWriter& writer) {
    const std::vector<psx::cpu::ImageDescription> residencies = core.imageCatalog().activeResidencies();
    writer.u8(kImagesLayout);
    // Per image the file holds the name as a blob, the content word, a range count, then each
    // range's begin and end; decodeImagesSection reads the same order.
    writer.u32(static_cast<std::uint32_t>(residencies.size()));
    for (const psx::cpu::ImageDescription& image : residencies) {
        writer.blob({reinterpret_cast<const std::uint8_t*>(image.name.data()), image.name.size()});
        writer.u64(image.content);
        writer.u32(static_cast<std::uint32_t>(image.ranges.size()));
        for (const psx::core::GuestAddressRange& range : image.ranges) {
            writer.u32(range.begin);
            writer.u32(range.end);
        }
    }
}

std::optional<std::vector<psx::cpu::ImageDescription>> decodeImagesSection(psx::platform::BlobReader& reader,
                                                                           std::string& error) {
    if (!reader.expectLayout("images", kImagesLayout, error)) {
        return std::nullopt;
    }
    const std::uint32_t count = reader.u32();
    // The count is bounded before any image is added, so a corrupt count cannot drive the loop to
    // allocate thousands of entries.
    if (count > kMaxResidencies) {
        error = fmt::format("images: {} residencies is past any machine's", count);
        return std::nullopt;
    }
    std::vector<psx::cpu::ImageDescription> residencies;
    // The loop stops early once the reader fails; the partial list is then refused by decoded()
    // below.
    for (std::uint32_t i = 0; i < count && reader.ok(); ++i) {
        psx::cpu::ImageDescription& image = residencies.emplace_back();
        const std::vector<std::uint8_t> name = reader.blob();
        image.name.assign(name.begin(), name.end());
        image.content = reader.u64();
        const std::uint32_t ranges = reader.u32();
        // Each image's range count is bounded the same way before its ranges are read.
        if (ranges > kMaxImageRanges) {
            error = fmt::format("images: a residency of {} ranges is malformed", ranges);
            return std::nullopt;
        }
        for (std::uint32_t r = 0; r < ranges && reader.ok(); ++r) {
            // begin is read before end, matching the writer's order.
            const std::uint32_t begin = reader.u32();
            image.ranges.push_back({begin, reader.u32()});
        }
    }
    if (!reader.decoded("images", error)) {
        return std::nullopt;
    }
    // The RAM check runs only once the whole payload has decoded, and names the first offending
    // range of the first offending image.
    for (const psx::cpu::ImageDescription& image : residencies) {
        const auto outside = std::ranges::find_if_not(image.ranges, insideRam);
        if (outside != image.ranges.end()) {
            error = fmt::format("images: '{}' resides at [0x{:08X}, 0x{:08X}), which is not a range of main RAM",
                                image.name, outside->begin, outside->end);
            return std::nullopt;
        }
    }
    return residencies;
}

bool readImagesSection(Core& core, psx::platform::BlobReader& reader, std::string& error) {
    const std::optional<std::vector<psx::cpu::ImageDescription>> residencies = decodeImagesSection(reader, error);
    if (!residencies) {
        return false;
    }
    // The catalog receives only a list that has passed every check above.
    core.imageCatalog().adopt(*residencies);
    return true;
}

void writeGteSection(Core& core, psx::platform::BlobWriter& writer) {
    const psx::cpu::GteRawState raw = core.gte.saveRaw();
    writer.array(std::span(raw.registers));
    writer.u32(raw.flag);
}

// The GTE payload has no layout byte: 64 register words, then the flag.
bool readGteSection(Core& core, psx::platform::BlobReader& reader, std::string& error) {
    std::array<std::uint32_t, kGteRegisters> registers{};
    reader.array(std::span(registers));
    const std::uint32_t flag = reader.u32();
    if (!reader.decoded("gte", error)) {
        return false;
    }
    // Registers are restored only after the payload has decoded.
    core.gte.restoreRegisters(registers, flag);
    return true;
}

}  // namespace psx::state
