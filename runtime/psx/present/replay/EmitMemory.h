#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "psx/gpu/capture/GtePlace.h"

class Core;

namespace psx::present {

class HostMemory;

// The memory packet code reads: a host memory's copies where it holds the
// words, guest memory otherwise; words and projection places alike.
struct EmitMemory {
    Core& core;
    const HostMemory* host = nullptr;  // none: plain guest memory

    void readWords(std::uint32_t address, std::span<std::uint32_t> out) const;
    void readPlaces(std::uint32_t address, std::span<std::optional<psx::gpu::GtePlace>> out) const;
    // The origin every noted place of the words shares; 0 when none is noted,
    // two differ, or the words come from host memory.
    std::uint32_t placingSite(std::uint32_t address, std::span<const std::uint32_t> words) const;
};

}  // namespace psx::present
