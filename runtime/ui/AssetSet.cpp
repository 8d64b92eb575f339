/*
 * Finds the overlay's asset directory and tracks which required assets exist. open normalises the
 * configured directory once and caches both the path and whether it exists. After that, resolve
 * appends names to the cached path. require tests each file, counting the assets asked for, the
 * assets found, and the paths that are missing. report logs these counts. If resolve is called
 * before open, it recomputes the directory on every call.
 */
#include "ui/AssetSet.h"

#include <filesystem>
#include <system_error>

#include "keplin/log.h"
#include "psx/config/config.h"
#include "psx/platform/Fs.h"

namespace psx::ui {

namespace {

constexpr const char* kChannel = "rmlui";
constexpr const char* kAssetSubdirectory = "assets/rml";

// The directory as configured, before it is made absolute.
std::filesystem::path configuredDirectory() {
    const std::string root = psx::config::asset_dir();
    // With no configured root, the path stays relative and resolves against the working directory.
    return root.empty() ? std::filesystem::path(kAssetSubdirectory)
                        : std::filesystem::path(root + "/" + kAssetSubdirectory);
}

// Absolute and lexically normal; relative as given when the working
// directory cannot be read.
std::string normalised(const std::filesystem::path& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    // If absolute fails, the given path is normalised as it stands and may still be relative.
    return (error ? path : absolute).lexically_normal().string();
}

std::string workingDirectoryText() {
    std::error_code error;
    const std::filesystem::path cwd = std::filesystem::current_path(error);
    if (error) {
        // The result is used only in a log message, so a failure becomes readable text rather than
        // an error.
        return "<cwd unavailable: " + error.message() + ">";
    }
    return cwd.string();
}

}  // namespace

bool AssetSet::open() {
    directory_ = normalised(configuredDirectory());
    // opened_ is set even when the directory is missing, so resolve keeps using the cached path.
    opened_ = true;
    exists_ = Fs::exists(directory_);
    if (!exists_) {
        const std::string configured = psx::config::asset_dir();
        keplin::error(
            kChannel,
            "ASSET DIRECTORY NOT FOUND: {} — the overlay has NO fonts and NO menu. ORVANTA_ASSET_DIR={} (cwd "
            "{}). Set ORVANTA_ASSET_DIR to the directory CONTAINING assets/: the build directory, which `make "
            "run` sets it to, so a binary launched directly needs it in the environment.",
            directory_, configured.empty() ? "<unset, so paths are cwd-relative>" : configured, workingDirectoryText());
    }
    return exists_;
}

std::string AssetSet::resolve(const char* name) const {
    if (opened_) {
        return directory_ + "/" + name;
    }
    return normalised(configuredDirectory() / name);
}

bool AssetSet::require(const char* name, std::string& path) {
    path = resolve(name);
    ++asked_;
    if (Fs::exists(path)) {
        ++found_;
        return true;
    }
    missing_.push_back(path);
    // While the directory is missing, every asset fails here. The per-asset log is skipped because
    // open has already reported the directory.
    if (exists_) {
        keplin::error(kChannel, "asset MISSING: {}", path);
    }
    return false;
}

bool AssetSet::report() const {
    // A missing directory fails the report even when nothing was recorded missing, for example
    // when no asset was ever asked for.
    if (missing_.empty() && exists_) {
        keplin::info(kChannel, "assets: {} of {} found in {}", found_, asked_, directory_);
        return true;
    }
    keplin::error(kChannel, "assets: {} of {} found in {} — {} MISSING", found_, asked_, directory_, missing_.size());
    for (const std::string& path : missing_) {
        keplin::error(kChannel, "  missing: {}", path);
    }
    return false;
}

}  // namespace psx::ui
