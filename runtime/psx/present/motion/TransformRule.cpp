/*
 * Blends an eight-word GTE view transform between two samples. Both samples are unpacked into
 * rotation words and signed translations. The rotation is blended by the scaled-rows or the plain
 * rotation routine, and the result goes to the first five output words. The translation then comes
 * from viewTranslationBetween, which is given the blended rotation, or otherwise from rounding
 * each component's linear blend.
 */
#include "psx/present/motion/TransformRule.h"

#include <algorithm>
#include <cmath>

#include "keplin/fatal.h"
#include "psx/present/motion/GteControlBlend.h"
#include "psx/present/motion/log_channels.h"

namespace psx::present {
namespace {

constexpr std::size_t kRotationWords = 5;
constexpr std::size_t kTransformWords = 8;

// The rotation words are copied unchanged in the GTE layout; the words after them are
// reinterpreted as signed translations.
ViewTransform viewOf(std::span<const std::uint32_t> words) {
    ViewTransform view;
    std::copy_n(words.begin(), kRotationWords, view.rotation.begin());
    for (std::size_t k = 0; k < view.translation.size(); ++k) {
        view.translation[k] = static_cast<std::int32_t>(words[kRotationWords + k]);
    }
    return view;
}

}  // namespace

void TransformRule::blend(const Samples& samples, float t, std::span<std::uint32_t> out) const {
    // Any other word count is reported through keplin::fatal.
    if (out.size() != kTransformWords || samples.from.size() != kTransformWords ||
        samples.to.size() != kTransformWords) {
        keplin::fatal(psx::channel::kMotion, "a transform rule blends {} moving words of the record at 0x{:08X}, not 8",
                      out.size(), samples.record);
    }
    const ViewTransform from = viewOf(samples.from);
    const ViewTransform to = viewOf(samples.to);
    // The rotation is blended first because the camera branch below derives its translation from
    // it.
    const RotationWords rotation =
        scaled_ ? scaledRowsBetween(from.rotation, to.rotation, t) : rotationBetween(from.rotation, to.rotation, t);
    std::copy(rotation.begin(), rotation.end(), out.begin());
    Translation translation{};
    if (view_) {
        translation = viewTranslationBetween(from, to, rotation, t);
    } else {
        const double s = t;
        for (std::size_t k = 0; k < translation.size(); ++k) {
            // The difference is taken in double, so it cannot overflow int32. Example: from -100
            // to 50 at t = 0.4 gives -40.
            translation[k] = static_cast<std::int32_t>(std::nearbyint(
                from.translation[k] + (static_cast<double>(to.translation[k]) - from.translation[k]) * s));
        }
    }
    for (std::size_t k = 0; k < translation.size(); ++k) {
        out[kRotationWords + k] = static_cast<std::uint32_t>(translation[k]);
    }
}

}  // namespace psx::present
