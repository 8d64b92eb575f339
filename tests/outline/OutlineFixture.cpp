/*
 * Implements the outline-test fixtures: a scratch asset directory that ORVANTA_ASSET_DIR points
 * at, a scripted field maker, a poll for finished fields, and a VRAM image that tests paint glyph
 * cells into. The test thread and the worker share the maker's Script under one mutex and one
 * condition variable. make records each job, notifies, then blocks while the script is held. So a
 * test calls hold before it triggers work, inspects what started, then calls release.
 */
#include "OutlineFixture.h"

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "psx/present/outline/OutlineTextBuilder.h"

namespace outlinetest {
namespace {

// Every wait here gives up after this long and returns false instead of hanging the test.
constexpr auto kPatience = std::chrono::seconds(20);

std::filesystem::path builtAssets() {
    // Read before AssetDirectory's RuntimeValue sets the variable, because scratchRoot runs as an
    // argument to root_'s constructor; without the variable it falls back to the working
    // directory.
    const char* root = std::getenv("ORVANTA_ASSET_DIR");
    return std::filesystem::path(root != nullptr ? root : ".") / "assets" / "rml";
}

std::string scratchRoot(const testsupport::ScratchDirectory& scratch) {
    const std::filesystem::path directory = scratch / "assets" / "rml";
    std::filesystem::create_directories(directory);
    std::filesystem::copy_file(ORVANTA_FIXTURE_FONT, directory / kFixtureFont);
    std::filesystem::copy_file(builtAssets() / kFira, directory / kFira);
    std::filesystem::copy_file(builtAssets() / "promptfont.ttf", directory / "promptfont.ttf");
    std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", directory / kDejaVu);
    const std::string text = "not a font\n";
    testsupport::writeBytes(directory / kBrokenFont,
                            std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    // The root is the scratch directory itself; the fonts sit two levels below it, in assets/rml.
    return scratch.path().string();
}

}  // namespace

// scratch_ is declared before root_, so it exists when scratchRoot fills it and before the
// variable points at it.
AssetDirectory::AssetDirectory() : root_("ORVANTA_ASSET_DIR", scratchRoot(scratch_)) {}

void ScriptedMaker::Script::hold() {
    const std::lock_guard guard(lock);
    held = true;
}

void ScriptedMaker::Script::release() {
    {
        const std::lock_guard guard(lock);
        held = false;
    }
    // Notifying after unlocking lets woken waiters take the lock at once; make and waitStarted
    // both wait on this one variable.
    changed.notify_all();
}

bool ScriptedMaker::Script::waitStarted(std::size_t count) {
    std::unique_lock guard(lock);
    // False if fewer than count jobs have started within kPatience.
    return changed.wait_for(guard, kPatience, [&] { return jobs.size() >= count; });
}

std::vector<psx::present::FieldJob> ScriptedMaker::Script::started() {
    const std::lock_guard guard(lock);
    // Returns a copy, so the caller can read it while the worker keeps appending.
    return jobs;
}

std::vector<std::uint8_t> ScriptedMaker::fieldFor(const psx::present::FieldJob& job) {
    // Four field texels for each cell texel: a 6×8 cell gives a 24×32 field of 3,072 RGBA bytes.
    const int width = 4 * job.width;
    const int height = 4 * job.height;
    std::vector<std::uint8_t> pixels(std::size_t(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* texel = &pixels[(std::size_t(y) * width + x) * 4];
            // The coordinates and the glyph index keep only their low bytes, so texel (5, 6) of
            // glyph 0 reads {5, 6, 0, 0xAA}.
            texel[0] = static_cast<std::uint8_t>(x);
            texel[1] = static_cast<std::uint8_t>(y);
            texel[2] = static_cast<std::uint8_t>(job.glyph);
            texel[3] = 0xAA;
        }
    }
    return pixels;
}

std::vector<std::uint8_t> ScriptedMaker::make(const psx::present::FieldJob& job) {
    std::unique_lock guard(script_->lock);
    script_->jobs.push_back(job);
    // Notifies before it waits, so waitStarted sees the job even while the script is held.
    script_->changed.notify_all();
    // The wait releases the lock, so the test thread can call release and started meanwhile.
    script_->changed.wait(guard, [&] { return !script_->held; });
    if (!script_->failure.empty()) {
        throw std::runtime_error(script_->failure);
    }
    // An empty field is how this maker reports a character it lacks.
    return script_->missing.contains(job.key.codePoint) ? std::vector<std::uint8_t>{} : fieldFor(job);
}

bool waitFinished(const psx::present::OutlineText& text, std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    // Polls every millisecond, since nothing here is notified when the worker's finished count
    // rises.
    while (text.builder().worker().finished() < count) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void Vram::set(const psx::present::OutlineFont& font, int x, int y, int value) {
    // Depths 0, 1 and 2 give 4, 2 and 1 texels per halfword, of 4, 8 and 16 bits; at depth 0, x 5
    // falls in halfword vramX + 1 at shift 4.
    const int perHalfword = 4 >> font.depth;
    const int bits = 16 / perHalfword;
    std::uint16_t& halfword =
        halfwords_[std::size_t((font.vramY + y) % 512) * 1024 + (font.vramX + x / perHalfword) % 1024];
    const int shift = bits * (x % perHalfword);
    const int mask = (1 << bits) - 1;
    // Only this texel's bits change, and the value is masked to the depth's width.
    halfword = static_cast<std::uint16_t>((halfword & ~(mask << shift)) | (value & mask) << shift);
}

void Vram::paint(const psx::present::OutlineFont& font, const psx::present::OutlineFontGlyph& glyph,
                 const std::vector<std::string>& rows) {
    for (std::size_t row = 0; row < rows.size(); ++row) {
        for (std::size_t column = 0; column < rows[row].size(); ++column) {
            const char c = rows[row][column];
            // One texel per character: '.' is 0, otherwise a single hex digit, so paint can only
            // write values 0 to 15.
            const int value = c == '.' ? 0 : std::stoi(std::string(1, c), nullptr, 16);
            set(font, glyph.x + static_cast<int>(column), glyph.y + static_cast<int>(row), value);
        }
    }
}

}  // namespace outlinetest
