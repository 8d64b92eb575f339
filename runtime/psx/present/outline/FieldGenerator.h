#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "distfield/FontLoader.h"
#include "psx/present/outline/FieldJob.h"

namespace psx::present {

// Makes one job's field on the field worker's thread: RGBA8 pixels, empty
// when there is no outline for the glyph.
class FieldMaker {
public:
    virtual ~FieldMaker() = default;
    virtual std::vector<std::uint8_t> make(const FieldJob& job) = 0;
};

// Fits a character's outline onto its glyph's bitmap cell at four field
// texels per bitmap texel and encodes its multi-channel distance field as
// the record shader decodes it. Owns FreeType and every font it loaded,
// each file once per weight. Used by one thread at a time.
class FieldGenerator final : public FieldMaker {
public:
    FieldGenerator();
    ~FieldGenerator() override;
    FieldGenerator(const FieldGenerator&) = delete;
    FieldGenerator& operator=(const FieldGenerator&) = delete;

    std::vector<std::uint8_t> make(const FieldJob& job) override;

private:
    // A file at one weight; the weight by its bits, so that a NaN is a key like any other.
    using FontKey = std::pair<std::string, std::uint64_t>;

    // The cached font, loaded on first ask; null when it cannot be had.
    distfield::FontHandle* font(const std::string& file, double weight);

    distfield::FreetypePtr freetype_;
    std::map<FontKey, distfield::FontPtr> fonts_;  // released before FreeType
};

}  // namespace psx::present
