#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cpu/FallbackPolicy.h"
#include "keplin/cvar.h"
#include "psx/present/RenderPath.h"

namespace psx::cpu {
struct OverrideDifferentialConfig;
}

// The runtime's knobs: each is a runtime variable named by its ORVANTA_*
// environment variable, read through an accessor that returns the
// effective value (the highest layer holding one) at the moment of the call.
namespace psx::config {

bool no_audio();
// ORVANTA_NOPACE: pictures go out as soon as they are built.
bool no_pacing();
// 1 gives 5959, 2 to 65535 are taken as they are, anything else is 0 (no server).
int debug_server_port();
// Hexadecimal guest PCs; empty optional when any entry does not parse.
std::optional<std::vector<std::uint32_t>> store_observe_pcs();
std::string ramdump_path();
std::string load_state_path();
std::string bug_report_dir();
std::string pad_record_path();
std::string pad_replay_path();
std::string pad_resume_path();
std::int64_t watchdog_seconds();
std::int64_t spin_ticks();
std::int64_t spin_runs();
std::int64_t watchdog_boot_seconds();
std::int64_t native_frames();
std::string asset_dir();
bool show_window();
// Warns on "cfg" and gives the fallback unless the text names a path.
psx::present::RenderPath render_path(psx::present::RenderPath fallback);
psx::cpu::FallbackPolicy mipsrec_fallback_policy();
psx::cpu::OverrideDifferentialConfig override_differential_config();
std::string function_reach_report_path();
std::string owners_dir();
std::string card_path();
bool bug_report_clip();
bool fullscreen();
// A choice made in the running program: beats ORVANTA_FULLSCREEN for the
// rest of the run and is saved; false when the settings file was not written.
bool setFullscreen(bool on);
std::string picker_titles();
// A packaged run shows its window full screen with the package's assets,
// unless a higher layer says otherwise.
void applyPackagedDefaults(const std::filesystem::path& directory);

// "default", "settings", "env", "runtime", or "?".
std::string_view layer_name(keplin::cvar::Layer layer);

// --- launch configuration, .env, environment audit, settings file ---

struct Package {
    std::filesystem::path root;           // APPDIR
    std::filesystem::path dataDirectory;  // root/usr/share/orvanta
};

// Read once by the host before anything runs.
struct Config {
    bool nopace = false;
    bool repl = false;
    std::optional<Package> package;

    static Config fromEnvironment();
    std::string describe() const;
};

// A title-supplied setting: the first of the names set non-empty in the
// environment, else the first with a non-empty line in ./.env, else "".
std::string launch_setting(std::initializer_list<const char*> names);
// Makes the audit count the name as title-supplied before anything asks for
// it (a provisioned title asks for its disc only when it boots).
void declare_launch_setting(std::string_view name);

// Every ORVANTA_* entry of the environment, and its name sorted into
// exactly one of declared, title-supplied and unknown.
struct EnvAudit {
    std::vector<std::string> entries;
    std::vector<std::string> declared;
    std::vector<std::string> titleSupplied;
    std::vector<std::string> unknown;
};

EnvAudit audit_environment();
std::vector<std::string> cvar_report_lines(bool withVariables);
void report();
// The first call logs the report and arranges for the audit to be logged
// again at exit; later calls do nothing.
void report_once();

// The debug console's run-time layer; never saved.
bool set_runtime(std::string_view name, std::string_view value);
bool clear_runtime(std::string_view name);
// Whether the knob's value names a file or a directory (false for no knob).
bool names_path(std::string_view name);
void note_runtime_debug_channels(std::string_view list);

// Loads the settings file this run uses, if any. A path that names no
// readable settings file (a FIFO, a device, a directory, a huge file) ends
// the process with exit code 2 and a line naming the cause, leaving the
// file as it is.
void load_settings();
bool save_settings();
// The settings file this run reads and writes; none for a hidden run without ORVANTA_SETTINGS.
std::optional<std::filesystem::path> settings_file();

}  // namespace psx::config
