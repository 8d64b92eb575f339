#pragma once

#include <cstdint>

namespace psx::cpu {

// A title's rule: when the guest function `function` loads a word with the
// load instruction `instruction`, that word opens a face whose sort key is
// `key` of the loaded word.
struct FaceSort {
    std::uint32_t function = 0;
    std::uint32_t instruction = 0;
    float bias = 0;
    std::int32_t (*key)(std::uint32_t word) = nullptr;
};

}  // namespace psx::cpu
