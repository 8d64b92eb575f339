#pragma once

#include <cstddef>
#include <cstdint>

#include "psx/present/motion/Motion.h"

namespace psx::present {

class MotionRule;
class MotionLiveness;
class RecordKey;

struct MotionField {
    std::uint32_t offset = 0;  // in the record
    Motion motion = Motion::linear;
};

// A word that identifies a record: a record pairs only with the earlier
// sample's record at its address whose key words are equal.
struct KeyWord {
    std::uint32_t offset = 0;
    std::uint32_t mask = 0xFFFFFFFF;
};

// A record's byte at `offset` lying in [min, max].
struct ByteTest {
    std::uint32_t offset = 0;
    std::uint8_t min = 0;
    std::uint8_t max = 0;
    bool enabled = false;
};

// A title's constant description of an array of records in guest memory
// that move; the motion set only reads it.
struct MotionTrack {
    const char* name = "";
    std::uint32_t address = 0;  // of the array, or of the word holding it when `indirect`
    const MotionField* fields = nullptr;
    std::size_t fieldCount = 0;
    const MotionRule* rule = nullptr;  // when set, blends a record's moving words together
    const KeyWord* keys = nullptr;
    std::size_t keyCount = 0;
    bool indirect = false;
    std::uint32_t stride = 0;  // 0 for a single record
    std::uint32_t count = 0;
    ByteTest endMarker{};  // a record passing it ends the array
    ByteTest filter{};     // only records passing it are sampled
    MotionLiveness* liveness = nullptr;
    const RecordKey* extraKey = nullptr;
};

}  // namespace psx::present
