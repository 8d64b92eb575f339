/*
 * Makes sure a title's boot executable exists at its path, extracting it from the title's disc
 * when it is absent or differs, and reports why the disc cannot serve the title.
 * provisionExecutable checks the path first and hands titles with no boot file to bootlessTitle.
 * Otherwise it selects the executable from the disc, compares it with the file by content and
 * writes it atomically. discProblem and imageTried turn the disc's state into the player-facing
 * problem and the noDiscKnown flag.
 */
#include "psx/host/ExecutableProvisioning.h"

#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "keplin/log.h"
#include "keplin/platform.h"
#include "keplin/text.h"
#include "psx/cd/Disc.h"
#include "psx/host/ExecutableSelection.h"
#include "psx/host/TitleDisc.h"
#include "psx/platform/Fs.h"

namespace psx::host {

namespace {

constexpr std::string_view kChannel = "provision";

// Whether an image was named or found at all, usable or not.
bool imageTried(const psx::cd::Disc& disc) {
    // True for an open disc, or for a refused one that names an image; a refusal with an empty
    // image counts as nothing tried.
    return disc.isOpen() || (disc.refusal() && !disc.refusal()->image.empty());
}

// Why an open disc, or none, did not yield the executable.
std::string discProblem(const TitleIdentity& identity, const psx::cd::Disc& disc, const SelectionResult& selection) {
    // An open disc that failed selection gets the selection's reason; a tried but unopened image
    // gets the disc's refusal cause; otherwise the player is told how to supply one.
    if (disc.isOpen()) {
        return fmt::format("{} does not hold {} ({}): {}", keplin::text::printable(disc.image()), identity.displayName,
                           identity.serial, selection.message);
    }
    if (imageTried(disc)) {
        return fmt::format("{} cannot read its disc: {}", identity.displayName, disc.refusal()->cause);
    }
    // Falls back to the generic disc variable when the title names none of its own.
    return fmt::format(
        "{} has no disc: set {} or ORVANTA_DISC (in the environment or ./.env) to its CHD image, or put the image in "
        "the working directory",
        identity.displayName, identity.discEnvVar != nullptr ? identity.discEnvVar : psx::cd::Disc::kAnyDiscVar);
}

// Replaces atomically: a crash mid-write must not leave a short file that
// counts as present and is refused on every later run.
bool writeExecutable(const std::filesystem::path& executable, const std::vector<std::uint8_t>& bytes,
                     std::string& error) {
    const std::filesystem::path directory = executable.parent_path();
    std::error_code failure;
    // create_directories returns false both for a directory already there and on failure; only a
    // set error code means failure.
    if (!directory.empty() && !std::filesystem::create_directories(directory, failure) && failure) {
        // The system says "Not a directory" when a file stands at the name: say what stands there.
        const std::string_view kind = keplin::platform::file_kind(directory);
        error = fmt::format("cannot create the directory {}: {}", keplin::text::printable(directory.string()),
                            kind.empty() ? failure.message() : fmt::format("{} is there", kind));
        return false;
    }
    return keplin::platform::write_file_atomically(executable,
                                                   {reinterpret_cast<const char*>(bytes.data()), bytes.size()}, error);
}

// Whether the file holds exactly these bytes; a file that cannot be read, or
// is longer, does not.
bool holds(const std::filesystem::path& executable, const std::vector<std::uint8_t>& bytes) {
    std::string error;
    const std::optional<std::vector<std::uint8_t>> kept = Fs::readFile(executable.string(), bytes.size(), error);
    // A read failure gives no value, so an unreadable file counts as different and is rewritten.
    return kept && *kept == bytes;
}

// A title that names no executable on its disc still needs the disc to run.
ProvisioningResult bootlessTitle(const TitleIdentity& identity, const std::filesystem::path& executable, bool inPlace) {
    // There is nothing to extract, so a missing file stays missing.
    if (!inPlace) {
        const std::string problem = fmt::format("{} is missing and {} names no executable on its disc",
                                                executable.string(), identity.displayName);
        keplin::warn(kChannel, "{}", problem);
        return {Provisioning::missing, problem};
    }
    TitleDisc title(identity);
    if (title.opened()) {
        return {Provisioning::present, {}};
    }
    // The file is there but the disc is not usable: present, with the disc's problem, and
    // noDiscKnown only when no image was tried.
    return {Provisioning::present, discProblem(identity, title.disc, {}), !imageTried(title.disc)};
}

}  // namespace

ProvisioningResult provisionExecutable(const TitleIdentity& identity, const std::filesystem::path& executable) {
    std::error_code statusError;
    // The error code keeps status from throwing; on error the status is not one that exists()
    // accepts, so the path counts as absent.
    const std::filesystem::file_status status = std::filesystem::status(executable, statusError);
    const bool inPlace = std::filesystem::exists(status);
    if (identity.bootFile.empty()) {
        return bootlessTitle(identity, executable, inPlace);
    }
    TitleDisc title(identity);
    const SelectionResult selection = selectDiscExecutable(title.disc, identity);
    if (!selection) {
        // A file already in place still counts as present; the problem still explains the disc.
        ProvisioningResult result{Provisioning::present, discProblem(identity, title.disc, selection),
                                  !imageTried(title.disc)};
        if (!inPlace) {
            keplin::warn(kChannel, "{} is missing and {}'s disc did not supply it: {}", executable.string(),
                         identity.displayName, selection.message);
            result.outcome = Provisioning::missing;
        }
        return result;
    }
    // A directory or other non-regular entry is left as is, and a regular file with identical
    // bytes needs no write. Example: a file equal to the disc's bytes returns present; one
    // differing byte falls through to a rewrite.
    if (inPlace && (!std::filesystem::is_regular_file(status) || holds(executable, selection.bytes))) {
        return {Provisioning::present, {}};
    }
    if (std::string error; !writeExecutable(executable, selection.bytes, error)) {
        std::string problem = fmt::format("{} cannot keep its executable at {}: {}", identity.displayName,
                                          keplin::text::printable(executable.string()), error);
        keplin::error(kChannel, "{}", problem);
        return {Provisioning::unwritable, std::move(problem)};
    }
    // Here inPlace means the old file differed from the disc's.
    if (inPlace) {
        keplin::info(kChannel, "extracted {} from {}'s disc to {} again: the executable there differs from the disc's",
                     identity.bootFile, identity.displayName, executable.string());
    } else {
        keplin::info(kChannel, "extracted {} from {}'s disc to {}", identity.bootFile, identity.displayName,
                     executable.string());
    }
    return {Provisioning::extracted, {}};
}

}  // namespace psx::host
