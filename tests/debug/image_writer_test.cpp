/*
 * Tests the debug image writers and, in its last test, the rule that every debug output writer
 * replaces the file at its path rather than following a link there. A still whose path ends in a
 * lower-case .ppm extension is written as a binary PPM, while names such as shot.png, shot.PPM or
 * a bare .ppm become PNGs that SDL_image must load back to the same pixels. Clips are checked byte
 * by byte as animated PNGs: chunks_of splits the file and checks each CRC, and inflate_all unpacks
 * frame data so the filtered rows can be compared. The fixture routes log lines into lines_ so
 * refusals can be matched against their messages.
 */
#include "psx/debug/image_writer.h"

#include <SDL3/SDL_surface.h>
#include <SDL3_image/SDL_image.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "keplin/log.h"
#include "psx/audio/WavWriter.h"
#include "psx/platform/Fs.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using psx::debug::writeAnimationRgba;
using psx::debug::writeImageRgb24;
using testsupport::readBytes;

// The eight bytes every PNG must start with; chunks_of compares the file head against them and
// starts reading chunks right after them.
const Bytes kPngSignature = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// Reads a big-endian 32-bit value at byte offset at, the byte order PNG uses for lengths, CRCs and
// fcTL fields; the caller must keep at + 3 inside b.
std::uint32_t be32(const Bytes& b, std::size_t at) {
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}

struct Chunk {
    std::string type;
    Bytes data;
};

// Splits a PNG into chunks, checking every CRC on the way.
std::vector<Chunk> chunks_of(const Bytes& png) {
    std::vector<Chunk> chunks;
    EXPECT_TRUE(std::equal(kPngSignature.begin(), kPngSignature.end(), png.begin()));
    // Each chunk is a 4-byte length, a 4-byte type, length data bytes and a 4-byte CRC, so it
    // takes 12 + length bytes, and the loop stops once fewer than 12 bytes remain; an IHDR with 13
    // data bytes moves at from 8 to 33.
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::uint32_t length = be32(png, at);
        Chunk chunk{std::string(png.begin() + at + 4, png.begin() + at + 8),
                    Bytes(png.begin() + at + 8, png.begin() + at + 8 + length)};
        // The CRC covers the type and the data but not the length, hence the start at at + 4 and
        // the span of length + 4 bytes.
        const auto crc = crc32(0, png.data() + at + 4, length + 4);
        EXPECT_EQ(be32(png, at + 8 + length), crc) << "CRC of " << chunk.type;
        chunks.push_back(std::move(chunk));
        at += 12 + length;
    }
    return chunks;
}

// size is the exact unpacked size expected; uncompress must succeed and report exactly that
// length, so a stream that inflates shorter fails the test.
Bytes inflate_all(const Bytes& packed, std::size_t size) {
    Bytes raw(size);
    uLongf length = size;
    EXPECT_EQ(uncompress(raw.data(), &length, packed.data(), packed.size()), Z_OK);
    EXPECT_EQ(length, size);
    return raw;
}

class ImageWriter : public testing::Test {
protected:
    void SetUp() override {
        // Every log line goes into lines_ so tests can count refusals and match their text.
        keplin::set_sink([this](keplin::Level, std::string_view line) { lines_.emplace_back(line); });
    }
    // Resetting the sink keeps later tests from logging into the lambda of this destroyed fixture.
    void TearDown() override { keplin::set_sink({}); }
    // Builds a path inside the scratch directory; nested names such as deep/er/x.ppm rely on the
    // writer creating missing parent directories.
    std::string at(const std::string& name) const { return (dir_ / name).string(); }

    testsupport::ScratchDirectory dir_{"image"};
    std::vector<std::string> lines_;
};

TEST_F(ImageWriter, PpmIsHeaderThenPixels) {
    const std::uint8_t rgb[] = {1, 2, 3, 250, 251, 252};
    ASSERT_TRUE(writeImageRgb24(at("deep/er/x.ppm").c_str(), rgb, 2, 1));
    // The PPM is the text header P6, width, height and maximum value 255, then the raw RGB bytes
    // with no padding.
    const std::string expected = std::string("P6\n2 1\n255\n") + "\x01\x02\x03\xFA\xFB\xFC";
    EXPECT_EQ(readBytes(at("deep/er/x.ppm")), Bytes(expected.begin(), expected.end()));
}

TEST_F(ImageWriter, OtherPathsArePngThatLoadBack) {
    const std::uint8_t rgb[] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    // Only a lower-case .ppm extension selects PPM: shot.PPM, and a file named just .ppm, which
    // has no extension, both come out as PNG.
    for (const std::string name : {"shot.png", "shot.PPM", ".ppm"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(writeImageRgb24(at(name).c_str(), rgb, 2, 2));
        SDL_Surface* loaded = IMG_Load(at(name).c_str());
        ASSERT_NE(loaded, nullptr) << SDL_GetError();
        // Converting to RGB24 lets rows be compared byte for byte whatever format the loader
        // produced; rows are stepped by pitch because it may exceed the 6 bytes of pixels.
        SDL_Surface* rgb24 = SDL_ConvertSurface(loaded, SDL_PIXELFORMAT_RGB24);
        ASSERT_NE(rgb24, nullptr);
        ASSERT_EQ(rgb24->w, 2);
        ASSERT_EQ(rgb24->h, 2);
        for (int y = 0; y < 2; ++y) {
            const auto* row = static_cast<const std::uint8_t*>(rgb24->pixels) + y * rgb24->pitch;
            EXPECT_EQ(Bytes(row, row + 6), Bytes(rgb + 6 * y, rgb + 6 * y + 6));
        }
        SDL_DestroySurface(rgb24);
        SDL_DestroySurface(loaded);
    }
}

TEST_F(ImageWriter, RefusesBadStills) {
    const std::uint8_t rgb[3] = {};
    // A null path, null pixels and a zero width are each refused with one log line, and none of
    // them leaves a file behind.
    EXPECT_FALSE(writeImageRgb24(nullptr, rgb, 1, 1));
    EXPECT_FALSE(writeImageRgb24(at("x.ppm").c_str(), nullptr, 1, 1));
    EXPECT_FALSE(writeImageRgb24(at("x.ppm").c_str(), rgb, 0, 1));
    EXPECT_FALSE(fs::exists(at("x.ppm")));
    ASSERT_EQ(lines_.size(), 3u);
    EXPECT_NE(lines_[0].find("[image_write:error] refusing to write: path=(null) rgb="), std::string::npos);
    // The third refusal's line ends with the requested size, width 0 by height 1.
    EXPECT_TRUE(lines_[2].ends_with(" 0x1")) << lines_[2];

    // A regular file named blocker sits where the writer needs a directory, so creating the parent
    // must fail and nothing is written.
    std::ofstream(at("blocker")) << "x";
    EXPECT_FALSE(writeImageRgb24(at("blocker/x.ppm").c_str(), rgb, 1, 1));
    EXPECT_NE(lines_.back().find("cannot create the parent directory of " + at("blocker/x.ppm") + " — NOTHING written"),
              std::string::npos);
}

// Three 2x2 frames, the middle one a single colour.
TEST_F(ImageWriter, AnimatedPngHasValidChunksAndSequence) {
    Bytes rgba;
    for (int frame = 0; frame < 3; ++frame) {
        for (int pixel = 0; pixel < 4; ++pixel) {
            // In frames 0 and 2 pixel p is (v, v + 1, v + 2) with v = frame * 40 + p * 7, so frame
            // 2 pixel 1 is (87, 88, 89); frame 1 is (9, 1, 2) throughout, and alpha is 255
            // everywhere.
            const std::uint8_t v = frame == 1 ? 0 : static_cast<std::uint8_t>(frame * 40 + pixel * 7);
            rgba.insert(rgba.end(), {static_cast<std::uint8_t>(frame == 1 ? 9 : v), static_cast<std::uint8_t>(v + 1),
                                     static_cast<std::uint8_t>(v + 2), 255});
        }
    }
    const std::uint16_t delays[] = {40, 50, 60};
    ASSERT_TRUE(writeAnimationRgba(at("clip/c.png").c_str(), rgba, 2, 2, delays));

    const std::vector<Chunk> chunks = chunks_of(readBytes(at("clip/c.png")));
    std::vector<std::string> types;
    for (const Chunk& c : chunks) {
        types.push_back(c.type);
    }
    EXPECT_EQ(types,
              (std::vector<std::string>{"IHDR", "acTL", "fcTL", "IDAT", "fcTL", "fdAT", "fcTL", "fdAT", "IEND"}));
    // IHDR: width 2, height 2, bit depth 8, colour type 2 (truecolour RGB, so alpha is not
    // stored), then compression, filter and interlace methods 0.
    EXPECT_EQ(chunks[0].data, (Bytes{0, 0, 0, 2, 0, 0, 0, 2, 8, 2, 0, 0, 0}));
    // acTL: 3 frames, played once.
    EXPECT_EQ(chunks[1].data, (Bytes{0, 0, 0, 3, 0, 0, 0, 1}));

    // Positions of the three fcTL chunks in the expected chunk order.
    const std::size_t control_at[] = {2, 4, 6};
    for (int frame = 0; frame < 3; ++frame) {
        const Bytes& control = chunks[control_at[frame]].data;
        ASSERT_EQ(control.size(), 26u);
        // fcTL and fdAT share one sequence counter: frame 0's fcTL is 0, then each later frame
        // takes 2f - 1 for its fcTL and 2f for its fdAT, so frame 2 uses 3 and 4.
        EXPECT_EQ(be32(control, 0), frame == 0 ? 0u : 2u * frame - 1);
        EXPECT_EQ(be32(control, 4), 2u);
        EXPECT_EQ(be32(control, 8), 2u);
        // Bytes 20 to 23 hold the delay as a numerator over the denominator 1000, so each delay is
        // in milliseconds.
        EXPECT_EQ(control[20] << 8 | control[21], delays[frame]);
        EXPECT_EQ(control[22] << 8 | control[23], 1000);
        if (frame > 0) {
            EXPECT_EQ(be32(chunks[control_at[frame] + 1].data, 0), 2u * frame);
        }
    }

    // A one-colour frame: each row is the Sub filter byte, the colour, zeros.
    const Bytes& data = chunks[5].data;
    // The first 4 bytes of fdAT data are its sequence number, not deflate data; each row is 1
    // filter byte plus 2 pixels of 3 bytes, 7 bytes, times 2 rows.
    const Bytes rows = inflate_all(Bytes(data.begin() + 4, data.end()), 2 * 7);
    EXPECT_EQ(rows, (Bytes{1, 9, 1, 2, 0, 0, 0, 1, 9, 1, 2, 0, 0, 0}));

    // Frame 0 decodes back to its pixels.
    const Bytes first = inflate_all(chunks[3].data, 2 * 7);
    // Frame 0 also uses the Sub filter (1): pixel 0 (0, 1, 2) is stored as is, and pixel 1 (7, 8,
    // 9) as its difference from pixel 0, (7, 7, 7).
    EXPECT_EQ(first[0], 1);
    EXPECT_EQ((Bytes{first[1], first[2], first[3]}), (Bytes{0, 1, 2}));
    EXPECT_EQ((Bytes{first[4], first[5], first[6]}), (Bytes{7, 7, 7}));
}

TEST_F(ImageWriter, RefusesMismatchedClips) {
    // 15 bytes, one short of one 2x2 RGBA frame, so the data is not a whole number of frames.
    const Bytes rgba(2 * 2 * 4 - 1);
    const std::uint16_t delays[] = {40};
    EXPECT_FALSE(writeAnimationRgba(at("short.png").c_str(), rgba, 2, 2, delays));
    // Empty pixels with no delays are refused too; each refusal logs one line and creates no file.
    EXPECT_FALSE(writeAnimationRgba(at("none.png").c_str(), {}, 2, 2, {}));
    EXPECT_FALSE(fs::exists(at("short.png")));
    ASSERT_EQ(lines_.size(), 2u);
    EXPECT_NE(lines_[0].find("refusing to write clip " + at("short.png") + ": 2x2, 1 frame(s)"), std::string::npos);
}

// Every writer of a debug output replaces the file at its path whole: a link
// planted there is replaced and its target keeps its bytes, and a write that
// cannot finish leaves the file that was there.
TEST_F(ImageWriter, EveryDebugWriterReplacesALinkInsteadOfFollowingIt) {
    const std::uint8_t rgb[] = {1, 2, 3, 4, 5, 6};
    const std::uint16_t delays[] = {40};
    const Bytes rgba(2 * 1 * 4, 7);
    // Each case gives a label for failure messages, the file name to write (its extension picks
    // the format) and a call that writes to the given path.
    const struct {
        std::string_view writer;
        std::string name;
        std::function<bool(const std::string&)> write;
    } cases[] = {
        {"a still PPM", "shot.ppm", [&](const std::string& path) { return writeImageRgb24(path.c_str(), rgb, 2, 1); }},
        {"a still PNG", "shot.png", [&](const std::string& path) { return writeImageRgb24(path.c_str(), rgb, 2, 1); }},
        {"a clip", "clip.png",
         [&](const std::string& path) { return writeAnimationRgba(path.c_str(), rgba, 2, 1, delays); }},
        {"a whole file", "spu.bin",
         [&](const std::string& path) {
             std::string error;
             return Fs::writeFile(path, rgb, sizeof rgb, error);
         }},
        {"a WAV capture", "a.wav",
         [&](const std::string& path) {
             psx::audio::WavWriter wav(path, 44'100);
             const std::int16_t frame[2] = {1, -1};
             wav.append(frame, 1);
             std::string error;
             return wav.finish(error);
         }},
    };
    for (const auto& c : cases) {
        // The target holds known text; after the write it must still hold it, and the link's path
        // must have become a nonempty regular file.
        const fs::path target = dir_ / ("target-of-" + c.name);
        std::ofstream(target) << "the player's";
        const fs::path link = dir_ / c.name;
        fs::create_symlink(target, link);
        EXPECT_TRUE(c.write(link.string())) << c.writer;
        EXPECT_EQ(testsupport::readText(target), "the player's") << c.writer;
        // symlink_status inspects the path itself rather than what it points to, so this fails if
        // the link is still there as a link.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(link))) << c.writer;
        EXPECT_GT(fs::file_size(link), 0u) << c.writer;
    }
    // No leftover temporary file, recognised by the marker in its name, may remain once every
    // writer has run.
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
        EXPECT_EQ(entry.path().string().find(".orvanta-tmp."), std::string::npos) << entry.path();
    }
}

}  // namespace
