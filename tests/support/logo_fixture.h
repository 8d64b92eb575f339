#pragma once

// The logo fixture: the fixture title built to draw its own 4-bit 32x16
// logo (left half a sprite, right half a quad) on a title screen of 60
// frames, which it announces in a guest word. A binary using it depends on
// logo_title_identity and names `GUEST logo_title`; the picker catalog also
// needs the fixture title (see fixture_title.h).

#include <array>
#include <cstdint>
#include <span>

#include "logo_title_identity.h"
#include "psx/core/Core.h"
#include "psx/host/TitleCatalog.h"
#include "psx/present/logo/LogoTexture.h"
#include "support/fixture_runtime.h"
#include "support/fixture_title.h"

namespace testsupport {

// The word the logo fixture sets while its title screen is up (tests/guest/fixture_title.c).
inline constexpr std::uint32_t kLogoTitleScreenUp = 0x800F0000;
inline constexpr std::array<psx::present::LogoTexture, 1> kLogoTextures{{
    {.texPageX = 640, .texPageY = 0, .clut = psx::present::LogoTexture::Clut{0, 480}},
}};

class LogoFixtureRuntime final : public FixtureRuntime {
public:
    LogoFixtureRuntime() : FixtureRuntime(kLogoTitle.entry) {}

    bool showsOwnLogo(Core& core) const override { return core.mem_r32(kLogoTitleScreenUp) != 0; }
    std::span<const psx::present::LogoTexture> logoTextures() const override { return kLogoTextures; }
};

// The picker's catalog: the fixture, the logo fixture and the second title,
// which has no executable anywhere.
inline constexpr std::array<psx::host::TitleIdentity, 3> kPickerCatalog{kFixtureTitle, kLogoTitle, kSecondTitle};

// That catalog with its runtimes: the logo fixture runs its own, the other two
// the fixture's (a test may lend one it watches).
class PickerCatalog final : public psx::host::TitleCatalog {
public:
    explicit PickerCatalog(psx::game::GameRuntime* fixture = nullptr)
        : fixture_(fixture != nullptr ? *fixture : ownFixture_) {}
    std::string_view productName() const override { return "Fixtures"; }
    std::filesystem::path provisioningRoot() const override { return "scratch/bin"; }
    std::span<const psx::host::TitleIdentity> titles() const override { return kPickerCatalog; }
    psx::game::GameRuntime& runtime(std::size_t index) const override {
        return index == 1 ? static_cast<psx::game::GameRuntime&>(logo_) : fixture_;
    }

private:
    mutable FixtureRuntime ownFixture_;
    psx::game::GameRuntime& fixture_;
    mutable LogoFixtureRuntime logo_;
};

}  // namespace testsupport
