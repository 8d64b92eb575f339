/*
 * Captures and restores a whole machine as a sectioned state image. Capture writes the identity
 * section, then each table row in file order, then, for a title with a native state port, a title
 * section: an envelope byte and version ahead of the port's payload. Restore refuses a file on
 * identity, title-port or missing-section mismatches before touching anything. It then keeps a
 * capture of the current machine, loads the title port, and reads the sections in reverse file
 * order with the card last. A section failure puts the kept image back, and each completed load or
 * rollback ends in afterLoad.
 */
#include "psx/state/MachineState.h"

#include <array>
#include <string_view>
#include <type_traits>

#include "cpu/ImageCatalog.h"
#include "keplin/fatal.h"
#include "psx/core/Core.h"
#include "psx/frame/Timing.h"
#include "psx/game/GameRuntime.h"
#include "psx/present/replay/InBetweenSource.h"
#include "psx/render/RenderState.h"
#include "psx/state/NativeStatePort.h"
#include "psx/state/StateFile.h"
#include "psx/state/StateImage.h"
#include "psx/state/card_sections.h"
#include "psx/state/cdc_section.h"
#include "psx/state/cpu_sections.h"
#include "psx/state/gpu_section.h"
#include "psx/state/hle_section.h"
#include "psx/state/identity_section.h"
#include "psx/state/kit_sections.h"
#include "psx/state/state_format.h"
#include "psx/state/timing_sections.h"

namespace psx::state {
namespace {

using psx::platform::BlobReader;
using psx::platform::BlobWriter;

// This byte is written ahead of the title port's version; a file with any other byte is refused
// before its payload is read.
constexpr std::uint8_t kTitleEnvelope = 1;
// What a load tells the recompiler was rewritten: main RAM and the scratchpad.
constexpr std::array<psx::core::GuestAddressRange, 2> kInvalidated{{
    {0x00000000, static_cast<std::uint32_t>(Core::kRamBytes)},
    {Core::kScratchpadBase, Core::kScratchpadBase + static_cast<std::uint32_t>(Core::kScratchpadBytes)},
}};

// One machine section: its name in the file and the functions that write and read it. Its position
// must match section::kRequired.
struct SectionRow {
    std::string_view name;
    bool (*write)(const MachineParts& machine, BlobWriter& writer, std::string& error);
    bool (*read)(const MachineParts& machine, BlobReader& reader, std::string& error);
};

// A writer that cannot fail, of the machine's core or of its other parts.
template <auto Write>
bool infallible(const MachineParts& machine, BlobWriter& writer, std::string&) {
    // Chosen at compile time: writers taking a Core get machine.core, and the others get the whole
    // MachineParts.
    if constexpr (std::is_invocable_v<decltype(Write), Core&, BlobWriter&>) {
        Write(machine.core, writer);
    } else {
        Write(machine, writer);
    }
    return true;
}

// Adapts a reader that needs only the Core to the row signature.
template <auto Read>
bool ofCore(const MachineParts& machine, BlobReader& reader, std::string& error) {
    return Read(machine.core, reader, error);
}

// After the RAM bytes are in place nothing translated from the old bytes
// may run, and no word has an owner yet.
bool readRamRow(const MachineParts& machine, BlobReader& reader, std::string& error) {
    if (!readRamSection(machine.core, reader, error)) {
        return false;
    }
    // Clearing the ledger and reporting both ranges as rewritten by a savestate keeps stale
    // translations from running. rollBack reads this row too, so a rollback gets the same
    // treatment.
    machine.core.ownerLedger.clear();
    for (const psx::core::GuestAddressRange& range : kInvalidated) {
        psx::cpu::notifyExecutableWrite(machine.core, range, psx::cpu::ExecutableWriteSource::savestate);
    }
    return true;
}

bool writeCardRow(const MachineParts& machine, BlobWriter& writer, std::string& error) {
    // The card writer reports failure only through `error`, so the row's result is whether `error`
    // stayed empty; capture clears it before the first row.
    writeCardSection(machine, writer, error);
    return error.empty();
}

// In file order; a load reads them in reverse.
constexpr std::array<SectionRow, 15> kSections{{
    {"cpu", &infallible<writeCpuSection>, &ofCore<readCpuSection>},
    {"ram", &infallible<writeRamSection>, &readRamRow},
    {"images", &infallible<writeImagesSection>, &ofCore<readImagesSection>},
    {"scratchpad", &infallible<writeScratchpadSection>, &ofCore<readScratchpadSection>},
    {"gte", &infallible<writeGteSection>, &ofCore<readGteSection>},
    {"gpu", &writeGpuSection, &readGpuSection},
    {"kit.spu", &writeKitSpuSection, &readKitSpuSection},
    {"kit.mdec", &writeKitMdecSection, &readKitMdecSection},
    {"cdc", &infallible<writeCdcSection>, &readCdcSection},
    {"timing", &infallible<writeTimingSection>, &readTimingSection},
    {"dma", &infallible<writeDmaSection>, &ofCore<readDmaSection>},
    {"hle", &infallible<writeHleSection>, &readHleSection},
    {"sio", &infallible<writeSioSection>, &readSioSection},
    {"card", &writeCardRow, &readCardSection},
    {"cd", &infallible<writeCdSection>, &readCdSection},
}};

// Checks at compile time that the table names exactly the required sections, in the same order.
static_assert([] {
    for (std::size_t i = 0; i < kSections.size(); ++i) {
        if (kSections[i].name != section::kRequired[i]) {
            return false;
        }
    }
    return kSections.size() == section::kRequired.size();
}());

// A linear search usable in constant expressions; an unknown name gives kSections.size().
constexpr std::size_t rowOf(std::string_view name) {
    std::size_t row = 0;
    while (row < kSections.size() && kSections[row].name != name) {
        ++row;
    }
    return row;
}

// The GPU's reader checks the file's GPU clock against the machine's, which
// the timing section sets: it must come later in the file, so it loads first.
static_assert(rowOf("gpu") < rowOf("timing"));

// The card file is the one thing outside the machine a load replaces, so the
// card section loads after every other section has loaded: a load refused
// anywhere has not touched the file, and its undo puts back the machine
// alone. Its reader checks its whole payload before it replaces the file,
// and the replacement is whole or nothing.
constexpr std::size_t kCardRow = rowOf("card");

bool readRow(const MachineParts& machine, const SectionRow& row, const StateFile& file, std::string& error) {
    // The section is dereferenced unchecked. restore has already confirmed that every table row is
    // present, and rollBack reads an image that capture wrote.
    BlobReader reader(*file.section(row.name));
    return row.read(machine, reader, error);
}

// The title section's envelope, then the port's own payload behind it.
std::optional<std::string> titleRefusal(std::span<const std::uint8_t> payload, const NativeStatePort& port) {
    BlobReader reader(payload);
    // A payload too short for these reads turns reader.ok() false, and the envelope check then
    // refuses it before the version is compared.
    const std::uint8_t envelope = reader.u8();
    const std::uint32_t version = reader.u32();
    if (!reader.ok() || envelope != kTitleEnvelope) {
        return "the title section envelope is " + std::to_string(envelope) + ", this build writes " +
               std::to_string(kTitleEnvelope);
    }
    if (version != port.version()) {
        return std::string("the file's title state is section '") + port.sectionName() + "' version " +
               std::to_string(version) + "; this title writes version " + std::to_string(port.version());
    }
    return std::nullopt;
}

std::optional<std::string> identityRefusal(const StateFile& file, const MachineParts& machine,
                                           std::string_view origin) {
    // A missing or undecodable identity section refuses the load; otherwise loadRefusal compares
    // the saved title with this machine's title and the load's origin.
    const std::optional<std::span<const std::uint8_t>> payload = file.section(section::kIdentity);
    if (!payload) {
        return std::string("the file does not name the title that saved it (no identity section)");
    }
    BlobReader reader(*payload);
    std::string error;
    const std::optional<SavedTitle> saved = decodeIdentitySection(reader, error);
    if (!saved) {
        return error;
    }
    return loadRefusal(*saved, titleOf(machine), origin);
}

}  // namespace

// Null when the runtime declares no native state; restore requires a title section exactly when
// this is non-null.
NativeStatePort* MachineState::titlePort() const { return machine_.core.runtime.nativeState(machine_.core); }

std::optional<std::vector<std::uint8_t>> MachineState::capture(std::string& error) {
    error.clear();
    StateImage image;
    BlobWriter identity;
    writeIdentitySection(machine_, identity);
    if (!image.add(section::kIdentity, identity.take())) {
        error = "the identity section could not be appended";
        return std::nullopt;
    }
    for (const SectionRow& row : kSections) {
        BlobWriter writer;
        // A failing row writer sets `error` itself; only an append failure gets a message here.
        if (!row.write(machine_, writer, error)) {
            return std::nullopt;
        }
        if (!image.add(row.name, writer.take())) {
            error = "section '" + std::string(row.name) + "' could not be appended";
            return std::nullopt;
        }
    }
    // Only a title with a native state port gets a title section, so other titles' images carry
    // none.
    if (const NativeStatePort* port = titlePort()) {
        BlobWriter writer;
        writer.u8(kTitleEnvelope);
        writer.u32(port->version());
        if (!port->save(writer, error)) {
            error = "the title's native state refused to save: " + error;
            return std::nullopt;
        }
        if (!image.add(section::kTitle, writer.take())) {
            error = "the title section could not be appended";
            return std::nullopt;
        }
    }
    return image.bytes();
}

std::optional<StateOutcome> MachineState::restore(std::span<const std::uint8_t> bytes, std::string& error,
                                                  std::string_view origin) {
    error.clear();
    StateFile::OpenError openError;
    const std::optional<StateFile> file = StateFile::open({bytes.begin(), bytes.end()}, openError);
    if (!file) {
        error = openError;
        return std::nullopt;
    }
    if (std::optional<std::string> refusal = identityRefusal(*file, machine_, origin)) {
        error = std::move(*refusal);
        return std::nullopt;
    }
    // The field stays 0 until the load has gone through.
    StateOutcome outcome{file->names(), file->size(), 0, static_cast<std::uint32_t>(kInvalidated.size())};

    NativeStatePort* port = titlePort();
    const std::optional<std::span<const std::uint8_t>> title = file->titlePayload();
    // The port and the title section must both exist or both be absent; either mismatch refuses
    // the file before any state changes.
    if (port != nullptr && !title) {
        error = std::string("this title owns native state (section '") + port->sectionName() + "' version " +
                std::to_string(port->version()) +
                ") and this file carries no title section; loading it would desync on the first field";
        return std::nullopt;
    }
    if (port == nullptr && title) {
        error =
            "this file carries a title state section and this title declares none (GameRuntime::nativeState(Core "
            "&) returns null); loading it would resume a guest whose native owners are at their power-on values";
        return std::nullopt;
    }
    // Every table row must be present so readRow can dereference sections unchecked; sections the
    // table does not name are never read.
    for (const SectionRow& row : kSections) {
        if (!file->section(row.name)) {
            error = "the file carries " + std::to_string(file->names().size()) + " sections and none of them is '" +
                    std::string(row.name) + "', which this machine needs";
            return std::nullopt;
        }
    }
    if (title) {
        // The envelope and version are checked before the undo capture, so a mismatched title
        // state changes nothing.
        if (std::optional<std::string> refusal = titleRefusal(*title, *port)) {
            error = std::move(*refusal);
            return std::nullopt;
        }
    }

    std::string keepError;
    // The whole current machine is captured before anything loads; a failed section read puts it
    // back through rollBack.
    const std::optional<std::vector<std::uint8_t>> kept = capture(keepError);
    if (!kept) {
        error = "the machine could not be kept to undo a refused load: " + keepError;
        return std::nullopt;
    }
    if (!loadTitle(*file, port, error)) {
        return std::nullopt;
    }
    // The card row is read last and only after every other section succeeded, so a rolled-back
    // load never touched the card file.
    if (!readSections(*file, error) || !readRow(machine_, kSections[kCardRow], *file, error)) {
        rollBack(*kept, port);
        return std::nullopt;
    }
    afterLoad(port);
    // The field comes from the timing section just loaded.
    outcome.field = machine_.timing.displayField().field;
    return outcome;
}

// A port that refuses its payload leaves itself as it was; no machine section has been read yet.
bool MachineState::loadTitle(const StateFile& file, NativeStatePort* port, std::string& error) {
    if (port == nullptr) {
        return true;
    }
    BlobReader reader(*file.titlePayload());
    // Skips the envelope and version that titleRefusal already checked, so the port reads only its
    // own payload.
    reader.u8();
    reader.u32();
    if (!port->load(reader, error)) {
        error = "the title's native state refused to load: " + error;
        return false;
    }
    return true;
}

// Every section but the card's, in reverse file order.
bool MachineState::readSections(const StateFile& file, std::string& error) {
    for (auto row = kSections.rbegin(); row != kSections.rend(); ++row) {
        // Reverse order reads timing before gpu, as the GPU reader needs, and the card row is
        // skipped by name.
        if (row->name != kSections[kCardRow].name && !readRow(machine_, *row, file, error)) {
            return false;
        }
    }
    return true;
}

// The machine as it stood before a refused load; a state this machine just
// wrote that it cannot read back is a broken contract.
void MachineState::rollBack(const std::vector<std::uint8_t>& kept, NativeStatePort* port) {
    StateFile::OpenError openError;
    const std::optional<StateFile> file = StateFile::open(kept, openError);
    std::string error = openError;
    // The card row is not read back because a refused load never reached it. A failure here is
    // fatal rather than leaving a half-loaded machine.
    if (!file || !loadTitle(*file, port, error) || !readSections(*file, error)) {
        keplin::fatal("state", "the machine's own state did not load back after a refused load: {}", error);
    }
    afterLoad(port);
}

void MachineState::afterLoad(NativeStatePort* port) {
    Core& core = machine_.core;
    if (port != nullptr) {
        // The port learns of the restore first, then any replay frame is forgotten, then the
        // render state latches the restored display.
        port->restored(core);
    }
    if (psx::present::InBetweenSource* replay = core.runtime.replayFrame(core)) {
        replay->forget();
    }
    machine_.renderState.latchRestoredDisplay();
}

}  // namespace psx::state
