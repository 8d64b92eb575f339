#pragma once

#include <memory>

#include "psx/game/GameRuntime.h"
#include "psx/host/TitleCatalog.h"

namespace psx::host {

// A catalog of one title that owns its runtime for the whole process.
class SingleTitleCatalog : public TitleCatalog {
public:
    // An empty runtime is a broken contract of the title port: logged, then abort.
    SingleTitleCatalog(const TitleIdentity& identity, std::filesystem::path root,
                       std::unique_ptr<psx::game::GameRuntime> runtime);

    std::string_view productName() const override { return identity.displayName; }
    std::filesystem::path provisioningRoot() const override { return root; }
    std::span<const TitleIdentity> titles() const override { return {&identity, 1}; }
    psx::game::GameRuntime& runtime(std::size_t index) const override;

    const TitleIdentity& identity;
    std::filesystem::path root;

private:
    std::unique_ptr<psx::game::GameRuntime> runtime_;
};

}  // namespace psx::host
