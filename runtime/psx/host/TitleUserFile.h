#pragma once

#include <filesystem>
#include <functional>
#include <ios>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "psx/host/TitleIdentity.h"

namespace psx::host {

// One of a title's per-user files, in the user-data directory of its slug.
// A replace writes a pending file beside it and renames that over the file,
// so a failure never touches the old file.
class TitleUserFile {
public:
    TitleUserFile(const TitleIdentity& identity, std::string_view name);

    // Empty on success, otherwise the error text; a failed write leaves the
    // pending file (the name with ".pending" appended) behind.
    std::optional<std::string> replace(std::ios::openmode extra,
                                       const std::function<void(std::ostream&)>& writer) const;

    // None when the platform names no user-data directory for the slug.
    std::optional<std::filesystem::path> path;
};

}  // namespace psx::host
