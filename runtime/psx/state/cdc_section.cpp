#include "psx/state/cdc_section.h"

#include <array>
#include <optional>
#include <span>

#include <fmt/format.h>

#include "psx/game/Game.h"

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

std::uint8_t filePhase(Phase phase) {
    return std::ranges::find(kPhases, phase, &std::pair<std::uint8_t, Phase>::second)->first;
}

std::optional<Phase> modelPhase(std::uint8_t byte) {
    const auto found = std::ranges::find(kPhases, byte, &std::pair<std::uint8_t, Phase>::first);
    return found != kPhases.end() ? std::optional(found->second) : std::nullopt;
}

void writeResponse(psx::platform::BlobWriter& writer, const CdController::Response& response) {
    writer.u8(static_cast<std::uint8_t>(response.type));
    std::array<std::uint8_t, kResponseBytes> bytes{};
    std::ranges::copy(response.data, bytes.begin());
    writer.array(std::span<const std::uint8_t>(bytes));
    writer.u32(response.length);
}

// A bound the controller's stores set; the text names the field.
bool within(std::string_view field, std::uint64_t value, std::uint64_t most, std::string& error) {
    if (value <= most) {
        return true;
    }
    error = fmt::format("the cdc section carries {} {}, past the model's {}", field, value, most);
    return false;
}

}  // namespace

void writeCdcSection(Game& game, psx::platform::BlobWriter& writer) {
    const CdController::SavedState state = game.cdController.savedState();
    writer.u8(kCdcLayout);
    writer.u32(state.index);
    writer.array(std::span(state.parameterFifo));
    writer.u32(state.parameterCount);
    writer.array(std::span(state.dataFifo));
    writer.u32(state.dataCount);
    writer.u32(state.dataPosition);
    writer.u8(state.interruptEnable);
    writer.u8(state.status);
    writer.i32(static_cast<std::int32_t>(state.currentLba));
    writer.i32(static_cast<std::int32_t>(state.targetLba));
    writer.array(std::span(state.header));
    writer.boolean(state.headerValid);
    writer.u8(state.mode);
    writer.u8(state.filterFile);
    writer.u8(state.filterChannel);
    writer.u32(state.reading ? 1 : 0);
    writer.boolean(state.firstSector);
    writer.boolean(state.dataRequest);
    writer.boolean(state.sectorPending);
    writer.boolean(state.eventArmed);
    writer.u64(state.eventDeadline);
    writer.boolean(state.command.pending);
    writer.u8(state.command.byte);
    writer.u8(filePhase(state.command.phase));
    writer.u8(state.command.moved);
    writer.array(std::span(state.command.parameters));
    writer.u8(state.command.count);
    writer.u64(state.command.deadline);
    writer.u8(static_cast<std::uint8_t>(state.owedCount));
    writer.array(std::span(state.owedDeadlines));
    writer.u32(state.head);
    writer.u32(state.tail);
    writer.u32(state.readPosition);
    writer.u64(state.generation);
    writer.boolean(state.irqEdge);
    for (const CdController::Response& response : state.queue) {
        writeResponse(writer, response);
    }
}

std::optional<CdController::SavedState> decodeCdcSection(psx::platform::BlobReader& reader, std::string& error) {
    if (!reader.expectLayout("cdc", kCdcLayout, error)) {
        return std::nullopt;
    }
    CdController::SavedState state;
    state.index = reader.u32();
    reader.array(std::span(state.parameterFifo));
    state.parameterCount = reader.u32();
    reader.array(std::span(state.dataFifo));
    state.dataCount = reader.u32();
    state.dataPosition = reader.u32();
    state.interruptEnable = reader.u8();
    state.status = reader.u8();
    state.currentLba = reader.i32();
    state.targetLba = reader.i32();
    reader.array(std::span(state.header));
    state.headerValid = reader.boolean();
    state.mode = reader.u8();
    state.filterFile = reader.u8();
    state.filterChannel = reader.u8();
    state.reading = reader.u32() != 0;
    state.firstSector = reader.boolean();
    state.dataRequest = reader.boolean();
    state.sectorPending = reader.boolean();
    state.eventArmed = reader.boolean();
    state.eventDeadline = reader.u64();
    state.command.pending = reader.boolean();
    state.command.byte = reader.u8();
    const std::uint8_t phase = reader.u8();
    state.command.moved = reader.u8();
    reader.array(std::span(state.command.parameters));
    state.command.count = reader.u8();
    state.command.deadline = reader.u64();
    state.owedCount = reader.u8();
    reader.array(std::span(state.owedDeadlines));
    const std::uint32_t head = reader.u32();
    const std::uint32_t tail = reader.u32();
    state.readPosition = reader.u32();
    state.generation = reader.u64();
    state.irqEdge = reader.boolean();
    std::array<std::uint32_t, CdController::kQueueEntries> lengths{};
    for (std::size_t i = 0; i < state.queue.size(); ++i) {
        CdController::Response& response = state.queue[i];
        response.type = static_cast<psx::cd::CdcResponse>(reader.u8());
        std::array<std::uint8_t, kResponseBytes> bytes{};
        reader.array(std::span(bytes));
        std::copy_n(bytes.begin(), response.data.size(), response.data.begin());
        lengths[i] = reader.u32();
    }
    if (!reader.decoded("cdc", error)) {
        return std::nullopt;
    }

    if (head >= CdController::kQueueEntries || tail >= CdController::kQueueEntries) {
        error = fmt::format("the cdc section carries queue cursors ({},{}) outside the 0..{} ring",
                            static_cast<std::int32_t>(head), static_cast<std::int32_t>(tail),
                            CdController::kQueueEntries - 1);
        return std::nullopt;
    }
    if (state.owedCount > CdController::kMaxOwed) {
        error = fmt::format("the cdc section owes {} read completions; the model holds {}", state.owedCount,
                            CdController::kMaxOwed);
        return std::nullopt;
    }
    const std::optional<Phase> modelled = modelPhase(phase);
    if (!modelled) {
        error = fmt::format("the cdc section carries command phase {}, which the model does not have", phase);
        return std::nullopt;
    }
    state.head = head;
    state.tail = tail;
    state.command.phase = *modelled;
    if (!within("parameter count", state.parameterCount, state.parameterFifo.size(), error) ||
        !within("taken parameter count", state.command.count, state.command.parameters.size(), error) ||
        !within("data FIFO fill", state.dataCount, CdController::kDataFifoBytes, error) ||
        !within("data FIFO position", state.dataPosition, CdController::kDataFifoBytes, error)) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        if (!within(fmt::format("response {} length", i), lengths[i], state.queue[i].data.size(), error)) {
            return std::nullopt;
        }
        state.queue[i].length = static_cast<std::uint8_t>(lengths[i]);
    }
    return state;
}

bool readCdcSection(Game& game, psx::platform::BlobReader& reader, std::string& error) {
    const std::optional<CdController::SavedState> state = decodeCdcSection(reader, error);
    if (!state) {
        return false;
    }
    game.cdController.restoreState(*state);
    return true;
}

}  // namespace psx::state
