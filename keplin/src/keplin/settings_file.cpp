#include <fstream>
#include <map>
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

constexpr std::string_view kHeader =
    "# keplin::cvar runtime configuration. Layers: default < this file < environment < --set.\n";

void load_entry(detail::Registry& r, const std::string& source, std::string_view key, std::string_view value) {
    const auto found = r.variables.find(std::string(key));
    if (found == r.variables.end()) {
        r.pending_file[std::string(key)] = value;
        r.unregistered_file[std::string(key)] = value;
        return;
    }
    VarBase& var = *found->second;
    if (var.run_only()) {
        keplin::warn("cvar", "{}: {} is run-only; ignored", source, key);
        return;
    }
    detail::apply_reported(var, value, Layer::settings, source);
}

}  // namespace

void load_file(const std::filesystem::path& path) {
    detail::Registry& r = detail::registry();
    std::lock_guard lock(r.mutex);
    std::ifstream in(path);
    if (!in) {
        return;
    }
    const std::string source = path.string();
    std::string raw;
    while (std::getline(in, raw)) {
        const std::string_view line = text::trim(raw);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            keplin::warn("cvar", "{}: ignoring line without '=': {}", source, line);
            continue;
        }
        const std::string_view key = text::trim(line.substr(0, equals));
        if (!key.empty()) {
            load_entry(r, source, key, text::trim(line.substr(equals + 1)));
        }
    }
}

bool save_file(const std::filesystem::path& path) {
    detail::Registry& r = detail::registry();
    std::lock_guard lock(r.mutex);
    std::map<std::string, std::string> entries;
    for (const auto& [name, var] : r.variables) {
        if (!var->run_only() && var->has(Layer::settings)) {
            entries.emplace(name, var->layer_string(Layer::settings));
        }
    }
    entries.insert(r.unregistered_file.begin(), r.unregistered_file.end());

    std::string text(kHeader);
    for (const auto& [key, value] : entries) {
        text += key;
        text += " = ";
        text += value;
        text += '\n';
    }
    std::string error;
    return platform::write_file_atomically(path, text, error);
}

}  // namespace keplin::cvar
