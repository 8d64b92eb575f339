/*
 * Routes loads, stores and place lookups by whether a HostMemory is attached. With none, every
 * access goes to guest memory and places come from the core's vertex-place notes; with one, reads
 * use the host copy where it holds the address and guest memory elsewhere, and stores go only into
 * the writable copy. Each access uses the width of the guest instruction it stands for.
 */
#include "psx/present/replay/EmitMemory.h"

#include <cstring>

#include "keplin/fatal.h"
#include "keplin/log.h"
#include "psx/core/Core.h"
#include "psx/present/replay/HostMemory.h"

namespace psx::present {
namespace {

constinit const keplin::Channel kEmitMemory{"emit-memory"};
constexpr auto kMappedStore = psx::cpu::ExecutableWriteSource::mapped_store;

}  // namespace

// With a host, the whole span is read at once when the host holds its first word, and
// HostMemory::read stops the program if the span then runs past that range; otherwise each word
// comes from the host if held, else from guest memory.
void EmitMemory::readWords(std::uint32_t address, std::span<std::uint32_t> out) const {
    if (host == nullptr) {
        for (std::size_t i = 0; i < out.size(); ++i) {
            out[i] = core.mem_r32(address + 4 * static_cast<std::uint32_t>(i));
        }
        return;
    }
    if (host->read(address, out.data(), static_cast<std::uint32_t>(out.size_bytes()))) {
        return;
    }
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::uint32_t word = address + 4 * static_cast<std::uint32_t>(i);
        if (!host->read(word, &out[i], 4)) {
            out[i] = core.mem_r32(word);
        }
    }
}

// A host answers alone, with no guest fallback; in guest memory a word's place is looked up with
// its current value, read raw through host_ptr rather than mem_r32.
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
        if (bytes == nullptr) {
            continue;
        }
        std::uint32_t value;
        std::memcpy(&value, bytes, 4);
        if (const auto place = core.vertexPlaces.at(word, value)) {
            out[i] = psx::gpu::GtePlace::of(*place);
        }
    }
}

// Writers W, W and an unnoted word give W; W and V give 0.
std::uint32_t EmitMemory::placingSite(std::uint32_t address, std::span<const std::uint32_t> words) const {
    if (host != nullptr) {
        return 0;
    }
    std::optional<std::uint32_t> site;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const auto place = core.vertexPlaces.at(address + 4 * static_cast<std::uint32_t>(i), words[i]);
        if (!place) {
            continue;
        }
        if (site && *site != place->writer) {
            return 0;
        }
        site = place->writer;
    }
    return site.value_or(0);
}

std::uint32_t EmitMemory::load(std::uint32_t address, std::uint32_t length) const {
    std::uint32_t value = 0;  // little-endian host: the low bytes take the value
    if (host == nullptr || !host->read(address, &value, length)) {
        if (length == 1) {
            return core.mem_r8(address);
        }
        if (length == 2) {
            return core.mem_r16(address);
        }
        return core.mem_r32(address);
    }
    return value;
}

std::uint32_t EmitMemory::lw(std::uint32_t address) const { return load(address, 4); }
std::uint32_t EmitMemory::lhu(std::uint32_t address) const { return load(address, 2); }
// The casts sign-extend: halfword 0xFFFE loads as -2, byte 0x80 as -128.
std::int32_t EmitMemory::lh(std::uint32_t address) const { return static_cast<std::int16_t>(load(address, 2)); }
std::uint32_t EmitMemory::lbu(std::uint32_t address) const { return load(address, 1); }
std::int32_t EmitMemory::lb(std::uint32_t address) const { return static_cast<std::int8_t>(load(address, 1)); }

// Without a host the value is truncated to the store width and written as a mapped store. With
// one, a missing `writable` is fatal, and a store whose bytes do not all fit in the canonical
// range holding its address is dropped, warning only for the first such store.
void EmitMemory::store(std::uint32_t address, std::uint32_t value, std::uint32_t length) const {
    if (host == nullptr) {
        if (length == 1) {
            core.mem_w8(address, static_cast<unsigned char>(value), kMappedStore);
        } else if (length == 2) {
            core.mem_w16(address, static_cast<unsigned short>(value), kMappedStore);
        } else {
            core.mem_w32(address, value, kMappedStore);
        }
        return;
    }
    if (writable == nullptr) {
        keplin::fatal(kEmitMemory, "a {}-byte store at 0x{:08X} reached a read-only host memory", length, address);
    }
    const HostMemory::Held* range = writable->find(address);
    if (range == nullptr || HostMemory::canonical(address) + std::uint64_t{length} > range->end()) {
        if (!storeRefused) {
            keplin::warn(kEmitMemory, "a {}-byte store at 0x{:08X} lies outside the host copy; refused", length,
                         address);
        }
        storeRefused = true;
        return;
    }
    writable->write(address, &value, length);
}

void EmitMemory::sw(std::uint32_t address, std::uint32_t value) const { store(address, value, 4); }
void EmitMemory::sh(std::uint32_t address, std::uint32_t value) const { store(address, value, 2); }
void EmitMemory::sb(std::uint32_t address, std::uint32_t value) const { store(address, value, 1); }

}  // namespace psx::present
