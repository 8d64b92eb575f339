// The product host over the fixture title, as `main` runs it over the real
// one: the tests and the bench start this program with the environment of
// the run they want. FIXTURE_HOST_CATALOG=two puts a second title, which has
// no executable anywhere, before the fixture; FIXTURE_HOST_CATALOG=picker
// gives the picker's catalog: the fixture, the logo fixture and that second
// title; FIXTURE_HOST_CATALOG=unpinned gives the fixture alone with no
// digest pinned, as the product's title has none; FIXTURE_HOST_FAULT_AT=<step>
// makes the fixture's driver latch a draw fault at that step.
// FIXTURE_HOST_CHOOSE=<path> answers the first-run setup's request for an
// image with the path instead of the desktop's dialog, and pushes a Return
// key before the run, which asks the screen for an image at once;
// FIXTURE_HOST_KEY=escape pushes Escape instead, which closes the screen.
#include <SDL3/SDL.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "psx/game/GameRuntime.h"
#include "psx/host/ProductHost.h"
#include "psx/host/SingleTitleCatalog.h"
#include "support/fixture_runtime.h"
#include "support/fixture_title.h"
#include "support/logo_fixture.h"

namespace {

// The test catalog of two titles; both run the fixture's runtime.
class TwoTitleCatalog final : public psx::host::TitleCatalog {
public:
    std::string_view productName() const override { return "Fixtures"; }
    std::filesystem::path provisioningRoot() const override { return "scratch/bin"; }
    std::span<const psx::host::TitleIdentity> titles() const override { return testsupport::kTestCatalog; }
    psx::game::GameRuntime& runtime(std::size_t) const override { return runtime_; }

private:
    mutable testsupport::FixtureRuntime runtime_;
};

std::unique_ptr<psx::host::TitleCatalog> makeCatalog() {
    const char* catalog = std::getenv("FIXTURE_HOST_CATALOG");
    if (catalog != nullptr && std::string_view(catalog) == "two") {
        return std::make_unique<TwoTitleCatalog>();
    }
    if (catalog != nullptr && std::string_view(catalog) == "picker") {
        return std::make_unique<testsupport::PickerCatalog>();
    }
    auto runtime = std::make_unique<testsupport::FixtureRuntime>();
    if (const char* faultAt = std::getenv("FIXTURE_HOST_FAULT_AT")) {
        runtime->faultAtStep = static_cast<std::uint32_t>(std::strtoul(faultAt, nullptr, 10));
    }
    const bool unpinned = catalog != nullptr && std::string_view(catalog) == "unpinned";
    return std::make_unique<psx::host::SingleTitleCatalog>(
        unpinned ? testsupport::kUnpinnedFixtureTitle : testsupport::kFixtureTitle, "scratch/bin", std::move(runtime));
}

// The player's key, waiting in SDL's queue for the setup screen's first frame.
void pushKey(SDL_Keycode key) {
    SDL_Init(SDL_INIT_EVENTS);
    SDL_Event event{};
    event.type = SDL_EVENT_KEY_DOWN;
    event.key.key = key;
    event.key.down = true;
    SDL_PushEvent(&event);
}

psx::host::FirstRunSetup::Chooser makeChooser() {
    const char* choose = std::getenv("FIXTURE_HOST_CHOOSE");
    const char* key = std::getenv("FIXTURE_HOST_KEY");
    const bool escape = key != nullptr && std::string_view(key) == "escape";
    if (choose == nullptr && !escape) {
        return {};
    }
    pushKey(escape ? SDLK_ESCAPE : SDLK_RETURN);
    if (choose == nullptr) {
        return {};
    }
    return [path = std::filesystem::path(choose)] { return std::optional<std::filesystem::path>(path); };
}

}  // namespace

int main(int argc, char** argv) {
    const std::unique_ptr<psx::host::TitleCatalog> catalog = makeCatalog();
    return psx::host::ProductHost(*catalog, makeChooser()).run(argc, argv);
}
