#pragma once

namespace distfield {

// The pass that flattens texels whose channels would make interpolation
// cross the outline where the distance does not.
struct ErrorCorrectionConfig {
    enum class Mode {
        disabled,
        // Texels that hold an edge or a corner are never flattened.
        edgePriority
    };
    enum class DistanceCheckMode {
        // Artifacts are judged from the field alone, without measuring the
        // shape again.
        doNotCheckDistance
    };

    Mode mode = Mode::edgePriority;
    DistanceCheckMode distanceCheckMode = DistanceCheckMode::doNotCheckDistance;
    // An interpolated median must stray from the straight blend of its ends by
    // this much more than a true distance can change over the step to count.
    double minDeviationRatio = 10.0 / 9.0;
    // Flattening must shrink the stray by at least this factor to be applied.
    double minImprovementRatio = 10.0 / 9.0;
};

struct MSDFGeneratorConfig {
    // Contours that overlap (or nest) are combined by the fill they make
    // together, so that edges buried inside the fill leave no seam.
    bool overlapSupport = true;
    ErrorCorrectionConfig errorCorrection;
};

enum class FillRule {
    nonZero
};

}  // namespace distfield
