#pragma once

// The start-up the host benches share: a scratch home and a host of the
// fixture title alone. A bench using it adds fixture_host.cpp to its sources,
// names `GUEST fixture_title`, depends on fixture_title_identity and adds
// ORVANTA_GUEST_DIR to its include directories.

#include <filesystem>
#include <memory>
#include <string_view>

#include "psx/host/SingleTitleCatalog.h"
#include "support/files.h"
#include "support/fixture_runtime.h"
#include "support/fixture_title.h"
#include "support/process_objects.h"

namespace hostbench {

// A scratch directory that is the bench's home and configuration directory,
// so that nothing it writes lands in the user's, with the working directory
// in it; audio goes to the dummy driver. Removed when destroyed.
class ScratchHome {
public:
    explicit ScratchHome(std::string_view prefix);

    std::filesystem::path operator/(const std::filesystem::path& name) const { return scratch_ / name; }
    const std::filesystem::path& path() const { return scratch_.path(); }

private:
    testsupport::ScratchDirectory scratch_;
};

// The process objects of a host with its catalog of the fixture title, lent
// to one session after another.
struct FixtureHost : testsupport::ProcessObjects {
    psx::host::SingleTitleCatalog catalog{testsupport::kFixtureTitle, "scratch/bin",
                                          std::make_unique<testsupport::FixtureRuntime>()};
};

}  // namespace hostbench
