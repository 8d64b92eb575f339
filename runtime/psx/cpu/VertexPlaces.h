#pragma once

#include <cstdint>
#include <optional>

#include "psx/core/WriteRollback.h"

namespace psx::cpu {

// Which guest words and CPU registers hold projected vertices. The GTE issue
// fills it in; until then its tables never exist, so stores have no places to forget.
class VertexPlaces {
public:
    explicit VertexPlaces(WriteRollback& rollback) : rollback_(rollback) {}

    // The indexed word of a guest address: main RAM words, then the scratchpad's.
    static std::optional<unsigned> index(std::uint32_t address) {
        const std::uint32_t physical = address & 0x1FFFFFFF;
        if ((physical & 0x1F800000) == 0)
            return (address >> 2) & 0x7FFFF;
        if (physical - 0x1F800000 < 0x400)
            return (((physical & ~3u) - 0x1F800000) >> 2) | 0x80000;
        return std::nullopt;
    }

    bool tablesExist() const { return false; }
    bool placed(unsigned) const { return false; }
    void unplace(unsigned) {}
    void forgetSpan(unsigned, unsigned) {}
    void keepPlaces(unsigned, unsigned) {}

private:
    WriteRollback& rollback_;
};

}  // namespace psx::cpu
