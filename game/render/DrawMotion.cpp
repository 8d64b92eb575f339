/*
 * Builds the fixed list of tracks the replay samples and blends between logic frames. Each track
 * names a guest address and the field offsets it samples. It may also add a rule that blends the
 * record whole, identity keys, a stride and count for a table of records, and a liveness test
 * consulted per record. The tracks hold pointers to the rules and liveness members of the same
 * DrawMotion.
 */
#include "game/render/DrawMotion.h"

#include "game/render/ActorTable.h"
#include "game/render/PosedParts.h"
#include "game/runtime/guest_addresses.h"

namespace vlm {
namespace {

using psx::present::KeyWord;
using psx::present::Motion;
using psx::present::MotionField;
using psx::present::MotionTrack;

// A signed linear field; in a track with a rule the kind is not read, the rule blends the record whole.
constexpr MotionField linear(std::uint32_t offset) { return {offset, Motion::linear}; }

// Eight words at 0x00 through 0x1C, which cameraRule blends as one transform.
constexpr MotionField kCameraMatrixFields[] = {linear(0x00), linear(0x04), linear(0x08), linear(0x0C),
                                               linear(0x10), linear(0x14), linear(0x18), linear(0x1C)};
// Two groups of three words, 0x00 to 0x08 and 0x10 to 0x18, skipping 0x0C. With no rule, each
// field blends by its own kind.
constexpr MotionField kCameraPositionFields[] = {linear(0x00), linear(0x04), linear(0x08),
                                                 linear(0x10), linear(0x14), linear(0x18)};
// With no rule here the kinds are used: word 0 holds two 12-bit angles and word 4 one angle in its
// low bits.
constexpr MotionField kCameraAngleFields[] = {{0x00, Motion::angles12}, {0x04, Motion::lowAngle12}};
constexpr MotionField kActorFields[] = {linear(0x00), linear(0x04), linear(0x08), linear(0x0C),
                                        linear(0x10), linear(0x14), linear(0x18), linear(0x1C)};
// Three words at the start of a part record and five more from 0x58.
constexpr MotionField kPartFields[] = {linear(0x00), linear(0x04), linear(0x08), linear(0x58),
                                       linear(0x5C), linear(0x60), linear(0x64), linear(0x68)};
constexpr MotionField kSpriteFrameFields[] = {linear(0x00)};
// An actor record holds another model after the game reused it.
constexpr KeyWord kActorKeys[] = {{kModelOffset, 0xFFFF}};

// A track of one record (count 1), with no keys or liveness test.
template <std::size_t N>
MotionTrack single(const char* name, std::uint32_t address, const MotionField (&fields)[N],
                   const psx::present::MotionRule* rule = nullptr) {
    return {.name = name, .address = address, .fields = fields, .fieldCount = N, .rule = rule, .count = 1};
}

}  // namespace

// actorRule needs the core to read model tables. The player and actor tracks share that rule and
// the model key, but only the 64-record actor table, 152 bytes apart, is filtered by
// actorLiveness. The camera position and angles carry no rule.
DrawMotion::DrawMotion(Core& core)
    : actorRule(core),
      tracks{{
          single("camera matrix", guest::kCameraMatrix, kCameraMatrixFields, &cameraRule),
          single("camera position", guest::kCameraPosition, kCameraPositionFields),
          single("camera angles", guest::kCameraAngles, kCameraAngleFields),
          {.name = "player",
           .address = guest::kPlayerRecord,
           .fields = kActorFields,
           .fieldCount = std::size(kActorFields),
           .rule = &actorRule,
           .keys = kActorKeys,
           .keyCount = std::size(kActorKeys),
           .count = 1},
          {.name = "actors",
           .address = guest::kActorTable,
           .fields = kActorFields,
           .fieldCount = std::size(kActorFields),
           .rule = &actorRule,
           .keys = kActorKeys,
           .keyCount = std::size(kActorKeys),
           .stride = kActorStride,
           .count = kActorRecords,
           .liveness = &actorLiveness},
          {.name = "posed parts",
           .address = guest::kPosedPartTable,
           .fields = kPartFields,
           .fieldCount = std::size(kPartFields),
           .rule = &partRule,
           .stride = kPosedPartStride,
           .count = kPosedParts,
           .liveness = &partLiveness},
          single("sprite frame", guest::kSpriteFrame, kSpriteFrameFields, &spriteRule),
      }} {}

}  // namespace vlm
