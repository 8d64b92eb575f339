#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "psx/gpu/capture/GtePlace.h"

class Core;

namespace psx::present {

class HostMemory;

// The memory packet code reads: a host memory's copies where it holds the
// words, guest memory otherwise; words and projection places alike. Native
// ports of guest routines also load and store through it with the sizes of
// the guest's instructions: stores go to `writable` (the attached host
// memory, for a dry run) or, with none, to guest memory as mapped stores.
struct EmitMemory {
    Core& core;
    const HostMemory* host = nullptr;  // none: plain guest memory
    HostMemory* writable = nullptr;    // set only together with `host`, to the same memory
    // A dry run's store outside its host ranges is refused, logged once and
    // remembered here, so the caller can drop what the run produced.
    mutable bool storeRefused = false;

    void readWords(std::uint32_t address, std::span<std::uint32_t> out) const;
    void readPlaces(std::uint32_t address, std::span<std::optional<psx::gpu::GtePlace>> out) const;
    // The origin every noted place of the words shares; 0 when none is noted,
    // two differ, or the words come from host memory.
    std::uint32_t placingSite(std::uint32_t address, std::span<const std::uint32_t> words) const;

    std::uint32_t lw(std::uint32_t address) const;
    std::uint32_t lhu(std::uint32_t address) const;
    std::int32_t lh(std::uint32_t address) const;
    std::uint32_t lbu(std::uint32_t address) const;
    std::int32_t lb(std::uint32_t address) const;
    void sw(std::uint32_t address, std::uint32_t value) const;
    void sh(std::uint32_t address, std::uint32_t value) const;
    void sb(std::uint32_t address, std::uint32_t value) const;

private:
    std::uint32_t load(std::uint32_t address, std::uint32_t length) const;
    void store(std::uint32_t address, std::uint32_t value, std::uint32_t length) const;
};

}  // namespace psx::present
