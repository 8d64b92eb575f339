#pragma once

#include <memory>

#include "psx/host/TitleCatalog.h"

namespace vlm {

// The product's catalog: the one title, provisioned under "scratch/bin".
std::unique_ptr<psx::host::TitleCatalog> createCatalog();

}  // namespace vlm
