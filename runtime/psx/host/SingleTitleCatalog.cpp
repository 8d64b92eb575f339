/*
 * Presents one title and its runtime as a TitleCatalog. A null runtime at construction and any
 * index other than 0 in runtime() both end the process through keplin::fatal.
 */
#include "psx/host/SingleTitleCatalog.h"

#include "keplin/fatal.h"

namespace psx::host {

SingleTitleCatalog::SingleTitleCatalog(const TitleIdentity& identity, std::filesystem::path root,
                                       std::unique_ptr<psx::game::GameRuntime> runtime)
    : identity(identity), root(std::move(root)), runtime_(std::move(runtime)) {
    if (!runtime_) {
        keplin::fatal("title-catalog", "{} has no runtime", identity.displayName);
    }
}

psx::game::GameRuntime& SingleTitleCatalog::runtime(std::size_t index) const {
    // titles() spans exactly one identity, so 0 is the only valid catalog index.
    if (index != 0) {
        keplin::fatal("title-catalog", "{} has no runtime for catalog index {}", identity.displayName, index);
    }
    return *runtime_;
}

}  // namespace psx::host
