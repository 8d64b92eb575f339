#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string_view>

#include "psx/host/TitleIdentity.h"

namespace psx::game {
class GameRuntime;
}

namespace psx::host {

// How the host finds the titles it can run and their runtimes. A title's
// catalog index is its position in `titles()`.
class TitleCatalog {
public:
    virtual ~TitleCatalog() = default;
    // The product's name: window title, usage text, log lines.
    virtual std::string_view productName() const = 0;
    // The directory under which executables are provisioned.
    virtual std::filesystem::path provisioningRoot() const = 0;
    virtual std::span<const TitleIdentity> titles() const = 0;
    virtual psx::game::GameRuntime& runtime(std::size_t index) const = 0;
};

}  // namespace psx::host
