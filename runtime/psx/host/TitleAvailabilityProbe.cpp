/*
 * For each title, looks for the executable at root/slug/serial and passes it to
 * selectExecutableFile, checked against every title. Admitted bytes are kept for boot. A file that
 * cannot be read counts as not provisioned, and any other refusal counts as an identity mismatch.
 */
#include "psx/host/TitleAvailabilityProbe.h"

#include "psx/host/ExecutableSelection.h"

namespace psx::host {

std::vector<TitleAvailability> TitleAvailabilityProbe::probe() const {
    std::vector<TitleAvailability> entries;
    for (std::size_t i = 0; i < titles.size(); ++i) {
        // The entry keeps its catalog position in index, which later serves as the argument to
        // TitleCatalog::runtime.
        TitleAvailability& entry = entries.emplace_back();
        entry.identity = &titles[i];
        entry.index = i;
        entry.executable = titles[i].defaultExecutable(root);
        SelectionResult selection = selectExecutableFile(entry.executable, titles);
        if (selection) {
            entry.state = AvailabilityState::available;
            entry.bytes = std::move(selection.bytes);
        } else if (selection.kind == SelectionKind::cannotRead) {
            entry.state = AvailabilityState::notProvisioned;
            entry.reason = "Not provisioned";
        } else {
            entry.state = AvailabilityState::identityMismatch;
            entry.reason = "Identity mismatch: the provisioned executable is not " + std::string(titles[i].displayName);
        }
    }
    return entries;
}

}  // namespace psx::host
