/*
 * Checks a title's saved picker logo: a save followed by a load gives back the same image, broken
 * logo files are refused, bytes after the pixels are never read, and a save that cannot create its
 * directory is reported. The fixture points XDG_CONFIG_HOME at a scratch directory, so each test
 * starts with no config/logo/picker-logo.rgba. writeFile builds these files by hand from a magic,
 * two little-endian 32-bit sides and filler pixels. Log output is captured, so each refusal can be
 * matched against one exact warning line, or against no line at all.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "psx/host/SavedLogo.h"
#include "support/files.h"
#include "support/log_capture.h"

namespace {

using psx::host::LogoImage;
using psx::host::SavedLogo;
using psx::host::TitleIdentity;

constexpr TitleIdentity kTitle = [] {
    TitleIdentity identity;
    identity.displayName = "Logo";
    identity.slug = "logo";
    return identity;
}();

// The user-data directories live under a scratch configuration home.
class SavedLogoTest : public testing::Test {
protected:
    // The scratch member is built before this body runs, so its path exists here. Passing 1
    // replaces any XDG_CONFIG_HOME already set.
    SavedLogoTest() { setenv("XDG_CONFIG_HOME", (scratch / "config").c_str(), 1); }
    // Removes the variable so later tests in the process do not resolve the logo path into this
    // test's scratch tree.
    ~SavedLogoTest() override { unsetenv("XDG_CONFIG_HOME"); }

    std::filesystem::path logoFile() const { return scratch / "config" / "logo" / "picker-logo.rgba"; }

    // A file of the magic, the two sides and `pixelBytes` bytes.
    void writeFile(std::string_view magic, std::uint32_t width, std::uint32_t height, std::size_t pixelBytes) const {
        std::vector<std::uint8_t> bytes(magic.begin(), magic.end());
        for (const std::uint32_t side : {width, height}) {
            for (int shift = 0; shift < 32; shift += 8) {
                bytes.push_back(static_cast<std::uint8_t>(side >> shift));
            }
        }
        // Every pixel byte is 0x5A, so a load that returns pixels can be checked byte by byte.
        bytes.resize(bytes.size() + pixelBytes, 0x5A);
        testsupport::writeBytes(logoFile(), bytes);
    }

    testsupport::ScratchDirectory scratch{"saved-logo"};
};

// A 3x2 image needs 3*2*4 = 24 bytes. Each byte is i*37 cut to 8 bits, for example i = 7 gives
// 259, stored as 3. The first load runs before anything is saved and must find nothing. After the
// save, no ".pending" sibling of the logo file may remain.
TEST_F(SavedLogoTest, RoundTripIsExact) {
    LogoImage image{3, 2, {}};
    for (std::size_t i = 0; i < 3 * 2 * 4; ++i) {
        image.pixels.push_back(static_cast<std::uint8_t>(i * 37));
    }
    const SavedLogo saved(kTitle);
    EXPECT_FALSE(saved.load().has_value());
    ASSERT_TRUE(saved.save(image));
    EXPECT_EQ(saved.load(), image);
    EXPECT_EQ(testsupport::readBytes(logoFile()).size(), 16u + 24u);
    EXPECT_FALSE(std::filesystem::exists(logoFile().string() + ".pending"));
}

TEST_F(SavedLogoTest, BrokenFilesAreIgnoredWithTheirCause) {
    struct Case {
        std::string_view magic;
        std::uint32_t width;
        std::uint32_t height;
        std::size_t pixelBytes;
        std::string_view warning;  // empty: ignored silently
    };
    const std::string path = logoFile().string();
    // The first three cases are refused with a warning: a zero side, a height of 1025, and pixel
    // data one byte short of 4*4*4. The last two are refused silently: a different magic, and an
    // 11-byte file whose magic is only "PSX" followed by eight zero bytes.
    const std::vector<Case> cases{
        {"PSXLOGO1", 0, 4, 0, "holds a 0x4 logo; ignored"},
        {"PSXLOGO1", 4, 1025, 4 * 1025 * 4, "holds a 4x1025 logo; ignored"},
        {"PSXLOGO1", 4, 4, 4 * 4 * 4 - 1, "is cut short; ignored"},
        {"PSXLOGO2", 4, 4, 4 * 4 * 4, ""},
        {"PSX", 0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        // Tags any failure with the case's magic and sides, since all cases share one test body.
        SCOPED_TRACE(testing::Message() << c.magic << " " << c.width << "x" << c.height);
        writeFile(c.magic, c.width, c.height, c.pixelBytes);
        std::optional<LogoImage> loaded;
        const std::vector<std::string> lines =
            testsupport::captureLines("", [&loaded] { loaded = SavedLogo(kTitle).load(); });
        EXPECT_FALSE(loaded.has_value());
        if (c.warning.empty()) {
            EXPECT_TRUE(lines.empty());
        } else {
            ASSERT_EQ(lines.size(), 1u);
            // The warning names the full logo path first, then the cause.
            EXPECT_EQ(lines[0], fmt::format("[picker:warn] {} {}", path, c.warning));
        }
    }
}

TEST_F(SavedLogoTest, BytesAfterThePixelsAreNotRead) {
    // A 1x1 logo needs 4 pixel bytes. The 100 extra bytes after them must not make the load fail
    // or grow the pixels.
    writeFile("PSXLOGO1", 1, 1, 4 + 100);
    const std::optional<LogoImage> loaded = SavedLogo(kTitle).load();
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->pixels, (std::vector<std::uint8_t>{0x5A, 0x5A, 0x5A, 0x5A}));
}

TEST_F(SavedLogoTest, UnwritableDirectoryIsReportedAndNothingIsKept) {
    // A regular file named "logo" takes the place of the directory, so creating config/logo fails.
    testsupport::writeBytes(scratch / "config" / "logo", std::vector<std::uint8_t>{1});
    bool saved = true;
    const std::vector<std::string> lines = testsupport::captureLines("", [&saved] {
        saved = SavedLogo(kTitle).save(LogoImage{1, 1, {1, 2, 3, 4}});
    });
    EXPECT_FALSE(saved);
    ASSERT_EQ(lines.size(), 1u);
    // Only the start of the line is compared. The text after "cannot create " is not checked.
    EXPECT_TRUE(lines[0].starts_with("[picker:warn] cannot keep the logo: cannot create ")) << lines[0];
}

}  // namespace
