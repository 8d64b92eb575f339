/*
 * Blends one posed part's moving words between two samples at fraction t. The three position words
 * are interpolated linearly word by word. The five GTE matrix words are blended as a rotation
 * through rotationBetween. Finally, the upper half of the last matrix word is replaced by the
 * later sample's value.
 */
#include "game/render/PartMotion.h"

#include <algorithm>

#include "psx/present/motion/GteControlBlend.h"
#include "psx/present/motion/MotionSet.h"

namespace vlm {
namespace {

constexpr std::size_t kPositionWords = 3;
constexpr std::size_t kMatrixWords = 5;
// Word 7 is the last matrix word. Its low half holds the ninth matrix element, and its high half
// lies outside the matrix.
constexpr std::size_t kLastMatrixWord = kPositionWords + kMatrixWords - 1;

psx::present::RotationWords matrixOf(std::span<const std::uint32_t> words) {
    psx::present::RotationWords matrix{};
    std::copy_n(words.begin() + kPositionWords, kMatrixWords, matrix.begin());
    return matrix;
}

}  // namespace

void PartMotion::blend(const Samples& samples, float t, std::span<std::uint32_t> out) const {
    for (std::size_t i = 0; i < kPositionWords; ++i) {
        out[i] = psx::present::MotionSet::blendedWord(psx::present::Motion::linear, samples.from[i], samples.to[i], t);
    }
    const psx::present::RotationWords matrix =
        psx::present::rotationBetween(matrixOf(samples.from), matrixOf(samples.to), t);
    std::copy(matrix.begin(), matrix.end(), out.begin() + kPositionWords);
    // The rotation result's low half is kept, and the high half comes unblended from `to`.
    out[kLastMatrixWord] = (out[kLastMatrixWord] & 0xFFFF) | (samples.to[kLastMatrixWord] & 0xFFFF0000);
}

}  // namespace vlm
