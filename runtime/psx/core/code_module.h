#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cpu/ImageIdentity.h"
#include "psx/core/GuestAddressRange.h"

class Core;

namespace psx::cd {
struct StockReadLanding;
}

// Code landed from the disc becomes an identified code image the moment it
// lands, so that native overrides bound to it by identity find it.
namespace psx::code_module {

// The content value by which every code image is identified: the SHA-256 as
// 64 lower-case hexadecimal characters, and its first 8 bytes read big-endian.
struct Digest {
    std::string hex;
    std::uint64_t value = 0;
};

Digest digest(std::span<const std::uint8_t> bytes);

// Activates an image named kind + " SHA-256 " + the hex digest over the range.
psx::cpu::ImageIdentity activate(Core& core, std::string_view kind, psx::core::GuestAddressRange range,
                                 const Digest& digest);

// Publishes the title's code-module window when a landing (physical RAM
// range) lies inside it and no active image covers the window yet.
void publishLanding(Core& core, psx::core::GuestAddressRange landing);

// Publishes a native CD read's landing itself as an image (when it lies in
// the window, or there is no window). A landing that does not fit main RAM
// ends the guest run with a fault.
std::optional<Digest> publishStockReadLanding(Core& core, const psx::cd::StockReadLanding& landing,
                                              psx::core::GuestAddressRange window);

}  // namespace psx::code_module
