#include "psx/host/ExecutableProvisioning.h"

#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "keplin/log.h"
#include "keplin/platform.h"
#include "psx/host/ExecutableSelection.h"
#include "psx/host/TitleDisc.h"
#include "psx/platform/Fs.h"

namespace psx::host {

namespace {

constexpr std::string_view kChannel = "provision";

SelectionResult bootFileFromDisc(const TitleIdentity& identity) {
    TitleDisc title(identity);
    return selectDiscExecutable(title.disc, identity);
}

// Replaces atomically: a crash mid-write must not leave a short file that
// counts as present and is refused on every later run.
bool writeExecutable(const std::filesystem::path& executable, const std::vector<std::uint8_t>& bytes,
                     std::string& error) {
    if (!Fs::ensureParentDirs(executable.string())) {
        error = "cannot create the directory of " + executable.string();
        return false;
    }
    return keplin::platform::write_file_atomically(executable,
                                                   {reinterpret_cast<const char*>(bytes.data()), bytes.size()}, error);
}

}  // namespace

Provisioning provisionExecutable(const TitleIdentity& identity, const std::filesystem::path& executable) {
    std::error_code statusError;
    if (std::filesystem::exists(std::filesystem::status(executable, statusError))) {
        return Provisioning::present;
    }
    if (identity.bootFile.empty()) {
        keplin::warn(kChannel, "{} is missing and {} names no executable on its disc", executable.string(),
                     identity.displayName);
        return Provisioning::missing;
    }
    const SelectionResult selection = bootFileFromDisc(identity);
    if (!selection) {
        keplin::warn(kChannel, "{} is missing and {}'s disc did not supply it: {}", executable.string(),
                     identity.displayName, selection.message);
        return Provisioning::missing;
    }
    if (std::string error; !writeExecutable(executable, selection.bytes, error)) {
        keplin::error(kChannel, "{}", error);
        return Provisioning::missing;
    }
    keplin::info(kChannel, "extracted {} from {}'s disc to {}", identity.bootFile, identity.displayName,
                 executable.string());
    return Provisioning::extracted;
}

}  // namespace psx::host
