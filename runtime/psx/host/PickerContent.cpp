/*
 * Chooses which probed titles become picker panels and maps panel indices, slugs and catalog
 * indices onto the borrowed entry list, reporting why a title cannot start.
 */
#include "psx/host/PickerContent.h"

#include <algorithm>

#include <fmt/format.h>

#include "keplin/fatal.h"

namespace psx::host {
namespace {

constinit const keplin::Channel kPicker{"picker"};

}  // namespace

PickerContent::PickerContent(std::span<const TitleAvailability> entries, std::span<const std::string_view> wanted)
    : entries(entries) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const TitleAvailability& entry = entries[i];
        // An empty wanted list admits every available entry; otherwise the slug must match one
        // exactly.
        const bool isWanted =
            wanted.empty() || std::find(wanted.begin(), wanted.end(), entry.identity->slug) != wanted.end();
        if (entry.available() && isWanted) {
            // Stores the entry's catalog index, so panels keep catalog order.
            panels.push_back(static_cast<int>(i));
        }
    }
}

const TitleAvailability& PickerContent::title(int i) const {
    if (i < 0 || static_cast<std::size_t>(i) >= entries.size()) {
        keplin::fatal(kPicker, "picker entry index outside the probed catalog");
    }
    return entries[static_cast<std::size_t>(i)];
}

const TitleAvailability& PickerContent::panelTitle(int i) const {
    if (i < 0 || i >= panelCount()) {
        keplin::fatal(kPicker, "picker panel index outside the panels that exist");
    }
    // Translates the panel index to a catalog index, then goes through the checked title lookup.
    return title(panels[static_cast<std::size_t>(i)]);
}

int PickerContent::panelOf(std::string_view slug) const {
    for (int i = 0; i < panelCount(); ++i) {
        if (panelTitle(i).identity->slug == slug) {
            return i;
        }
    }
    return -1;
}

const TitleAvailability* PickerContent::findAvailable(std::string_view slug, std::string& error) const {
    // Searches the whole catalog, not just the panels, so an available title left out of the
    // wanted list is still found.
    const auto found = std::find_if(entries.begin(), entries.end(),
                                    [slug](const TitleAvailability& entry) { return entry.identity->slug == slug; });
    if (found == entries.end()) {
        error = fmt::format("unknown title '{}'", slug);
        return nullptr;
    }
    // Separate errors tell an unknown slug apart from a known title that is unavailable, quoting
    // its reason.
    if (!found->available()) {
        error = fmt::format("{} cannot be started: {}", slug, found->reason);
        return nullptr;
    }
    return &*found;
}

std::string PickerContent::listing() const {
    std::string text;
    for (const TitleAvailability& entry : entries) {
        const bool available = entry.available();
        // Each line gives slug, serial and state, with the reason in brackets only when disabled.
        text += fmt::format("{} {} {}{}\n", entry.identity->slug, entry.identity->serial,
                            available ? "available" : "disabled", available ? "" : fmt::format(" ({})", entry.reason));
    }
    return text;
}

}  // namespace psx::host
