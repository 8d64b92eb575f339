/*
 * Names one of a title's per-user files and replaces it in stages. replace writes "<name>.pending"
 * through the caller's writer, flushes and closes it, then renames it over the target. Each
 * failing stage returns its own error text.
 */
#include "psx/host/TitleUserFile.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "keplin/platform.h"

namespace psx::host {

TitleUserFile::TitleUserFile(const TitleIdentity& identity, std::string_view name) {
    // With no directory, path stays empty and every replace refuses.
    if (std::optional<std::filesystem::path> directory = keplin::platform::user_data_directory(identity.slug)) {
        path = *directory / name;
    }
}

std::optional<std::string> TitleUserFile::replace(std::ios::openmode extra,
                                                  const std::function<void(std::ostream&)>& writer) const {
    if (!path) {
        return "the title has no user-data directory";
    }
    const std::filesystem::path directory = path->parent_path();
    if (std::string error; !keplin::platform::ensure_user_data_directory(directory, error)) {
        return fmt::format("cannot create {}: {}", directory.string(), error);
    }
    std::filesystem::path pending = *path;
    pending += ".pending";
    // Reset so that a nonzero value after the write comes from this open or write and not from an
    // earlier call.
    errno = 0;
    std::ofstream stream(pending, extra | std::ios::out | std::ios::trunc);
    // If the open failed, the writer is skipped and the stream check below reports the failure.
    if (stream) {
        writer(stream);
    }
    // Flushing before the check makes buffered write errors show up in the stream state.
    stream.flush();
    if (!stream) {
        // The system's reason when it gave one (a full disk); a writer's own failure has none.
        return errno != 0 ? fmt::format("cannot write {}: {}", pending.string(), std::strerror(errno))
                          : fmt::format("cannot write {}", pending.string());
    }
    // Closed before the rename so that all written bytes are in the pending file when it takes the
    // target's name.
    stream.close();
    std::error_code error;
    std::filesystem::rename(pending, *path, error);
    if (error) {
        return fmt::format("cannot replace {}: {}", path->string(), error.message());
    }
    return std::nullopt;
}

}  // namespace psx::host
