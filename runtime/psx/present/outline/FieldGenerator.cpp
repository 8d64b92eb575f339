#include "psx/present/outline/FieldGenerator.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "distfield/Bitmap.h"
#include "distfield/EdgeColoring.h"
#include "distfield/Generator.h"
#include "keplin/log.h"
#include "psx/present/OutlineAtlas.h"
#include "ui/AssetSet.h"

namespace psx::present {
namespace {

constexpr const char* kOutline = "outline";

constexpr int kFieldScale = kOutlineFieldScale;
// Texels of field generated around the ink box on every side.
constexpr int kWindowMargin = 5;
// The distance range spans this many field texels.
constexpr double kRangeTexels = 4;
// Corners turn by more than this many radians.
constexpr double kCornerAngle = 3.0;
constexpr std::uint64_t kColoringSeed = 0;
constexpr double kCorrectionRatio = 10.0 / 9.0;
constexpr std::size_t kRgba = 4;

// How a glyph's outline lies on its cell: field texels run x to the right
// and y upwards from the cell's bottom edge.
struct Fit {
    distfield::Projection projection;
    distfield::Range range;
    // The window generated, half-open, in field texels.
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;
    // Where the outline copy lies from the fill, in field texels (y up).
    int pad = 0;
    int drop = 0;
};

// The character's outline, or none when the font lacks it.
bool glyphShape(distfield::Shape& shape, distfield::FontHandle* font, std::int32_t codePoint) {
    distfield::GlyphIndex index = 0;
    return font != nullptr && distfield::getGlyphIndex(index, font, static_cast<char32_t>(codePoint)) && index != 0 &&
           distfield::loadGlyph(shape, font, index) && !shape.contours.empty();
}

// Places the outline's bounds onto the ink box: stretched to it, or with
// `proportional` at no more than the font's own width at the line's scale,
// centred on the ink box and kept inside the cell.
Fit fitOntoInk(const distfield::Shape& shape, distfield::FontHandle* font, const FieldJob& job) {
    const FieldKey& key = job.key;
    const int width = kFieldScale * job.width;
    const int height = kFieldScale * job.height;
    const distfield::Bounds bounds = shape.getBounds();
    const double shapeWidth = bounds.right - bounds.left;
    const double shapeHeight = bounds.top - bounds.bottom;

    const int left = kFieldScale * key.inkX0;
    const int right = kFieldScale * key.inkX1;
    const int bottom = kFieldScale * (job.height - key.inkY1);
    const int top = kFieldScale * (job.height - key.inkY0);
    const double sx = (right - left) / shapeWidth;
    const double sy = (top - bottom) / shapeHeight;

    Fit fit;
    if (key.outlined) {
        fit.pad = kFieldScale * job.outlineOffsetX;
        fit.drop = -kFieldScale * job.outlineOffsetY;
    }
    double scaleX = sx;
    double gx = left;
    if (job.proportional) {
        const double limit = std::max(right, std::min(width - fit.pad, width));
        distfield::FontMetrics metrics;
        const bool measured = distfield::getFontMetrics(metrics, font) && metrics.ascenderY > metrics.descenderY;
        const double line = measured ? height / (metrics.ascenderY - metrics.descenderY) : sx;
        scaleX = std::min(limit / shapeWidth, std::min(std::max(line, sx), sy));
        const double glyphWidth = shapeWidth * scaleX;
        const double centre = (left + right - glyphWidth) / 2;
        gx = centre < 0 ? 0 : std::min(limit - glyphWidth, centre);
    }
    const double scaleY = sy;
    const double glyphWidth = shapeWidth * scaleX;

    fit.x0 = std::max(static_cast<int>(std::min(gx, double(left))) + std::min(fit.pad, 0) - kWindowMargin, 0);
    fit.x1 = std::min(static_cast<int>(std::max(gx + glyphWidth, double(right))) + std::max(fit.pad, 0) + kWindowMargin,
                      width);
    fit.y0 = std::max(bottom + std::min(fit.drop, 0) - kWindowMargin, 0);
    fit.y1 = std::min(top + std::max(fit.drop, 0) + kWindowMargin, height);
    fit.projection = distfield::Projection(
        {scaleX, scaleY}, {(gx - fit.x0) / scaleX - bounds.left, (bottom - fit.y0) / scaleY - bounds.bottom});
    const double range = kRangeTexels / std::min(scaleX, scaleY);
    fit.range = {-range / 2, range / 2};
    return fit;
}

// A field value to its byte: × 256, clamped to 0..255, truncated.
std::uint8_t fieldByte(float value) {
    const float scaled = value * 256;
    if (!(scaled > 0)) {
        return 0;
    }
    return scaled >= 255 ? 255 : static_cast<std::uint8_t>(scaled);
}

// Generates the window and writes it into the cell's pixels, rows top to
// bottom; the alpha channel holds the outline copy. False when the generator
// refuses the fit (an outline of no width or no height).
bool generateField(std::vector<std::uint8_t>& pixels, const distfield::Shape& shape, const Fit& fit,
                   const FieldJob& job) {
    const int width = kFieldScale * job.width;
    const int height = kFieldScale * job.height;
    if (fit.x0 >= fit.x1 || fit.y0 >= fit.y1) {
        return true;
    }
    distfield::MsdfBitmap field(fit.x1 - fit.x0, fit.y1 - fit.y0);
    distfield::MSDFGeneratorConfig config;
    config.overlapSupport = true;
    config.errorCorrection.mode = distfield::ErrorCorrectionConfig::Mode::disabled;
    if (!distfield::generateMSDF(field, shape, fit.projection, fit.range, config)) {
        return false;
    }
    distfield::distanceSignCorrection(field, shape, fit.projection, distfield::FillRule::nonZero);
    distfield::ErrorCorrectionConfig correction;
    correction.mode = distfield::ErrorCorrectionConfig::Mode::edgePriority;
    correction.distanceCheckMode = distfield::ErrorCorrectionConfig::DistanceCheckMode::doNotCheckDistance;
    correction.minDeviationRatio = kCorrectionRatio;
    correction.minImprovementRatio = kCorrectionRatio;
    distfield::msdfErrorCorrection(field, shape, fit.projection, fit.range, correction);

    for (int y = 0; y < field.height(); ++y) {
        const int row = height - 1 - (fit.y0 + y);
        for (int x = 0; x < field.width(); ++x) {
            std::uint8_t* out = &pixels[(std::size_t(row) * width + fit.x0 + x) * kRgba];
            const float* texel = field(x, y);
            out[0] = fieldByte(texel[0]);
            out[1] = fieldByte(texel[1]);
            out[2] = fieldByte(texel[2]);
            const int sourceX = x - fit.pad;
            const int sourceY = y - fit.drop;
            if (job.key.outlined && sourceX >= 0 && sourceX < field.width() && sourceY >= 0 &&
                sourceY < field.height()) {
                out[3] = fieldByte(distfield::median(field(sourceX, sourceY)));
            }
        }
    }
    return true;
}

}  // namespace

FieldGenerator::FieldGenerator() : freetype_(distfield::initializeFreetype()) {}

FieldGenerator::~FieldGenerator() = default;

distfield::FontHandle* FieldGenerator::font(const std::string& file, double weight) {
    const auto [entry, made] = fonts_.try_emplace(FontKey{file, std::bit_cast<std::uint64_t>(weight)});
    if (!made || freetype_ == nullptr) {
        return entry->second.get();
    }
    psx::ui::AssetSet assets;
    std::string path;
    if (!assets.open() || !assets.require(file.c_str(), path)) {
        return nullptr;
    }
    distfield::FontPtr loaded(distfield::loadFont(freetype_.get(), path.c_str()));
    if (loaded == nullptr) {
        keplin::error(kOutline, "font {} present but FreeType rejected it", path);
        return nullptr;
    }
    // A NaN weight is not 0 either.
    if (!(weight == 0) && !distfield::setFontVariationAxis(freetype_.get(), loaded.get(), "wght", weight)) {
        keplin::error(kOutline, "font {} has no weight axis to set to {}", path, weight);
    }
    entry->second = std::move(loaded);
    return entry->second.get();
}

std::vector<std::uint8_t> FieldGenerator::make(const FieldJob& job) {
    distfield::FontHandle* handle = font(job.file, job.weight);
    distfield::Shape shape;
    std::vector<std::uint8_t> pixels(std::size_t(kFieldScale * job.width) * (kFieldScale * job.height) * kRgba, 0);
    bool made = glyphShape(shape, handle, job.key.codePoint);
    if (made) {
        shape.normalize();
        distfield::edgeColoringSimple(shape, kCornerAngle, kColoringSeed);
        // An outline of no width or no height has no scale that fits it onto the ink.
        const distfield::Bounds bounds = shape.getBounds();
        made = bounds.right > bounds.left && bounds.top > bounds.bottom &&
               generateField(pixels, shape, fitOntoInk(shape, handle, job), job);
    }
    if (!made) {
        keplin::error(kOutline, "no outline for the glyph at ({}, {}) (U+{:04X}); it draws its bitmap", job.x, job.y,
                      job.key.codePoint);
        return {};
    }
    return pixels;
}

}  // namespace psx::present
