/*
 * Defines the runtime's knobs as cvar variables, registers them during static initialisation, and
 * offers accessors that read each knob's effective value when called. It also resolves
 * title-supplied launch settings, from the environment first and then ./.env, and records every
 * name ever asked for. That record lets the environment audit sort each ORVANTA_* variable into
 * declared, title-supplied or unknown. Further parts give the debug console a run-time layer and
 * find, load and save the settings file. The settings location is recomputed from ORVANTA_SETTINGS
 * and the window setting on every call, so load and save use the same file only while those two
 * knobs keep their values.
 */
#include "psx/config/config.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <set>

#include "keplin/config.h"
#include "keplin/log.h"
#include "keplin/platform.h"
#include "keplin/text.h"
#include "psx/config/Registration.h"
#include "psx/config/log_channels.h"
#include "psx/config/number_text.h"

namespace psx::config {

namespace {

using keplin::cvar::Layer;
using keplin::cvar::Var;

Var<bool> cv_noaudio("ORVANTA_NOAUDIO", false, kRunOnly);
constexpr long kLastPort = 65535;
// 0: no server; 1: the default port.
Var<long> cv_debug_server("ORVANTA_DEBUG_SERVER", 0,
                          {.run_only = true, .env = {}, .range = keplin::cvar::Range{0, kLastPort}});
Var<std::string> cv_store_observe("ORVANTA_STORE_OBSERVE", "", kRunOnly);
Var<std::string> cv_ramdump("ORVANTA_RAMDUMP", "", kRunOnlyPath);
Var<std::string> cv_load_state("ORVANTA_LOAD_STATE", "", kRunOnlyPath);
Var<std::string> cv_bug_report_dir("ORVANTA_BUG_REPORT_DIR", "", kRunOnlyPath);
Var<std::string> cv_pad_record("ORVANTA_PAD_RECORD", "", kRunOnlyPath);
Var<std::string> cv_pad_replay("ORVANTA_PAD_REPLAY", "", kRunOnlyPath);
Var<std::string> cv_pad_resume("ORVANTA_PAD_RESUME", "", kRunOnlyPath);
Var<long> cv_watchdog("ORVANTA_WATCHDOG", 3, kRunOnly);
Var<long> cv_spin_ticks("ORVANTA_SPIN_TICKS", 8000000, kRunOnly);
Var<long> cv_spin_runs("ORVANTA_SPIN_RUNS", 48, kRunOnly);
Var<long> cv_watchdog_boot("ORVANTA_WATCHDOG_BOOT", -1, kRunOnly);
Var<long> cv_native_frames("ORVANTA_NATIVE_FRAMES", 0, kRunOnly);
Var<std::string> cv_asset_dir("ORVANTA_ASSET_DIR", "", kRunOnlyPath);
Var<bool> cv_show_window("ORVANTA_SHOW_WINDOW", false, kRunOnly);
Var<std::string> cv_settings_path("ORVANTA_SETTINGS", "", kRunOnlyPath);
Var<std::string> cv_render_path("ORVANTA_RENDER_PATH", "record", kSaved);
Var<long> cv_mipsrec_fallback_block_limit("ORVANTA_MIPSREC_FALLBACK_BLOCK_LIMIT", 1, kRunOnly);
Var<std::string> cv_override_diff("ORVANTA_OVERRIDE_DIFF", "", kRunOnly);
Var<long> cv_override_diff_first("ORVANTA_OVERRIDE_DIFF_FIRST", 16, kRunOnly);
Var<long> cv_override_diff_every("ORVANTA_OVERRIDE_DIFF_EVERY", 64, kRunOnly);
Var<long> cv_override_diff_dead_stack("ORVANTA_OVERRIDE_DIFF_DEAD_STACK", 8192, kRunOnly);
Var<std::string> cv_override_diff_report("ORVANTA_OVERRIDE_DIFF_REPORT", "scratch/override_differential.json",
                                         kRunOnlyPath);
Var<std::string> cv_reach_report("ORVANTA_REACH_REPORT", "", kRunOnlyPath);
Var<std::string> cv_owners_dir("ORVANTA_OWNERS_DIR", "scratch/owners", kRunOnlyPath);
Var<std::string> cv_card("ORVANTA_CARD", "", kRunOnlyPath);
Var<bool> cv_bug_report_clip("ORVANTA_BUG_REPORT_CLIP", true, kSaved);
Var<bool> cv_fullscreen("fullscreen", false, {.run_only = false, .env = "ORVANTA_FULLSCREEN"});
Var<std::string> cv_picker_titles("ORVANTA_PICKER_TITLES", "", kRunOnly);
Var<bool> cv_nopace("ORVANTA_NOPACE", false, kRunOnly);
Var<bool> cv_repl("ORVANTA_REPL", false, kRunOnly);
// Logging reads these two through the environment lookups; the variables
// exist so that both names count as declared and appear in the report.
Var<std::string> cv_debug_channels("ORVANTA_DEBUG", "", kRunOnly);
Var<std::string> cv_log_file("ORVANTA_LOG_FILE", "", kRunOnlyPath);

// Each knob defined above has to be listed here so that registration applies its environment value
// when this file's static initialisers run. Registration follows the order of the list.
const Registration kRegistration{
    cv_noaudio,
    cv_debug_server,
    cv_store_observe,
    cv_ramdump,
    cv_load_state,
    cv_bug_report_dir,
    cv_pad_record,
    cv_pad_replay,
    cv_pad_resume,
    cv_watchdog,
    cv_spin_ticks,
    cv_spin_runs,
    cv_watchdog_boot,
    cv_native_frames,
    cv_asset_dir,
    cv_show_window,
    cv_settings_path,
    cv_render_path,
    cv_mipsrec_fallback_block_limit,
    cv_override_diff,
    cv_override_diff_first,
    cv_override_diff_every,
    cv_override_diff_dead_stack,
    cv_override_diff_report,
    cv_reach_report,
    cv_owners_dir,
    cv_card,
    cv_bug_report_clip,
    cv_fullscreen,
    cv_picker_titles,
    cv_nopace,
    cv_repl,
    cv_debug_channels,
    cv_log_file,
};

// The port used when ORVANTA_DEBUG_SERVER is 1.
constexpr int kDefaultDebugServerPort = 5959;

// Only `text` is folded to lower case, and only ASCII A to Z, so `word` must already be lower
// case: "Record" matches "record", but nothing matches "Record" passed as the word.
bool equalsIgnoringCase(std::string_view text, std::string_view word) {
    if (text.size() != word.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
        if (c != word[i]) {
            return false;
        }
    }
    return true;
}

// Every name ever passed to launch_setting: the audit counts them as
// title-supplied whether or not they are set.
struct LaunchKeys {
    // The mutex guards `names`, which launch_setting, declare_launch_setting and audit_environment
    // all touch.
    std::mutex mutex;
    std::set<std::string> names;
};

LaunchKeys& launchKeys() {
    // Built on first use and never deleted, so it exists whatever the order of static
    // initialisation and stays usable in the at-exit report.
    static LaunchKeys* const instance = new LaunchKeys;
    return *instance;
}

}  // namespace

bool no_audio() { return cv_noaudio.value(); }
bool no_pacing() { return cv_nopace.value(); }

int debug_server_port() {
    const long port = cv_debug_server.value();
    if (port == 1) {
        return kDefaultDebugServerPort;
    }
    // The knob's own range already limits it to 0 to 65535, so 0 and any other out-of-range value
    // both mean no server here.
    return port >= 2 && port <= kLastPort ? static_cast<int>(port) : 0;
}

std::optional<std::vector<std::uint32_t>> store_observe_pcs() {
    // The list is parsed as hexadecimal.
    return parseUnsignedList(cv_store_observe.value(), 16);
}

std::string ramdump_path() { return cv_ramdump.value(); }
std::string load_state_path() { return cv_load_state.value(); }
std::string bug_report_dir() { return cv_bug_report_dir.value(); }
std::string pad_record_path() { return cv_pad_record.value(); }
std::string pad_replay_path() { return cv_pad_replay.value(); }
std::string pad_resume_path() { return cv_pad_resume.value(); }
std::int64_t watchdog_seconds() { return cv_watchdog.value(); }
std::int64_t spin_ticks() { return cv_spin_ticks.value(); }
std::int64_t spin_runs() { return cv_spin_runs.value(); }
std::int64_t watchdog_boot_seconds() { return cv_watchdog_boot.value(); }
std::int64_t native_frames() { return cv_native_frames.value(); }
std::string asset_dir() { return cv_asset_dir.value(); }
bool show_window() { return cv_show_window.value(); }

psx::present::RenderPath render_path(psx::present::RenderPath fallback) {
    const std::string& text = cv_render_path.value();
    if (equalsIgnoringCase(text, "record")) {
        return psx::present::RenderPath::record;
    }
    if (equalsIgnoringCase(text, "device")) {
        return psx::present::RenderPath::device;
    }
    keplin::warn(channel::kConfig,
                 "ORVANTA_RENDER_PATH='{}' matched no render path, using '{}'. Valid: record | device.", text,
                 psx::present::renderPathName(fallback));
    return fallback;
}

psx::cpu::FallbackPolicy mipsrec_fallback_policy() {
    const long raw = cv_mipsrec_fallback_block_limit.value();
    // A negative setting is kept in `raw` for reporting, marked invalid, and given a limit of 0.
    return {.valid = raw >= 0, .limit = raw < 0 ? 0 : static_cast<std::uint64_t>(raw), .raw = raw};
}

std::string function_reach_report_path() { return cv_reach_report.value(); }
std::string owners_dir() { return cv_owners_dir.value(); }
// Surrounding blanks are trimmed so that a value written with stray spaces still names the file.
std::string card_path() { return std::string(keplin::text::trim(cv_card.value())); }
bool bug_report_clip() { return cv_bug_report_clip.value(); }
bool fullscreen() { return cv_fullscreen.value(); }

bool setFullscreen(bool on) {
    // The env layer is cleared first so the new settings-layer value is no longer hidden by
    // ORVANTA_FULLSCREEN; only a run-time value could still override it.
    cv_fullscreen.clear(Layer::env);
    cv_fullscreen.set(on, Layer::settings);
    return save_settings();
}
std::string picker_titles() { return cv_picker_titles.value(); }

void applyPackagedDefaults(const std::filesystem::path& directory) {
    // These go into the defaults layer, so a settings, environment or run-time value for any of
    // the three still wins.
    cv_show_window.set(true, Layer::defaults);
    cv_fullscreen.set(true, Layer::defaults);
    cv_asset_dir.set(directory.string(), Layer::defaults);
}

std::string_view layer_name(Layer layer) {
    switch (layer) {
        case Layer::defaults:
            return "default";
        case Layer::settings:
            return "settings";
        case Layer::env:
            return "env";
        case Layer::runtime:
            return "runtime";
    }
    // Reached only for a value outside the listed enumerators.
    return "?";
}

// --- launch configuration ---

Config Config::fromEnvironment() {
    Config config;
    config.nopace = cv_nopace.value();
    config.repl = cv_repl.value();
    const std::filesystem::path root(keplin::config::text("APPDIR"));
    // Only an absolute APPDIR counts as a package; an unset, empty or relative one leaves the
    // package empty.
    if (root.is_absolute()) {
        config.package = Package{root, root / "usr" / "share" / "orvanta"};
    }
    return config;
}

std::string Config::describe() const {
    return fmt::format("nopace={} repl={} package={}", nopace ? "on" : "off", repl ? "on" : "off",
                       package ? package->root.string() : "none");
}

namespace {

constexpr char kDotEnv[] = ".env";
// A settings file the run cannot read must not be written over by its first
// save: the run stops as any other unusable setup does.
constexpr int kUnusableSettingsExit = 2;

struct DotEnvEntry {
    std::string_view name;
    std::string_view value;
};

bool isNameChar(char c) {
    return c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool isVariableName(std::string_view text) {
    return !text.empty() && !(text[0] >= '0' && text[0] <= '9') && std::all_of(text.begin(), text.end(), isNameChar);
}

// One trimmed, non-comment line of .env as shells and other tools write it:
// an optional "export", the name, "=" with or without blanks around it, and
// a value that may sit in one pair of matching quotation marks.
std::optional<DotEnvEntry> parseDotEnvLine(std::string_view line, std::string& error) {
    constexpr std::string_view kExport = "export";
    // "export" is stripped only when a blank follows it, so "exportFOO=1" is read as a variable
    // named exportFOO.
    if (line.starts_with(kExport) && line.size() > kExport.size() &&
        (line[kExport.size()] == ' ' || line[kExport.size()] == '\t')) {
        line = keplin::text::trim(line.substr(kExport.size()));
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
        error = "no '=' after the name";
        return std::nullopt;
    }
    // Name and value are trimmed separately: `export  NAME = "a b"` gives NAME and, after quote
    // removal below, `a b`.
    DotEnvEntry entry{keplin::text::trim(line.substr(0, equals)), keplin::text::trim(line.substr(equals + 1))};
    if (!isVariableName(entry.name)) {
        error = "\"" + std::string(entry.name) + "\" is not a variable name";
        return std::nullopt;
    }
    const std::string_view value = entry.value;
    // Quotes are removed only when the first and last characters are the same kind of mark.
    // Nothing inside them is unescaped, so `"a"b"` gives `a"b`, and a lone `"` is an error.
    if (!value.empty() && (value.front() == '"' || value.front() == '\'')) {
        if (value.size() < 2 || value.back() != value.front()) {
            error = "the value's quotation mark is not closed";
            return std::nullopt;
        }
        entry.value = value.substr(1, value.size() - 2);
    }
    return entry;
}

// Whether the text holds the name as a whole word (not inside a longer name).
bool mentions(std::string_view text, std::string_view name) {
    // Searching again from at + 1 finds every occurrence, so "ORVANTA_X" is not found in
    // "ORVANTA_XY=1" but is found in "ORVANTA_XY ORVANTA_X".
    for (std::size_t at = text.find(name); at != std::string_view::npos; at = text.find(name, at + 1)) {
        const std::size_t end = at + name.size();
        if ((at == 0 || !isNameChar(text[at - 1])) && (end == text.size() || !isNameChar(text[end]))) {
            return true;
        }
    }
    return false;
}

// The text of ./.env; empty when there is none. A .env that cannot be
// read as a small text file (a FIFO, a device, a huge file) is reported and
// taken as absent.
std::string dotEnvText() {
    bool missing = false;
    std::string error;
    // The `missing` flag separates an absent .env, which stays silent, from one that exists but
    // failed to read, which is logged.
    std::optional<std::string> text = keplin::platform::read_text_file(kDotEnv, {}, missing, error);
    if (!text && !missing) {
        keplin::error(channel::kConfig, "{} cannot be read: {}; its settings are ignored", kDotEnv, error);
    }
    return text ? std::move(*text) : std::string();
}

// The value of the name's first line in the .env text. A line that seems
// meant for the name but does not parse is reported, so a typo does not
// silently leave the setting unset.
std::string dotEnvValue(std::string_view text, std::string_view name) {
    const std::vector<std::string_view> lines = keplin::text::lines(text);
    // The first line that parses with this name wins, and later duplicates are never reached.
    // Comment lines and blank lines are skipped before parsing.
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const std::string_view line = keplin::text::trim(lines[index]);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        std::string error;
        const std::optional<DotEnvEntry> entry = parseDotEnvLine(line, error);
        if (entry && entry->name == name) {
            return std::string(entry->value);
        }
        // A broken line that mentions the name is warned about, and the search carries on, so a
        // later valid line can still supply the value.
        if (!entry && mentions(line, name)) {
            keplin::warn(channel::kConfig, "{} line {} names {} but does not parse ({}); ignored", kDotEnv, index + 1,
                         name, error);
        }
    }
    return {};
}

}  // namespace

std::string launch_setting(std::initializer_list<const char*> names) {
    std::vector<std::string_view> wanted;
    // Null and empty names are dropped before they are recorded or looked up.
    for (const char* name : names) {
        if (name != nullptr && *name != '\0') {
            wanted.emplace_back(name);
        }
    }
    {
        LaunchKeys& keys = launchKeys();
        std::lock_guard lock(keys.mutex);
        // Names are recorded before any lookup, so the audit counts them as title-supplied even
        // when none of them is set.
        keys.names.insert(wanted.begin(), wanted.end());
    }
    // Every name is tried in the environment before .env is read at all, so an environment value
    // for a later name beats a .env line for an earlier one. Values that are only blanks count as
    // unset.
    for (const std::string_view name : wanted) {
        const std::string_view value = keplin::text::trim(keplin::config::text(name));
        if (!value.empty()) {
            return std::string(value);
        }
    }
    // The .env file is read again on each call, so edits made during the run are seen.
    const std::string dotEnv = dotEnvText();
    for (const std::string_view name : wanted) {
        std::string value = dotEnvValue(dotEnv, name);
        if (!value.empty()) {
            return value;
        }
    }
    return {};
}

void declare_launch_setting(std::string_view name) {
    LaunchKeys& keys = launchKeys();
    std::lock_guard lock(keys.mutex);
    keys.names.emplace(name);
}

// --- environment audit and knob report ---

namespace {

// Names the project's tools read, not the program (tools/bootstrap's
// dependency cache): a player who sets one as the README says has set
// nothing the program should count or call unknown.
constexpr std::string_view kToolVariables[] = {"ORVANTA_DEPS_CACHE"};

// Names listed in kToolVariables are left out of the audit entirely, not just out of the unknown
// list.
bool toolVariable(std::string_view name) { return std::ranges::find(kToolVariables, name) != std::end(kToolVariables); }

}  // namespace

EnvAudit audit_environment() {
    std::set<std::string, std::less<>> declared;
    // A knob counts as declared by its environment name, which, as for fullscreen, can differ from
    // the knob's own name.
    keplin::cvar::enumerate([&](keplin::cvar::VarBase& var) { declared.insert(var.env_name()); });
    std::set<std::string, std::less<>> titleSupplied;
    {
        LaunchKeys& keys = launchKeys();
        std::lock_guard lock(keys.mutex);
        titleSupplied = {keys.names.begin(), keys.names.end()};
    }
    EnvAudit audit;
    // Each environment entry is "NAME=value"; the name is the text before the first '=', or the
    // whole entry when there is none.
    for (std::string& entry : keplin::config::active()) {
        if (!entry.starts_with("ORVANTA_")) {
            continue;
        }
        const std::string name = entry.substr(0, entry.find('='));
        if (toolVariable(name)) {
            continue;
        }
        // A name that is both a knob and a launch setting is counted only as declared.
        if (declared.contains(name)) {
            audit.declared.push_back(name);
        } else if (titleSupplied.contains(name)) {
            audit.titleSupplied.push_back(name);
        } else {
            audit.unknown.push_back(name);
        }
        // The full entry, value included, is kept in `entries`.
        audit.entries.push_back(std::move(entry));
    }
    return audit;
}

namespace {

std::string knobLine(const keplin::cvar::VarBase& var) {
    const Layer effective = var.layer();
    // A line reads like "fullscreen = 1 [settings] (env=0)". It shows the effective layer in
    // brackets and, in parentheses, every other layer holding a value apart from defaults.
    std::string line = fmt::format("{} = {} [{}]", var.name(), var.effective_string(), layer_name(effective));
    for (const Layer layer : {Layer::settings, Layer::env, Layer::runtime}) {
        if (var.has(layer) && layer != effective) {
            line += fmt::format(" ({}={})", layer_name(layer), var.layer_string(layer));
        }
    }
    return line;
}

}  // namespace

std::vector<std::string> cvar_report_lines(bool withVariables) {
    std::vector<std::string> lines;
    if (withVariables) {
        keplin::cvar::enumerate([&](keplin::cvar::VarBase& var) { lines.push_back(knobLine(var)); });
        // Only the knob lines are sorted. The audit summary and the UNKNOWN lines follow, in the
        // order the environment lists them.
        std::sort(lines.begin(), lines.end());
    }
    const EnvAudit audit = audit_environment();
    lines.push_back(fmt::format("env audit: {} ORVANTA_* set -> {} declared, {} title-supplied, {} unknown",
                                audit.entries.size(), audit.declared.size(), audit.titleSupplied.size(),
                                audit.unknown.size()));
    for (const std::string& name : audit.unknown) {
        lines.push_back(fmt::format("UNKNOWN {} is set and matched nothing", name));
    }
    return lines;
}

void report() {
    for (const std::string& line : cvar_report_lines(true)) {
        // Lines are told apart by their "UNKNOWN" prefix, which the UNKNOWN lines from
        // cvar_report_lines carry.
        if (line.starts_with("UNKNOWN")) {
            keplin::warn(channel::kConfig, "{}", line);
        } else {
            keplin::info(channel::kConfig, "{}", line);
        }
    }
}

void report_once() {
    static bool reported = false;
    if (reported) {
        return;
    }
    reported = true;
    report();
    std::atexit([] {
        // At exit only the audit lines are logged, without the knob lines.
        for (const std::string& line : cvar_report_lines(false)) {
            keplin::info(channel::kConfig, "at exit: {}", line);
        }
    });
}

// --- run-time layer ---

bool set_runtime(std::string_view name, std::string_view value) {
    keplin::cvar::VarBase* var = keplin::cvar::find(name);
    // ORVANTA_DEBUG and ORVANTA_LOG_FILE are refused because logging reads them from the
    // environment, so a run-time value would change nothing.
    if (var == nullptr || name == "ORVANTA_DEBUG" || name == "ORVANTA_LOG_FILE") {
        keplin::warn(channel::kConfig, "runtime: {} is not a knob this registry resolves; ignored",
                     keplin::text::printable(name));
        return false;
    }
    // When the value is rejected, the call logs the rejection and returns false.
    if (!var->apply(value, Layer::runtime)) {
        keplin::warn(channel::kConfig, "runtime: \"{}\" is not a valid value for {}; ignored",
                     keplin::text::printable(value), name);
        return false;
    }
    keplin::info(channel::kConfig, "runtime: {} = {} (this run only)", name,
                 keplin::text::printable(var->effective_string()));
    return true;
}

bool clear_runtime(std::string_view name) {
    keplin::cvar::VarBase* var = keplin::cvar::find(name);
    if (var == nullptr) {
        keplin::warn(channel::kConfig, "runtime: {} is not a knob; ignored", keplin::text::printable(name));
        return false;
    }
    // The layer is cleared whether or not it held a value, and the log shows which layer now
    // provides the effective value.
    var->clear(Layer::runtime);
    keplin::info(channel::kConfig, "runtime: {} cleared -> {} [{}]", name, var->effective_string(),
                 layer_name(var->layer()));
    return true;
}

bool names_path(std::string_view name) {
    const keplin::cvar::VarBase* var = keplin::cvar::find(name);
    return var != nullptr && var->names_path();
}

// This writes the debug channels knob directly, even though set_runtime refuses that name, so that
// the knob report shows the channels chosen during the run.
void note_runtime_debug_channels(std::string_view list) { cv_debug_channels.set(std::string(list), Layer::runtime); }

// --- settings file ---

namespace {

struct SettingsLocation {
    std::filesystem::path path;
    bool inUserDirectory = false;
};

std::optional<SettingsLocation> settingsLocation() {
    const std::string& given = cv_settings_path.value();
    // An explicit ORVANTA_SETTINGS is used as given, even for a hidden run.
    if (!given.empty()) {
        return SettingsLocation{given, false};
    }
    if (!show_window()) {
        return std::nullopt;
    }
    const auto executable = keplin::platform::executable_path();
    if (!executable) {
        return std::nullopt;
    }
    // The per-user directory is named after the executable's file name without its extension, and
    // the file inside it is settings.ini.
    const auto directory = keplin::platform::user_data_directory(executable->stem().string());
    if (!directory) {
        return std::nullopt;
    }
    return SettingsLocation{*directory / "settings.ini", true};
}

}  // namespace

std::optional<std::filesystem::path> settings_file() {
    const auto location = settingsLocation();
    return location ? std::optional(location->path) : std::nullopt;
}

void load_settings() {
    const auto location = settingsLocation();
    if (!location) {
        keplin::info(channel::kConfig,
                     "settings: none; a hidden run without ORVANTA_SETTINGS keeps its settings in memory");
        return;
    }
    keplin::info(channel::kConfig, "settings: {}", location->path.string());
    std::string error;
    if (!keplin::cvar::load_file(location->path, error)) {
        keplin::error(channel::kConfig, "settings file {} cannot be used: {}", location->path.string(), error);
        // The exit happens before anything can call save_settings, so a file that could not be
        // read is never overwritten.
        std::exit(kUnusableSettingsExit);
    }
}

bool save_settings() {
    const auto location = settingsLocation();
    if (!location) {
        keplin::info(channel::kConfig, "settings not saved: this run has no settings file");
        return false;
    }
    // The directory is created only for the per-user location; for an explicit ORVANTA_SETTINGS
    // path, the parent directory is not created here.
    if (location->inUserDirectory) {
        const std::filesystem::path directory = location->path.parent_path();
        std::string error;
        if (!keplin::platform::ensure_user_data_directory(directory, error)) {
            keplin::error(channel::kConfig, "could not make the settings directory {}: {}", directory.string(), error);
            return false;
        }
    }
    if (!keplin::cvar::save_file(location->path)) {
        keplin::error(channel::kConfig, "could not write settings file {}", location->path.string());
        return false;
    }
    return true;
}

}  // namespace psx::config
