#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace psx::ui {

// The overlay's asset directory, "assets/rml" under ORVANTA_ASSET_DIR (or
// under the working directory when that is empty): where it lies, the
// absolute path of each named asset, and a loud tally of the required
// assets that are missing, since without them the overlay has no fonts and
// no menu. A short-lived value: opened, asked, reported, dropped. It holds
// no shared state, so each thread that needs assets keeps its own.
class AssetSet {
public:
    // Settles the directory and checks that it exists; a missing directory
    // is logged once here and stands for every asset asked for later.
    bool open();
    // The absolute path of a named asset; no existence test.
    std::string resolve(const char* name) const;
    // Resolves into path and counts the asset; a missing one is recorded
    // (and logged while the directory itself exists). True when it exists.
    bool require(const char* name, std::string& path);
    // Logs the tally; true when the directory exists and nothing is missing.
    bool report() const;

    // The absolute, lexically normal directory; empty before open.
    const std::string& directory() const { return directory_; }
    bool exists() const { return exists_; }
    const std::vector<std::string>& missing() const { return missing_; }
    std::int32_t found() const { return found_; }
    std::int32_t asked() const { return asked_; }

private:
    std::string directory_;
    std::vector<std::string> missing_;
    std::int32_t found_ = 0;
    std::int32_t asked_ = 0;
    bool exists_ = false;
    bool opened_ = false;
};

}  // namespace psx::ui
