/*
 * Samples the angle words of the scene's rotating objects each frame and writes blended angles for
 * in-between redraws. sample moves the current list into previous and rebuilds current. It walks
 * the scene list, takes each entry whose kind byte is 48 or more, finds its object through the
 * kind table, and reaches its record with two pointer hops. write pairs each current spinner with
 * the previous sample's entry of the same index and record, then writes both angle words blended
 * at t. Spinners with no partner are counted as unpaired and left untouched.
 */
#include "game/render/SpinnerMotion.h"

#include <algorithm>
#include <optional>

#include "game/render/MappedReads.h"
#include "game/runtime/guest_addresses.h"
#include "psx/present/motion/MotionSet.h"
#include "psx/present/redraw/GuestRedraw.h"

namespace vlm {
namespace {

constexpr std::uint32_t kSceneEntries = 16;  // the entries follow the count's 16-byte header
constexpr std::uint32_t kSceneEntryStride = 16;
constexpr std::uint8_t kFirstSpinnerKind = 48;
constexpr std::uint32_t kKindSlots = 4;  // the kind table's slots follow one word
constexpr std::uint32_t kObjectOffset = 16;
constexpr std::uint32_t kSpinnerOffset = 20;
constexpr std::uint32_t kAnglesOffset = 12;
constexpr std::uint32_t kAngleOffset = 16;

// The word at `address + offset`, when `address` led somewhere and the word is in RAM.
std::optional<std::uint32_t> hop(Core& core, std::optional<std::uint32_t> address, std::uint32_t offset) {
    // A missing address or an unmapped word yields nullopt, so one failed hop makes every later
    // hop in the chain fail too.
    return address ? mappedWord(core, *address + offset) : std::nullopt;
}

}  // namespace

void SpinnerMotion::sample(Core& core) {
    // After the swap, previous holds the last sample; clearing current drops the older list while
    // keeping its storage.
    std::swap(previous, current);
    current.clear();
    const std::optional<std::uint32_t> sceneList = mappedWord(core, guest::kSceneList);
    const std::optional<std::uint32_t> kindTable = mappedWord(core, guest::kAreaKindTable);
    // A null or unreadable list or table leaves current empty, so the next write pairs nothing.
    if (!sceneList || !kindTable || *sceneList == 0 || *kindTable == 0) {
        return;
    }
    const std::optional<std::uint16_t> entries = mappedHalf(core, *sceneList);
    // An unreadable count skips the loop entirely.
    for (std::uint32_t i = 0; entries && i < *entries; ++i) {
        sampleEntry(core, *sceneList, *kindTable, i);
    }
}

void SpinnerMotion::sampleEntry(Core& core, std::uint32_t sceneList, std::uint32_t kindTable, std::uint32_t index) {
    const std::optional<std::uint8_t> kind = mappedByte(core, sceneList + kSceneEntries + kSceneEntryStride * index);
    if (!kind || *kind < kFirstSpinnerKind) {
        return;
    }
    // The slot for a kind is at 4 * kind past one header word; for example, kind 48 reads
    // kindTable + 196.
    const std::optional<std::uint32_t> object = mappedWord(core, kindTable + kKindSlots + 4 * *kind);
    if (!object || *object == 0) {
        return;
    }
    const std::optional<std::uint32_t> record = hop(core, hop(core, object, kObjectOffset), kSpinnerOffset);
    const std::optional<std::uint32_t> angles = hop(core, record, kAnglesOffset);
    const std::optional<std::uint32_t> angle = hop(core, record, kAngleOffset);
    if (angles && angle) {
        current.push_back({index, *record, *angles, *angle});
    }
}

psx::present::MotionSource::Written SpinnerMotion::write(psx::present::GuestRedraw& redraw, float t) const {
    using psx::present::Motion;
    using psx::present::MotionSet;
    // The count starts at every sampled spinner with none unpaired; each failed pairing below adds
    // one to unpaired.
    Written written{current.size(), 0};
    for (const Spinner& spinner : current) {
        const auto earlier = std::ranges::find_if(
            previous, [&](const Spinner& s) { return s.index == spinner.index && s.record == spinner.record; });
        // Pairing needs both the index and the record address to match, so a record that moved
        // between frames is not blended.
        if (earlier == previous.end()) {
            ++written.unpaired;
            continue;
        }
        redraw.writeWord(spinner.record + kAnglesOffset,
                         MotionSet::blendedWord(Motion::angles12, earlier->angles, spinner.angles, t));
        redraw.writeWord(spinner.record + kAngleOffset,
                         MotionSet::blendedWord(Motion::lowAngle12, earlier->angle, spinner.angle, t));
    }
    return written;
}

}  // namespace vlm
