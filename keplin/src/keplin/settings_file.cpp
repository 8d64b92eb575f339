/*
 * Reads and writes the settings layer file under the registry mutex. load_file trims each line,
 * skips blank and '#' lines, splits the rest at the first '=', and passes each non-empty key to
 * load_entry. load_entry either applies the value to a registered variable or keeps it as an
 * unclaimed entry. save_file collects every variable's settings-layer value plus the unclaimed
 * entries into a byte-ordered map, writes the header and one "key = value" line each, and replaces
 * the file atomically at the place its link resolves to.
 */
#include <map>
#include <optional>
#include <string>

#include "keplin/cvar.h"
#include "keplin/cvar_registry.h"
#include "keplin/log.h"
#include "keplin/platform.h"
#include "keplin/text.h"

// The settings layer on disk: "key = value" lines under one comment line,
// keys in byte order. Entries no variable claims are carried through.
namespace keplin::cvar {

namespace {

namespace fs = std::filesystem;

// save_file writes this first; load_file skips it again because it starts with '#'.
constexpr std::string_view kHeader =
    "# keplin::cvar runtime configuration. Layers: default < this file < environment.\n";

// A key no variable claims goes into both registry maps, and a repeated key keeps its last value;
// a run-only variable is warned about and left unchanged.
void load_entry(detail::Registry& r, const std::string& source, std::string_view key, std::string_view value) {
    const auto found = r.variables.find(std::string(key));
    if (found == r.variables.end()) {
        r.pending_file[std::string(key)] = value;
        // Kept here so save_file writes the unclaimed entry back unchanged.
        r.unregistered_file[std::string(key)] = value;
        return;
    }
    VarBase& var = *found->second;
    if (var.run_only()) {
        keplin::warn(detail::kCvarChannel, "{}: {} is run-only; ignored", text::printable(source), key);
        return;
    }
    // Applied at the settings layer, with the file's path given as the source.
    detail::apply_reported(var, value, Layer::settings, source);
}

// A file reached through a link belongs to whoever keeps it there and keeps
// its permissions; a file of our own is private.
fs::perms replaced_permissions(const fs::path& path, const fs::path& target) {
    // This is used when there is no link, when the target cannot be examined, or when it does not
    // exist yet.
    constexpr fs::perms kPrivate = fs::perms::owner_read | fs::perms::owner_write;
    std::error_code ec;
    const fs::file_status status = fs::status(target, ec);
    if (target == path || ec || !fs::exists(status)) {
        return kPrivate;
    }
    // Only the permission bits of the existing target are kept.
    return status.permissions() & fs::perms::mask;
}

}  // namespace

bool load_file(const fs::path& path, std::string& error) {
    bool missing = false;
    const std::optional<std::string> contents = platform::read_text_file(path, {}, missing, error);
    // With no contents, the result is true only when the file was missing, so an absent file is
    // not an error; otherwise read_text_file has filled in error.
    if (!contents) {
        return missing;
    }
    detail::Registry& r = detail::registry();
    std::lock_guard lock(r.mutex);
    const std::string source = path.string();
    for (const std::string_view raw : text::lines(*contents)) {
        const std::string_view line = text::trim(raw);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        // The split is at the first '=', so "a = b=c" gives key "a" and value "b=c".
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            keplin::warn(detail::kCvarChannel, "{}: ignoring line without '=': {}", text::printable(source),
                         text::printable(line));
            continue;
        }
        const std::string_view key = text::trim(line.substr(0, equals));
        // A line such as " = 3" has an empty key and is dropped without a warning.
        if (!key.empty()) {
            load_entry(r, source, key, text::trim(line.substr(equals + 1)));
        }
    }
    return true;
}

bool save_file(const fs::path& path) {
    detail::Registry& r = detail::registry();
    std::lock_guard lock(r.mutex);
    // std::map keeps the keys in byte order, as the file layout requires.
    std::map<std::string, std::string> entries;
    for (const auto& [name, var] : r.variables) {
        if (!var->run_only() && var->has(Layer::settings)) {
            entries.emplace(name, var->layer_string(Layer::settings));
        }
    }
    // insert never overwrites, so a registered variable's value wins over an unclaimed entry of
    // the same name.
    entries.insert(r.unregistered_file.begin(), r.unregistered_file.end());

    std::string text(kHeader);
    for (const auto& [key, value] : entries) {
        text += key;
        text += " = ";
        text += value;
        text += '\n';
    }
    std::string error;
    const std::optional<fs::path> target = platform::link_target(path, error);
    // The write goes to the link's target, so a linked settings file stays linked; either failure
    // leaves error set for the log line.
    if (!target || !platform::write_file_atomically(*target, text, replaced_permissions(path, *target), error)) {
        keplin::error(detail::kCvarChannel, "could not save settings file {}: {}", path.string(), error);
        return false;
    }
    return true;
}

}  // namespace keplin::cvar
