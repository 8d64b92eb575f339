/*
 * Builds the catalog for the one title from its identity and the "scratch/bin" directory, handing
 * it a new Runtime.
 */
#include "game/runtime/Catalog.h"

#include "game/runtime/Runtime.h"
#include "game/runtime/TitleData.h"
#include "psx/host/SingleTitleCatalog.h"

namespace vlm {

std::unique_ptr<psx::host::TitleCatalog> createCatalog() {
    return std::make_unique<psx::host::SingleTitleCatalog>(kTitleIdentity, "scratch/bin", std::make_unique<Runtime>());
}

}  // namespace vlm
