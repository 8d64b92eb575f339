// The product host over the fixture title, as `main` runs it over the real
// one: the tests and the bench start this program with the environment of
// the run they want. FIXTURE_HOST_CATALOG=two puts a second title, which has
// no executable anywhere, before the fixture; FIXTURE_HOST_FAULT_AT=<step>
// makes the fixture's driver latch a draw fault at that step.
#include <cstdlib>
#include <memory>
#include <string_view>

#include "psx/game/GameRuntime.h"
#include "psx/host/ProductHost.h"
#include "psx/host/SingleTitleCatalog.h"
#include "support/fixture_runtime.h"
#include "support/fixture_title.h"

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
    auto runtime = std::make_unique<testsupport::FixtureRuntime>();
    if (const char* faultAt = std::getenv("FIXTURE_HOST_FAULT_AT")) {
        runtime->faultAtStep = static_cast<std::uint32_t>(std::strtoul(faultAt, nullptr, 10));
    }
    return std::make_unique<psx::host::SingleTitleCatalog>(testsupport::kFixtureTitle, "scratch/bin",
                                                           std::move(runtime));
}

}  // namespace

int main(int argc, char** argv) {
    const std::unique_ptr<psx::host::TitleCatalog> catalog = makeCatalog();
    return psx::host::ProductHost(*catalog).run(argc, argv);
}
