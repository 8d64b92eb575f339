#pragma once

#include <filesystem>
#include <string>

class Core;

namespace psx::cd {
class Disc;
class CdController;
}  // namespace psx::cd

namespace psx::debug {

// RAM snapshots of a machine. The diagnostics work adds the scheduled and
// signalled snapshots; the run-end RAM dump is here now.
class Snapshotter {
public:
    // Replaces the file with the 2 MiB of main RAM; false with the cause in `error`.
    bool writeRam(const Core& core, const std::filesystem::path& path, std::string& error) const;

    // What a snapshot's disc position is read from; not owned.
    psx::cd::Disc* disc = nullptr;
    psx::cd::CdController* cdController = nullptr;
};

}  // namespace psx::debug
