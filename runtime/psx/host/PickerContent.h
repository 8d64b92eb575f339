#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "psx/host/TitleAvailabilityProbe.h"

namespace psx::host {

// Which probed titles become picker panels, and how panels and titles are
// found by name. The caller keeps the probed entries alive.
class PickerContent {
public:
    // Every available entry in catalog order; with a wanted list, only those
    // whose slug it names exactly.
    PickerContent(std::span<const TitleAvailability> entries, std::span<const std::string_view> wanted);

    // Indices outside the catalog or the panels are broken contracts.
    const TitleAvailability& title(int i) const;
    const TitleAvailability& panelTitle(int i) const;
    int panelCount() const { return static_cast<int>(panels.size()); }
    // The first panel showing the slug's title, else -1.
    int panelOf(std::string_view slug) const;
    // The first entry with the slug when it is available; otherwise none and
    // the error says why.
    const TitleAvailability* findAvailable(std::string_view slug, std::string& error) const;
    // One line per probed title, panels or not.
    std::string listing() const;

    std::span<const TitleAvailability> entries;
    std::vector<int> panels;  // per panel, its title's index in `entries`
};

}  // namespace psx::host
