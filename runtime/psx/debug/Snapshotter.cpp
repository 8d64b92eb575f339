#include "psx/debug/Snapshotter.h"

#include <string_view>

#include "keplin/platform.h"
#include "psx/core/Core.h"
#include "psx/platform/Fs.h"

namespace psx::debug {

bool Snapshotter::writeRam(const Core& core, const std::filesystem::path& path, std::string& error) const {
    if (!Fs::ensureParentDirs(path.string())) {
        error = "cannot create the directory of " + path.string();
        return false;
    }
    const std::string_view bytes(reinterpret_cast<const char*>(core.ram.data()), core.ram.size());
    return keplin::platform::write_file_atomically(path, bytes, error);
}

}  // namespace psx::debug
