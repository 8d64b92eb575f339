#include "psx/diag/FieldDigest.h"

#include <cstring>

#include "keplin/log.h"
#include "psx/game/Game.h"

namespace psx::diag {
namespace {

constinit const keplin::Channel kFieldDigest{"fielddigest"};

}  // namespace

std::uint64_t FieldDigest::hashWords(std::span<const unsigned char> bytes) {
    std::uint64_t hash = 0x14650FB0739D0383ull;
    for (std::size_t offset = 0; offset + 8 <= bytes.size(); offset += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + offset, 8);
        hash = (hash ^ word) * 0x100000001B3ull;
    }
    return hash;
}

void FieldDigest::recordField(const Game& game) {
    const std::uint64_t field = count_++;
    if (!kFieldDigest.enabled()) {
        return;
    }
    keplin::info(kFieldDigest.name(), "field={} ticks={} boundary={} ram={:016x} i_stat={:x} i_mask={:x} pad={:04x}",
                 field, game.timing.emulatedCpuTicks(), game.timing.displayBoundaryTicks(), hashWords(game.core.ram),
                 game.core.iStat, game.core.iMask, game.pad.port1);
}

}  // namespace psx::diag
