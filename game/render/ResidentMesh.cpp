/*
 * Decodes a resident mesh in guest memory without drawing it. Each read is preceded by a main-RAM
 * range check. walkResidentMesh first decodes the header layout, then follows commands from the
 * end of the vertex block, summing primitive counts until a command of kind 24 or above ends the
 * list. A failure at any step yields none for the whole mesh.
 */
#include "game/render/ResidentMesh.h"

#include <cstdlib>

#include "game/render/MemoryRange.h"

namespace vlm {
namespace {

constexpr std::int32_t kInvalidHeader = INT32_MIN;
constexpr std::uint64_t kWideRecordBytes = 12;
constexpr std::uint8_t kKindMask = 0x1F;

}  // namespace

std::optional<ResidentMeshLayout> decodeResidentMeshLayout(const psx::present::EmitMemory& memory, std::uint32_t mesh) {
    if (!guestRamRange(mesh, 4)) {
        return std::nullopt;
    }
    const std::int32_t header = static_cast<std::int32_t>(memory.lw(mesh));
    // INT32_MIN is refused because std::abs of it overflows.
    if (header == kInvalidHeader) {
        return std::nullopt;
    }
    const auto count = static_cast<std::uint32_t>(std::abs(header));
    // The header's sign picks the record width, and zero counts as wide. For example, header -3
    // gives 8 + 36 = 44 bytes, and header 5 gives 4 + 40 = 44 bytes.
    const bool wide = header <= 0;
    const std::uint64_t size = wide ? 8 + kWideRecordBytes * count : 4 + std::uint64_t{kVertexBytes} * count;
    const std::uint64_t commands = mesh + size;
    // The sum is taken in 64 bits so that a command start past the 32-bit range is caught rather
    // than wrapped. The 8 bytes after the header are checked as well.
    if (commands > UINT32_MAX || !guestRamRange(mesh + 4, 8) ||
        !guestRamRange(static_cast<std::uint32_t>(commands), 4)) {
        return std::nullopt;
    }
    return ResidentMeshLayout{mesh, mesh + 4, static_cast<std::uint32_t>(commands), header, count, wide};
}

std::optional<ResidentMeshCommand> decodeResidentMeshCommand(const psx::present::EmitMemory& memory,
                                                             std::uint32_t address) {
    if (!guestRamRange(address, 4)) {
        return std::nullopt;
    }
    const std::uint32_t op = memory.lhu(address);
    const std::int32_t count = memory.lh(address + 2);
    const auto kind = static_cast<std::uint8_t>(op & kKindMask);
    // An end command's count is ignored, and its next address is the word right after it.
    if (kind >= kEndKind) {
        return ResidentMeshCommand{address, address + 4, 0, kind, true};
    }
    // A command that is not an end needs a positive count, so a zero or negative count invalidates
    // the mesh.
    if (count <= 0) {
        return std::nullopt;
    }
    // For example, kind 16 with count 3 is followed by a command at address + 4 + 12, while kind 0
    // with count 3 is followed by one at address + 4 + 36.
    const std::uint64_t next = address + 4 + std::uint64_t{primitiveBytes(kind)} * static_cast<std::uint32_t>(count);
    if (next > UINT32_MAX || !guestRamRange(static_cast<std::uint32_t>(next), 4)) {
        return std::nullopt;
    }
    return ResidentMeshCommand{address, static_cast<std::uint32_t>(next), static_cast<std::uint16_t>(count), kind,
                               false};
}

std::optional<ResidentMeshStream> walkResidentMesh(const psx::present::EmitMemory& memory, std::uint32_t mesh) {
    const std::optional<ResidentMeshLayout> layout = decodeResidentMeshLayout(memory, mesh);
    if (!layout) {
        return std::nullopt;
    }
    ResidentMeshStream stream{*layout, {}, 0, 0};
    std::uint32_t address = layout->commands;
    for (;;) {
        const std::optional<ResidentMeshCommand> command = decodeResidentMeshCommand(memory, address);
        if (!command) {
            return std::nullopt;
        }
        stream.commands.push_back(*command);
        if (command->end) {
            stream.end = command->next;
            return stream;
        }
        stream.primitives += command->count;
        address = command->next;
    }
}

}  // namespace vlm
