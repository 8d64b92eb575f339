/*
 * Implements the verbs that change run-time knobs: the log channels, environment-style settings,
 * the owner journal, the render path, a latched GPU fault and the internal resolution. Each reads
 * its words from the call and replies with the resulting state. Some verbs act differently when
 * the line came from the HTTP endpoint rather than the console. The endpoint may not set knobs
 * that name paths, and its copy of the journal is written where defaultPath places it rather than
 * where the journal is kept.
 */
#include "psx/debug/knob_verbs.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "keplin/log.h"
#include "keplin/text.h"
#include "psx/config/config.h"
#include "psx/core/Core.h"
#include "psx/frame/FramePresenter.h"
#include "psx/game/Mods.h"
#include "psx/present/owners/OwnerJournal.h"
#include "psx/render/RenderDevice.h"

namespace psx::debug {
namespace {

using psx::present::RenderPath;

constexpr std::uint32_t kDefaultOwnerLines = 20;

// Ranges of unequal length compare unequal. Each pair of characters is folded with tolower through
// unsigned char, so bytes above 127 are well defined.
bool sameIgnoringCase(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// The console writes the journal where it is kept; the endpoint writes its
// copy in its own directory, as it writes everything.
void writeJournal(const DebugCommands::Call& call, const psx::present::OwnerJournal& journal) {
    // Any source other than the HTTP endpoint flushes the journal to its own path.
    if (call.source != LineSource::http) {
        journal.flush(call.core);
        return;
    }
    const std::string kept = journal.path();
    // With no kept path or no rows there is nothing to write, and no reply is made.
    if (kept.empty() || journal.rows().empty()) {
        return;
    }
    const std::optional<VerbPath> path = defaultPath(call, kept);
    if (std::string error; path && !journal.writeJsonl(call.core, path->path(), error)) {
        call.reply(fmt::format("owners: cannot write {}: {}", path->shown(), path->described(error)));
    }
}

}  // namespace

void debugChannels(const DebugCommands::Call& call) {
    // Takes everything after the verb; an empty rest clears the channels.
    const std::string_view channels = call.args.rest(1);
    keplin::enable_channels(channels);
    psx::config::note_runtime_debug_channels(channels);
    // Whoever sets the channels arms the present dump among them.
    psx::frame::FramePresenter::dumpArmedBy(call.source == LineSource::http
                                                ? psx::frame::FramePresenter::DumpOwner::debugServer
                                                : psx::frame::FramePresenter::DumpOwner::player);
    call.reply(fmt::format("debug channels = {}", channels.empty() ? "(none)" : keplin::text::printable(channels)));
}

void cvars(const DebugCommands::Call& call) {
    for (const std::string& line : psx::config::cvar_report_lines(true)) {
        call.reply(line);
    }
}

void cvar(const DebugCommands::Call& call) {
    const std::string_view name = call.args.word(1);
    // The value is the rest of the line, so it may contain spaces. An empty value means clear.
    const std::string_view value = call.args.rest(2);
    const std::string shownName = keplin::text::printable(name);
    if (name.empty()) {
        call.reply("cvar <ORVANTA_NAME> <value> sets it for this run; `cvar <name>` clears it");
        return;
    }
    // Any local program can reach the endpoint; a knob that names a path
    // would let it choose where this process reads or writes.
    if (call.source == LineSource::http && psx::config::names_path(name)) {
        call.reply(
            fmt::format("cvar {} REFUSED: it names a file or a directory, which the debug server may not "
                        "choose; set it in the environment or at the console",
                        shownName));
        return;
    }
    // The path check comes first, so the endpoint can neither set nor clear such a knob.
    if (value.empty()) {
        call.reply(
            fmt::format("cvar {} cleared -> {}", shownName, psx::config::clear_runtime(name) ? "ok" : "REJECTED"));
        return;
    }
    const std::string shownValue = keplin::text::printable(value);
    call.reply(fmt::format("cvar {} = {} -> {}", shownName, shownValue,
                           psx::config::set_runtime(name, value) ? "ok" : "REJECTED"));
    // This note is sent even when the set was rejected.
    if (sameIgnoringCase(name, "ORVANTA_RENDER_PATH")) {
        call.reply(fmt::format("NOTE: read at boot; `renderpath {}` switches the running renderer", shownValue));
    }
}

void owners(const DebugCommands::Call& call) {
    psx::present::OwnerJournal& journal = reachOf(call).ownerJournal;
    const bool write = call.args.word(1) == "write";
    if (write) {
        writeJournal(call, journal);
    }
    // "owners write" writes the journal and then lists the default 20 rows. "owners 50" lists 50,
    // and a word that is not a number lists 20.
    const std::uint32_t lines = write ? kDefaultOwnerLines : call.args.number(1).value_or(kDefaultOwnerLines);
    replyLines(journal.describe(lines), call.reply);
}

void renderPath(const DebugCommands::Call& call) {
    RenderPath& path = call.core.renderSubstrate.renderPath;
    const std::string_view word = call.args.word(1);
    if (sameIgnoringCase(word, "record")) {
        path = RenderPath::record;
    } else if (sameIgnoringCase(word, "device")) {
        path = RenderPath::device;
    } else if (!word.empty()) {
        call.reply(
            fmt::format("renderpath: '{}' is not a path; valid: record | device", keplin::text::printable(word)));
    }
    call.reply(fmt::format("render path = {}", psx::present::renderPathName(path)));
}

void latchGpuFault(const DebugCommands::Call& call) {
    reachOf(call).device.latchFault(psx::render::FaultCause::gpuFault, "control channel",
                                    "latched through the control channel");
    call.reply("the presentation device is latched off; the session ends at its next step");
}

void setInternalResolution(const DebugCommands::Call& call) {
    // The renderer sizes its targets from this at the next picture, so a
    // value it has no scale for must never reach it.
    const std::optional<std::uint32_t> ires = call.args.number(1);
    if (!ires || *ires > std::uint32_t{Mods::kMaxIres}) {
        call.reply("setires <0..4> (0 = auto)");
        return;
    }
    Mods& mods = reachOf(call).mods;
    mods.ires = static_cast<std::int32_t>(*ires);
    call.reply(fmt::format("mods.ires = {}", mods.ires));
}

}  // namespace psx::debug
