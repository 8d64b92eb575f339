/*
 * Blends an actor record's eight words between two samples for an in-between frame. Position and
 * angles blend through MotionSet, and word 5 takes the later value. Each pose layer's 16.16 frame
 * position is interpolated round its clip's loop only when both samples name the same clip and
 * that clip's frame count can be read through the model table. Otherwise the later frame position
 * is kept.
 */
#include "game/render/ActorMotion.h"

#include <cmath>

#include "game/render/ActorTable.h"
#include "game/render/MappedReads.h"
#include "game/render/ModelTables.h"
#include "psx/present/motion/MotionSet.h"

namespace vlm {
namespace {

using psx::present::Motion;
using psx::present::MotionSet;

constexpr std::uint32_t kFrameCountMask = 0x7FFF;
constexpr double kFrameUnit = 65536.0;  // a frame position is 16.16 fixed point

std::uint32_t highHalf(std::uint32_t word) { return word >> 16; }

// The frame position a fraction t of the way from `from` to `to` on a clip
// `length` long, forward or back the shorter way round its loop.
std::uint32_t loopedFrame(std::uint32_t from, std::uint32_t to, std::uint32_t length, float t) {
    const std::int64_t s = length;
    // d is the forward distance modulo s, then moved to the shorter direction. For example, with s
    // = 10, from = 9 and to = 1: -8 % 10 + 10 gives d = 2, so the blend goes forward across the
    // wrap, and t = 0.5 gives fmod(10, 10) = 0.
    std::int64_t d = ((std::int64_t{static_cast<std::int32_t>(to - from)} % s) + s) % s;
    if (d > s / 2) {
        d -= s;
    }
    double x = std::fmod(static_cast<double>(d) * t + from, static_cast<double>(s));
    if (x < 0) {
        x += static_cast<double>(s);
    }
    // nearbyint can round x up to exactly s, and the final modulo wraps that back to 0.
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(std::nearbyint(x)) % s);
}

}  // namespace

void ActorMotion::blend(const Samples& samples, float t, std::span<std::uint32_t> out) const {
    const auto e = samples.from;
    const auto l = samples.to;
    for (std::size_t i = 0; i < 3; ++i) {
        out[i] = MotionSet::blendedWord(Motion::linear, e[i], l[i], t);
    }
    out[3] = MotionSet::blendedWord(Motion::angles12, e[3], l[3], t);
    out[4] = MotionSet::blendedWord(Motion::lowAngle12, e[4], l[4], t);
    out[5] = l[5];
    for (const PoseLayer& layer : kPoseLayers) {
        const std::size_t f = layer.frameWord;
        out[f] = l[f];
        const std::uint32_t clip = highHalf(l[layer.clipWord]);
        if (clip == kNoClip || highHalf(e[layer.clipWord]) != clip) {
            continue;
        }
        // The frame count is masked to 15 bits, so its 16.16 length of at most 0x7FFF0000 fits in
        // 32 bits. For example, 30 frames give 1966080. Frame positions at or past the length are
        // kept as the later value.
        const std::uint32_t length = frameCount(l, layer) * static_cast<std::uint32_t>(kFrameUnit);
        if (length != 0 && e[f] < length && l[f] < length) {
            out[f] = loopedFrame(e[f], l[f], length, t);
        }
    }
}

std::uint16_t ActorMotion::frameCount(std::span<const std::uint32_t> words, const PoseLayer& layer) const {
    // The model number is the low half of word 5. Clip pointers are words at table + 8, indexed by
    // clip number, and the count is the halfword at clip + 4 with its top bit dropped.
    const std::optional<std::uint32_t> table = modelTable(core, words[5] & 0xFFFF);
    if (!table) {
        return 0;
    }
    const std::optional<std::uint32_t> clip = mappedWord(core, *table + 8 + 4 * highHalf(words[layer.clipWord]));
    if (!clip || *clip == 0) {
        return 0;
    }
    const std::optional<std::uint16_t> count = mappedHalf(core, *clip + 4);
    return count ? static_cast<std::uint16_t>(*count & kFrameCountMask) : 0;
}

}  // namespace vlm
