#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "psx/gpu/capture/GtePlace.h"
#include "psx/gte/ProjectedVertex.h"

class Core;

namespace psx::present {

// Host-held copies of guest memory ranges that native packet code works on
// instead of guest RAM, so that planning a frame leaves the guest untouched.
// Each range keeps, per 32-bit word, the GTE projection that produced a
// screen vertex stored there. Ranges never overlap or touch; buffers of
// dropped ranges are reused, so a planner that clears and refills its ranges
// every frame stops allocating. Main thread only.
class HostMemory {
public:
    using Places = std::vector<std::optional<psx::gpu::GtePlace>>;

    struct Held {
        std::uint32_t start = 0;  // canonical
        std::vector<std::uint8_t> bytes;
        // One per word from `start` rounded down to 4 to the range's end;
        // empty until the first place is stored.
        Places cells;

        std::uint64_t end() const { return std::uint64_t{start} + bytes.size(); }
    };

    // RAM (any segment or 2 MiB mirror) becomes its cached-segment alias;
    // everything else its physical address.
    static std::uint32_t canonical(std::uint32_t address);

    // The held bytes of [address, address + length) for a canonical address,
    // merging every range it overlaps or touches.
    std::uint8_t* place(std::uint32_t address, std::uint32_t length);
    void provide(std::uint32_t address, std::span<const std::uint8_t> bytes);
    void zero(std::uint32_t address, std::uint32_t length);

    // False when no range holds the address; a read running past the range
    // that holds it is a broken contract.
    bool read(std::uint32_t address, void* out, std::uint32_t length) const;
    void readPlaces(std::uint32_t address, std::span<std::optional<psx::gpu::GtePlace>> out) const;
    void fallThrough(Core& core, std::uint32_t address, void* out, std::uint32_t length) const;

    // Writes must land wholly inside one range.
    Held& writableRange(std::uint32_t address, std::uint32_t length);
    void write(std::uint32_t address, const void* bytes, std::uint32_t length);
    void writeVertex(std::uint32_t address, const psx::gte::ProjectedVertex& vertex);
    std::span<const std::uint8_t> view(std::uint32_t address, std::uint32_t length) const;

    const Held* find(std::uint32_t address) const;
    Held* find(std::uint32_t address);
    Places& placesOf(Held& range);
    void forgetPlaces(Held& range, std::uint32_t address, std::uint32_t length);
    std::vector<std::uint8_t> takeBuffer(std::size_t size);
    void clear();

    std::span<const Held> ranges() const { return held_; }

private:
    std::vector<Held> held_;
    std::vector<std::vector<std::uint8_t>> spareBytes_;
    std::vector<Places> spareCells_;
    mutable const Held* last_ = nullptr;
};

}  // namespace psx::present
