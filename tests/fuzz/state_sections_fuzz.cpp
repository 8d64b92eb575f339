// The sections of a save state, each through its own reader as a load
// brings it: the first byte picks the section (the machine's in the file's
// order, then the identity), the rest is its payload. A section that loads
// must leave a machine whose devices still run.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fuzz/fuzz_machine.h"
#include "psx/gpu/device/GpuDevice.h"
#include "psx/platform/BlobReader.h"
#include "psx/platform/BlobWriter.h"
#include "psx/state/card_sections.h"
#include "psx/state/cdc_section.h"
#include "psx/state/cpu_sections.h"
#include "psx/state/gpu_section.h"
#include "psx/state/hle_section.h"
#include "psx/state/identity_section.h"
#include "psx/state/kit_sections.h"
#include "psx/state/state_format.h"
#include "psx/state/timing_sections.h"

namespace {

using psx::platform::BlobReader;
using Reader = bool (*)(const psx::state::MachineParts&, BlobReader&, std::string&);

template <auto Read>
bool ofCore(const psx::state::MachineParts& machine, BlobReader& reader, std::string& error) {
    return Read(machine.core, reader, error);
}

// A load compares the identity before any machine section; it changes nothing.
bool readIdentity(const psx::state::MachineParts& machine, BlobReader& reader, std::string& error) {
    const std::optional<psx::state::SavedTitle> saved = psx::state::decodeIdentitySection(reader, error);
    return saved && !psx::state::loadRefusal(*saved, psx::state::titleOf(machine), "the state");
}

// In the order of psx::state::section::kRequired, then the identity.
constexpr std::array<Reader, 16> kReaders{
    &ofCore<psx::state::readCpuSection>,
    &ofCore<psx::state::readRamSection>,
    &ofCore<psx::state::readImagesSection>,
    &ofCore<psx::state::readScratchpadSection>,
    &ofCore<psx::state::readGteSection>,
    &psx::state::readGpuSection,
    &psx::state::readKitSpuSection,
    &psx::state::readKitMdecSection,
    &psx::state::readCdcSection,
    &psx::state::readTimingSection,
    &ofCore<psx::state::readDmaSection>,
    &psx::state::readHleSection,
    &psx::state::readSioSection,
    &psx::state::readCardSection,
    &psx::state::readCdSection,
    &readIdentity,
};
static_assert(kReaders.size() == psx::state::section::kRequired.size() + 1);

// A taste of every device the sections fill: a GPU command and a status
// read, an SPU key-on, an MDEC status poll, some emulated time.
void exercise(Game& game) {
    Core& core = game.core;
    core.mem_w32(0x1F801810, 0x28FFFFFF, fuzzing::kMapped);
    for (std::uint32_t word : {0x00100010u, 0x00100040u, 0x00400010u, 0x00400040u}) {
        core.mem_w32(0x1F801810, word, fuzzing::kMapped);
    }
    (void)core.mem_r32(0x1F801814);
    core.mem_w16(0x1F801D88, 0x0001, fuzzing::kMapped);
    (void)core.mem_r32(0x1F801824);
}

// A load reads the timing section before the GPU's, whose reader refuses a
// clock that cannot stand beside the machine's; a timing section loaded
// alone passes the same check, or the machine's clock goes back as it was.
bool gpuClockFits(const Game& game) {
    const std::optional<std::uint64_t> clock = game.core.gpu->clockTicks();
    return !clock || !psx::state::gpuClockRefusal(*clock, game.timing.emulatedCpuTicks());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    Game& game = fuzzing::machine();
    BlobReader reader(std::span(data + 1, size - 1));
    std::string error;
    psx::platform::BlobWriter timing;
    psx::state::writeTimingSection(game.stateParts, timing);
    if (!kReaders[data[0] % kReaders.size()](game.stateParts, reader, error)) {
        return 0;
    }
    if (!gpuClockFits(game)) {
        const std::vector<std::uint8_t> before = timing.take();
        BlobReader back(before);
        // The machine's own timing section reads back, or the harness is broken.
        if (!psx::state::readTimingSection(game.stateParts, back, error)) {
            std::abort();
        }
        return 0;
    }
    exercise(game);
    return 0;
}
