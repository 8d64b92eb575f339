#pragma once
// What the outline-text tests share: an asset directory of their own holding
// the fixture font beside Fira, the prompt font and DejaVu; a maker of
// fields that a test scripts and holds; and a VRAM image with a four-bit
// font painted into it.

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "config/knob_testing.h"
#include "psx/present/outline/FieldGenerator.h"
#include "psx/present/outline/FieldJob.h"
#include "psx/present/outline/OutlineFont.h"
#include "psx/present/outline/OutlineText.h"
#include "support/files.h"

namespace outlinetest {

// The asset name of the fixture font: 'I' a bar 0.1 em wide (0.3 em at
// weight 900), '+' two crossing bars, '^' one quadratic hump.
inline constexpr const char* kFixtureFont = "fixture.ttf";
inline constexpr const char* kFira = "FiraSans-Regular.ttf";
inline constexpr const char* kDejaVu = "DejaVuSans.ttf";
// A file FreeType cannot read.
inline constexpr const char* kBrokenFont = "broken.ttf";

// <scratch>/assets/rml with the fonts, and ORVANTA_ASSET_DIR pointing at it
// while the value lives.
class AssetDirectory {
public:
    AssetDirectory();

    std::filesystem::path path(const char* name) const { return scratch_ / "assets" / "rml" / name; }

private:
    testsupport::ScratchDirectory scratch_{"outline-assets"};
    knobtesting::RuntimeValue root_;
};

// The fields a test scripts, made on the worker's thread: each job is noted;
// its field is the cell at four texels a texel, every texel {x, y, glyph,
// 0xAA} (low bytes), or none for a character the test calls missing. While
// held, the worker waits inside its job; a failure text makes it throw.
class ScriptedMaker final : public psx::present::FieldMaker {
public:
    struct Script {
        std::mutex lock;
        std::condition_variable changed;
        std::vector<psx::present::FieldJob> jobs;  // in the order started
        std::set<std::int32_t> missing;
        bool held = false;
        std::string failure;

        void hold();
        void release();
        // Waits until that many jobs have started.
        bool waitStarted(std::size_t count);
        std::vector<psx::present::FieldJob> started();
    };

    explicit ScriptedMaker(std::shared_ptr<Script> script) : script_(std::move(script)) {}
    std::vector<std::uint8_t> make(const psx::present::FieldJob& job) override;

    static std::vector<std::uint8_t> fieldFor(const psx::present::FieldJob& job);

private:
    std::shared_ptr<Script> script_;
};

// Waits until the text's worker holds that many finished fields for the next record to land.
bool waitFinished(const psx::present::OutlineText& text, std::size_t count);

// VRAM, 1,024 × 512 halfwords.
class Vram {
public:
    // A texel of the font's texture (four-, eight- or fifteen-bit).
    void set(const psx::present::OutlineFont& font, int x, int y, int value);
    // Paints the rows of a glyph cell from its top-left texel: one string
    // per row, '.' for 0, hexadecimal digits for texel values.
    void paint(const psx::present::OutlineFont& font, const psx::present::OutlineFontGlyph& glyph,
               const std::vector<std::string>& rows);
    std::span<const std::uint16_t> halfwords() const { return halfwords_; }

private:
    std::vector<std::uint16_t> halfwords_ = std::vector<std::uint16_t>(1024 * 512);
};

}  // namespace outlinetest
