#pragma once

#include "distfield/Bitmap.h"
#include "distfield/DistanceMapping.h"
#include "distfield/GeneratorConfig.h"
#include "distfield/Projection.h"
#include "distfield/Shape.h"

namespace distfield {

// Fills every texel of `field` with the shape's multi-channel signed distance
// at the texel's centre: per channel the pseudo-distance to the nearest edge
// of that channel's color, mapped through `range`. Edges farther than the
// range from a texel are not measured; such texels saturate. False, leaving
// the field untouched, when the projection's scale is not positive and finite
// or the range is empty or not finite (an outline of no width or no height
// gives an infinite scale).
bool generateMSDF(MsdfBitmap& field, const Shape& shape, const Projection& projection, Range range,
                  const MSDFGeneratorConfig& config);

// Flips the texels whose median says inside where the fill rule says outside,
// or the other way round. The field must be mapped so that 0.5 is the outline.
void distanceSignCorrection(MsdfBitmap& field, const Shape& shape, const Projection& projection, FillRule fillRule);

// Flattens texels (all channels to their median) that would make bilinear
// interpolation cross the outline between two texels on the same side of it.
void msdfErrorCorrection(MsdfBitmap& field, const Shape& shape, const Projection& projection, Range range,
                         const ErrorCorrectionConfig& config);

}  // namespace distfield
