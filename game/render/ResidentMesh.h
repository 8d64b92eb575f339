#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "psx/present/replay/EmitMemory.h"

namespace vlm {

// The head of a resident mesh: a vertex header, a vertex block, then the
// command list.
struct ResidentMeshLayout {
    std::uint32_t mesh = 0;
    std::uint32_t vertices = 0;
    std::uint32_t commands = 0;
    std::int32_t header = 0;
    std::uint32_t vertexCount = 0;
    bool wideRecords = false;  // 12-byte records, which no drawer takes
};

struct ResidentMeshCommand {
    std::uint32_t address = 0;
    std::uint32_t next = 0;
    std::uint16_t count = 0;  // 0 for the end command
    std::uint8_t kind = 0;
    bool end = false;
};

struct ResidentMeshStream {
    ResidentMeshLayout layout;
    std::vector<ResidentMeshCommand> commands;  // the end command last
    std::uint32_t primitives = 0;
    std::uint32_t end = 0;  // just past the end command
};

inline constexpr std::uint32_t kVertexBytes = 8;
inline constexpr std::uint8_t kEndKind = 24;  // this kind and above end the list
inline constexpr std::uint8_t kFirstPlainKind = 16;

// Primitive record size of a command kind below the end.
inline std::uint32_t primitiveBytes(std::uint8_t kind) { return kind < kFirstPlainKind ? 12 : 4; }

// Each decoder validates every address against main RAM before reading it;
// a mesh that fails gives none, which is how plans leave it to the game.
std::optional<ResidentMeshLayout> decodeResidentMeshLayout(const psx::present::EmitMemory& memory, std::uint32_t mesh);
std::optional<ResidentMeshCommand> decodeResidentMeshCommand(const psx::present::EmitMemory& memory,
                                                             std::uint32_t address);
std::optional<ResidentMeshStream> walkResidentMesh(const psx::present::EmitMemory& memory, std::uint32_t mesh);

}  // namespace vlm
