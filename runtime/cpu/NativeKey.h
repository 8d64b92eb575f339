#pragma once

#include <cstdint>
#include <string_view>

#include "cpu/ImageIdentity.h"

class Core;

namespace psx::cpu {

// The identity of one native override: an activation of an image and a guest
// address exactly as given (not masked), so 0x80012340 and 0x00012340 differ.
struct NativeKey {
    ImageIdentity image;
    std::uint32_t address = 0;

    friend bool operator==(const NativeKey&, const NativeKey&) = default;
};

// How an override leaves its results: in v0/v1, or none.
enum class NativeReturn : std::uint8_t {
    Value = 0,
    Void = 1
};

using NativeFunction = void (*)(Core*);

struct NativeRegistration {
    NativeKey key;
    std::string_view name;
    NativeFunction function = nullptr;
    NativeReturn returns = NativeReturn::Value;
};

}  // namespace psx::cpu
