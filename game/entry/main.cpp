#include "game/runtime/Catalog.h"
#include "psx/host/ProductHost.h"

int main(int argc, char** argv) {
    const std::unique_ptr<psx::host::TitleCatalog> catalog = vlm::createCatalog();
    // The host, with every Game and the process objects, goes before the
    // catalog that owns the title runtime.
    return psx::host::ProductHost(*catalog).run(argc, argv);
}
