#include "psx/present/replay/EmitMemory.h"

#include <cstring>

#include "psx/core/Core.h"
#include "psx/present/replay/HostMemory.h"

namespace psx::present {

void EmitMemory::readWords(std::uint32_t address, std::span<std::uint32_t> out) const {
    if (host == nullptr) {
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = core.mem_r32(address + 4 * static_cast<std::uint32_t>(i));
        return;
    }
    if (host->read(address, out.data(), static_cast<std::uint32_t>(out.size_bytes())))
        return;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::uint32_t word = address + 4 * static_cast<std::uint32_t>(i);
        if (!host->read(word, &out[i], 4))
            out[i] = core.mem_r32(word);
    }
}

void EmitMemory::readPlaces(std::uint32_t address, std::span<std::optional<psx::gpu::GtePlace>> out) const {
    if (host != nullptr) {
        host->readPlaces(address, out);
        return;
    }
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::uint32_t word = address + 4 * static_cast<std::uint32_t>(i);
        out[i].reset();
        // Only RAM and scratchpad words hold places; reading any other word could touch a device.
        const unsigned char* bytes = core.host_ptr({word, 4});
        if (bytes == nullptr)
            continue;
        std::uint32_t value;
        std::memcpy(&value, bytes, 4);
        if (const auto place = core.vertexPlaces.at(word, value))
            out[i] = psx::gpu::GtePlace::of(*place);
    }
}

std::uint32_t EmitMemory::placingSite(std::uint32_t address, std::span<const std::uint32_t> words) const {
    if (host != nullptr)
        return 0;
    std::optional<std::uint32_t> site;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const auto place = core.vertexPlaces.at(address + 4 * static_cast<std::uint32_t>(i), words[i]);
        if (!place)
            continue;
        if (site && *site != place->writer)
            return 0;
        site = place->writer;
    }
    return site.value_or(0);
}

}  // namespace psx::present
