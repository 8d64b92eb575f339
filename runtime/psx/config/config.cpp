#include "psx/config/config.h"

#include "keplin/log.h"
#include "keplin/text.h"
#include "psx/config/Registration.h"
#include "psx/config/number_text.h"

namespace psx::config {

namespace {

using keplin::cvar::Layer;
using keplin::cvar::Var;

Var<bool> cv_noaudio("ORVANTA_NOAUDIO", false, kRunOnly);
Var<long> cv_debug_server("ORVANTA_DEBUG_SERVER", 0, kRunOnly);
Var<std::string> cv_store_observe("ORVANTA_STORE_OBSERVE", "", kRunOnly);
Var<std::string> cv_ramdump("ORVANTA_RAMDUMP", "", kRunOnly);
Var<std::string> cv_load_state("ORVANTA_LOAD_STATE", "", kRunOnly);
Var<std::string> cv_bug_report_dir("ORVANTA_BUG_REPORT_DIR", "", kRunOnly);
Var<std::string> cv_pad_record("ORVANTA_PAD_RECORD", "", kRunOnly);
Var<std::string> cv_pad_replay("ORVANTA_PAD_REPLAY", "", kRunOnly);
Var<std::string> cv_pad_resume("ORVANTA_PAD_RESUME", "", kRunOnly);
Var<long> cv_watchdog("ORVANTA_WATCHDOG", 3, kRunOnly);
Var<long> cv_spin_ticks("ORVANTA_SPIN_TICKS", 8000000, kRunOnly);
Var<long> cv_spin_runs("ORVANTA_SPIN_RUNS", 48, kRunOnly);
Var<long> cv_watchdog_boot("ORVANTA_WATCHDOG_BOOT", -1, kRunOnly);
Var<long> cv_native_frames("ORVANTA_NATIVE_FRAMES", 0, kRunOnly);
Var<std::string> cv_asset_dir("ORVANTA_ASSET_DIR", "", kRunOnly);
Var<bool> cv_show_window("ORVANTA_SHOW_WINDOW", false, kRunOnly);
Var<std::string> cv_settings_path("ORVANTA_SETTINGS", "", kRunOnly);
Var<std::string> cv_render_path("ORVANTA_RENDER_PATH", "record", kSaved);
Var<long> cv_mipsrec_fallback_block_limit("ORVANTA_MIPSREC_FALLBACK_BLOCK_LIMIT", 1, kRunOnly);
Var<std::string> cv_override_diff("ORVANTA_OVERRIDE_DIFF", "", kRunOnly);
Var<long> cv_override_diff_first("ORVANTA_OVERRIDE_DIFF_FIRST", 16, kRunOnly);
Var<long> cv_override_diff_every("ORVANTA_OVERRIDE_DIFF_EVERY", 64, kRunOnly);
Var<long> cv_override_diff_dead_stack("ORVANTA_OVERRIDE_DIFF_DEAD_STACK", 8192, kRunOnly);
Var<std::string> cv_override_diff_report("ORVANTA_OVERRIDE_DIFF_REPORT", "scratch/override_differential.json",
                                         kRunOnly);
Var<std::string> cv_reach_report("ORVANTA_REACH_REPORT", "", kRunOnly);
Var<std::string> cv_owners_dir("ORVANTA_OWNERS_DIR", "scratch/owners", kRunOnly);
Var<std::string> cv_card("ORVANTA_CARD", "", kRunOnly);
Var<bool> cv_bug_report_clip("ORVANTA_BUG_REPORT_CLIP", true, kSaved);
Var<bool> cv_fullscreen("fullscreen", false, {.run_only = false, .env = "ORVANTA_FULLSCREEN"});
Var<std::string> cv_picker_titles("ORVANTA_PICKER_TITLES", "", kRunOnly);
Var<bool> cv_nopace("ORVANTA_NOPACE", false, kRunOnly);
Var<bool> cv_repl("ORVANTA_REPL", false, kRunOnly);
// Logging reads these two through the environment lookups; the variables
// exist so that both names count as declared and appear in the report.
Var<std::string> cv_debug_channels("ORVANTA_DEBUG", "", kRunOnly);
Var<std::string> cv_log_file("ORVANTA_LOG_FILE", "", kRunOnly);

const Registration kRegistration{
    cv_noaudio,        cv_debug_server,
    cv_store_observe,  cv_ramdump,
    cv_load_state,     cv_bug_report_dir,
    cv_pad_record,     cv_pad_replay,
    cv_pad_resume,     cv_watchdog,
    cv_spin_ticks,     cv_spin_runs,
    cv_watchdog_boot,  cv_native_frames,
    cv_asset_dir,      cv_show_window,
    cv_settings_path,  cv_render_path,
    cv_mipsrec_fallback_block_limit,
    cv_override_diff,  cv_override_diff_first,
    cv_override_diff_every,
    cv_override_diff_dead_stack,
    cv_override_diff_report,
    cv_reach_report,   cv_owners_dir,
    cv_card,           cv_bug_report_clip,
    cv_fullscreen,     cv_picker_titles,
    cv_nopace,         cv_repl,
    cv_debug_channels, cv_log_file,
};

constexpr int kDefaultDebugServerPort = 5959;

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

std::string_view renderPathName(psx::present::RenderPath path) {
    switch (path) {
        case psx::present::RenderPath::record: return "record";
        case psx::present::RenderPath::device: return "device";
    }
    return "?";
}

}  // namespace

bool no_audio() { return cv_noaudio.value(); }

int debug_server_port() {
    const long port = cv_debug_server.value();
    if (port == 1) {
        return kDefaultDebugServerPort;
    }
    return port >= 2 && port <= 65535 ? static_cast<int>(port) : 0;
}

std::optional<std::vector<std::uint32_t>> store_observe_pcs() { return parseUnsignedList(cv_store_observe.value(), 16); }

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
    keplin::warn("cfg", "ORVANTA_RENDER_PATH='{}' matched no render path, using '{}'. Valid: record | device.", text,
                 renderPathName(fallback));
    return fallback;
}

psx::cpu::FallbackPolicy mipsrec_fallback_policy() {
    const long raw = cv_mipsrec_fallback_block_limit.value();
    return {.valid = raw >= 0, .limit = raw < 0 ? 0 : static_cast<std::uint64_t>(raw), .raw = raw};
}

std::string function_reach_report_path() { return cv_reach_report.value(); }
std::string owners_dir() { return cv_owners_dir.value(); }
std::string card_path() { return std::string(keplin::text::trim(cv_card.value())); }
bool bug_report_clip() { return cv_bug_report_clip.value(); }
bool fullscreen() { return cv_fullscreen.value(); }
std::string picker_titles() { return cv_picker_titles.value(); }

void applyPackagedDefaults(const std::filesystem::path& directory) {
    cv_show_window.set(true, Layer::defaults);
    cv_fullscreen.set(true, Layer::defaults);
    cv_asset_dir.set(directory.string(), Layer::defaults);
}

std::string_view layer_name(Layer layer) {
    switch (layer) {
        case Layer::defaults: return "default";
        case Layer::settings: return "settings";
        case Layer::env: return "env";
        case Layer::runtime: return "runtime";
    }
    return "?";
}

}  // namespace psx::config
