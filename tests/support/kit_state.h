#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "kit/common/state_stream.h"

// A kit device's saved state through its state entry (SPU_StateAction,
// GTE_StateAction), as bytes the test owns. Header only: the kit's tests
// link nothing else.
namespace testsupport {

using KitStateAction = int (*)(KitStateStream* stream, int load, int dataOnly);

// What a save of the bound device wrote; the save must succeed.
inline std::vector<std::uint8_t> saveKitState(KitStateAction action) {
    KitStateStream stream{};
    EXPECT_EQ(action(&stream, 0, 0), 1);
    std::vector<std::uint8_t> bytes(stream.data, stream.data + stream.length);
    std::free(stream.data);
    return bytes;
}

// The device's answer to a load offered `bytes`: 1 when it took them.
inline int loadKitState(KitStateAction action, std::vector<std::uint8_t> bytes) {
    KitStateStream stream{bytes.data(), bytes.size(), bytes.size(), 0};
    return action(&stream, 1, 0);
}

}  // namespace testsupport
