#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "psx/host/TitleIdentity.h"

namespace psx::host {

enum class AvailabilityState : std::uint8_t {
    available,
    notProvisioned,    // the executable is missing or unreadable
    identityMismatch,  // a file is in place but it is not the title's executable
};

struct TitleAvailability {
    const TitleIdentity* identity = nullptr;
    std::size_t index = 0;  // the catalog index
    std::filesystem::path executable;
    std::vector<std::uint8_t> bytes;  // the admitted bytes when available
    AvailabilityState state = AvailabilityState::notProvisioned;
    std::string reason;  // empty when available

    bool available() const { return state == AvailabilityState::available; }
};

// Which titles are ready to run: each title's provisioned executable
// selected against all the titles.
class TitleAvailabilityProbe {
public:
    TitleAvailabilityProbe(std::filesystem::path root, std::span<const TitleIdentity> titles)
        : root(std::move(root)), titles(titles) {}

    // One entry per title, in catalog order.
    std::vector<TitleAvailability> probe() const;

    std::filesystem::path root;
    std::span<const TitleIdentity> titles;
};

}  // namespace psx::host
