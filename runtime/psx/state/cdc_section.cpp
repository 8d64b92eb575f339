/*
 * Writes and reads the "cdc" section, the CD-ROM controller's SavedState. One transfer template
 * lists the fields in file order and runs with SectionSave when writing and SectionLoad when
 * reading, so both directions use the same order. CdcFileForm carries the two fields whose file
 * form differs from the model, the command phase byte and the response lengths as words. A decode
 * converts them back and checks every count, cursor and length against the controller's stores
 * before restoreState sees the state.
 */
#include "psx/state/cdc_section.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>

#include <fmt/format.h>

#include "psx/state/section_transfer.h"

namespace psx::state {
namespace {

using psx::cd::CdController;
using Phase = CdController::CommandPhase;

constexpr std::size_t kResponseBytes = 16;

// The file numbers a command's phase as the console's controller does: 255 issued, then 0, 1, 2.
constexpr std::array<std::pair<std::uint8_t, Phase>, 4> kPhases{{
    {255, Phase::starting},
    {0, Phase::movingParameters},
    {1, Phase::readyToExecute},
    {2, Phase::secondResponseDue},
}};

// Maps a model phase to its byte, so readyToExecute is written as 1.
std::uint8_t filePhase(Phase phase) {
    return std::ranges::find(kPhases, phase, &std::pair<std::uint8_t, Phase>::second)->first;
}

// A byte that names no phase, such as 3, gives an empty result and the decode refuses it.
std::optional<Phase> modelPhase(std::uint8_t byte) {
    const auto found = std::ranges::find(kPhases, byte, &std::pair<std::uint8_t, Phase>::first);
    return found != kPhases.end() ? std::optional(found->second) : std::nullopt;
}

// What the file holds in another form than the model: the command phase as
// the console numbers it, and the response lengths as words.
struct CdcFileForm {
    std::uint8_t phase = 0;
    std::array<std::uint32_t, CdController::kQueueEntries> lengths{};
};

// The section's fields in file order, for both directions.
template <class Archive>
void transfer(Archive& a, CdController::SavedState& s, CdcFileForm& file) {
    a.u32(s.index);
    a.array(s.parameterFifo);
    a.u32(s.parameterCount);
    a.array(s.dataFifo);
    a.u32(s.dataCount);
    a.u32(s.dataPosition);
    a.u8(s.interruptEnable);
    a.u8(s.status);
    a.i32(s.currentLba);
    a.i32(s.targetLba);
    a.array(s.header);
    a.flag(s.headerValid);
    a.u8(s.mode);
    a.u8(s.filterFile);
    a.u8(s.filterChannel);
    a.u32(s.reading);
    a.flag(s.firstSector);
    a.flag(s.dataRequest);
    a.flag(s.sectorPending);
    a.flag(s.eventArmed);
    a.u64(s.eventDeadline);
    a.flag(s.command.pending);
    a.u8(s.command.byte);
    a.u8(file.phase);
    a.u8(s.command.moved);
    a.array(s.command.parameters);
    a.u8(s.command.count);
    a.u64(s.command.deadline);
    a.u8(s.owedCount);
    a.array(s.owedDeadlines);
    a.u32(s.head);
    a.u32(s.tail);
    a.u32(s.readPosition);
    a.u64(s.generation);
    a.flag(s.irqEdge);
    for (std::size_t i = 0; i < s.queue.size(); ++i) {
        // The file keeps a response's data in a slot of its own width.
        std::array<std::uint8_t, kResponseBytes> bytes{};
        std::ranges::copy(s.queue[i].data, bytes.begin());
        a.u8(s.queue[i].type);
        a.array(bytes);
        std::copy_n(bytes.begin(), s.queue[i].data.size(), s.queue[i].data.begin());
        // On save these come from the queue's lengths; on load they are checked before being
        // narrowed into the queue.
        a.u32(file.lengths[i]);
    }
}

// A bound the controller's stores set; the text names the field.
bool within(std::string_view field, std::uint64_t value, std::uint64_t most, std::string& error) {
    // The bound is inclusive, so a count equal to the store's size, a full FIFO, passes.
    if (value <= most) {
        return true;
    }
    error = fmt::format("the cdc section carries {} {}, past the model's {}", field, value, most);
    return false;
}

}  // namespace

void writeCdcSection(const MachineParts& machine, psx::platform::BlobWriter& writer) {
    CdController::SavedState state = machine.cdController.savedState();
    // The phase is converted to its file byte before anything is written.
    CdcFileForm file{.phase = filePhase(state.command.phase)};
    std::ranges::transform(state.queue, file.lengths.begin(), &CdController::Response::length);
    // The layout byte precedes the fields, so expectLayout reads it first on load.
    writer.u8(kCdcLayout);
    SectionSave save(writer);
    transfer(save, state, file);
}

std::optional<CdController::SavedState> decodeCdcSection(psx::platform::BlobReader& reader, std::string& error) {
    if (!reader.expectLayout("cdc", kCdcLayout, error)) {
        return std::nullopt;
    }
    CdController::SavedState state;
    CdcFileForm file;
    SectionLoad load(reader);
    transfer(load, state, file);
    // Bounds are judged only after every field decoded, so no check reads a half-filled state.
    if (!reader.decoded("cdc", error)) {
        return std::nullopt;
    }

    // Head and tail index the response ring, so each must lie in 0..kQueueEntries-1.
    if (state.head >= CdController::kQueueEntries || state.tail >= CdController::kQueueEntries) {
        error = fmt::format("the cdc section carries queue cursors ({},{}) outside the 0..{} ring",
                            static_cast<std::int32_t>(state.head), static_cast<std::int32_t>(state.tail),
                            CdController::kQueueEntries - 1);
        return std::nullopt;
    }
    if (state.owedCount > CdController::kMaxOwed) {
        error = fmt::format("the cdc section owes {} read completions; the model holds {}", state.owedCount,
                            CdController::kMaxOwed);
        return std::nullopt;
    }
    const std::optional<Phase> modelled = modelPhase(file.phase);
    if (!modelled) {
        error = fmt::format("the cdc section carries command phase {}, which the model does not have", file.phase);
        return std::nullopt;
    }
    // The model phase is set only once the byte is known to name one.
    state.command.phase = *modelled;
    if (!within("parameter count", state.parameterCount, state.parameterFifo.size(), error) ||
        !within("taken parameter count", state.command.count, state.command.parameters.size(), error) ||
        !within("data FIFO fill", state.dataCount, CdController::kDataFifoBytes, error) ||
        !within("data FIFO position", state.dataPosition, CdController::kDataFifoBytes, error)) {
        return std::nullopt;
    }
    // Each length is checked against its response's data size before the narrowing to u8 below.
    for (std::size_t i = 0; i < file.lengths.size(); ++i) {
        if (!within(fmt::format("response {} length", i), file.lengths[i], state.queue[i].data.size(), error)) {
            return std::nullopt;
        }
        state.queue[i].length = static_cast<std::uint8_t>(file.lengths[i]);
    }
    return state;
}

bool readCdcSection(const MachineParts& machine, psx::platform::BlobReader& reader, std::string& error) {
    const std::optional<CdController::SavedState> state = decodeCdcSection(reader, error);
    if (!state) {
        return false;
    }
    // The controller is changed only after every check has passed, so a refused payload never
    // reaches it.
    machine.cdController.restoreState(*state);
    return true;
}

}  // namespace psx::state
