/*
 * Routes one debug command line to its handler and answers it through a reply callback. `run`
 * takes the first word as the verb, looks it up in the fixed `kVerbs` table and calls the matching
 * handler with a `Call` that bundles the machine, the arguments, the reply and the source. A word
 * with no table row goes to the title's debug menu, whose text is split into reply lines. The path
 * helpers let handlers share one rule: a console line's path is used as typed, while a path from
 * the HTTP endpoint is checked by `VerbPath` against the player's files. A refused path is
 * answered in a reply and comes back empty.
 */
#include "psx/debug/DebugCommands.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "psx/cd/Disc.h"
#include "psx/config/config.h"
#include "psx/core/Core.h"
#include "psx/debug/audio_verbs.h"
#include "psx/debug/input_verbs.h"
#include "psx/debug/knob_verbs.h"
#include "psx/debug/memory_verbs.h"
#include "psx/debug/picture_verbs.h"
#include "psx/debug/scene_log.h"
#include "psx/debug/session_verbs.h"
#include "psx/debug/watch_verbs.h"
#include "psx/game/GameRuntime.h"
#include "psx/game/TitleDebugMenu.h"
#include "psx/platform/Memcard.h"

namespace psx::debug {
namespace {

using Verb = DebugCommands::Verb;

// Names for the last field of each Verb row, so the table reads as host-only or machine rather
// than a bare true or false.
constexpr bool kHostOnly = true;
constexpr bool kMachine = false;

// `{:<40}` pads the usage with spaces to 40 columns but never cuts it. A longer usage only pushes
// its help text further right. For example, "regs" becomes two spaces, "regs", 36 more spaces, one
// space, then the help.
void helpLine(std::string_view usage, std::string_view help, const ReplyFunction& reply) {
    reply(fmt::format("  {:<40} {}", usage, help));
}

// The player's files in this machine's reach, none of which the endpoint
// may read or write.
std::vector<PlayerFile> playerFiles(const DebugCommands::Call& call) {
    // The disc image in use and the configured one are listed separately, so a refusal covers
    // either of them. The settings file appears as an empty path when the configuration has none.
    const ConsoleReach& reach = reachOf(call);
    return {{"memory card", reach.memcard.imagePath()},
            {"disc image", reach.disc.image()},
            {"disc image", reach.disc.configuredImage()},
            {"executable", reach.executable},
            {"settings file", psx::config::settings_file().value_or(std::filesystem::path())},
            {"launch settings", ".env"}};
}

// A console line is returned exactly as typed, with no checks. An HTTP line goes through
// `VerbPath::sent`, which judges the word by its intended use and by the player's files. On
// refusal, `sent` fills in the reason, which is sent as a reply, and the empty result tells the
// caller to stop without replying again.
std::optional<VerbPath> checkedPath(const DebugCommands::Call& call, std::string_view word, VerbPath::Use use) {
    if (call.source != LineSource::http) {
        return VerbPath::typed(word);
    }
    std::string refusal;
    std::optional<VerbPath> path = VerbPath::sent(word, use, playerFiles(call), refusal);
    if (!path) {
        call.reply(refusal);
    }
    return path;
}

}  // namespace

// Table order is help's order, and the first row of a name wins.
const std::array<Verb, DebugCommands::kVerbCount> DebugCommands::kVerbs{{
    Verb{"r", "r <hex> [n]", "read n bytes of guest RAM (default 16, at most 256)", readBytes, kMachine},
    Verb{"rw", "rw <hex> [n]", "read n words of guest RAM (default 8)", readWords, kMachine},
    Verb{"w8", "w8 <addr> <val>", "write a guest byte", writeMemory<1u>, kMachine},
    Verb{"w16", "w16 <addr> <val>", "write a guest halfword", writeMemory<2u>, kMachine},
    Verb{"w32", "w32 <addr> <val>", "write a guest word", writeMemory<4u>, kMachine},
    Verb{"call", "call <addr> [a0..a3]", "call a guest function now; reports v0/v1", callGuest, kMachine},
    Verb{"regs", "regs", "the guest registers", registers, kMachine},
    Verb{"watch", "watch <lo> <hi>", "log every guest store into [lo, hi)", watch, kMachine},
    Verb{"unwatch", "unwatch", "stop the store watch", unwatch, kMachine},
    Verb{"hits", "hits", "store-watch hits so far", watchHits, kMachine},
    Verb{"press", "press <button> [p2]",
         "hold a pad button (up/down/left/right/x/o/t/sq/start/select/l1..r3) on the virtual gamepad (p2: port 2)",
         press, kHostOnly},
    Verb{"release", "release <button> [p2]", "let go of a pad button on the virtual gamepad (p2: port 2)", release,
         kHostOnly},
    Verb{"hold", "hold <hex> [p2]", "the virtual gamepad's buttons as an active-low pad mask (p2: port 2)", hold,
         kHostOnly},
    Verb{"tap", "tap <button> [frames] [p2]",
         "a pad button on the virtual gamepad for n pad frames (default 4; p2: port 2)", tap, kHostOnly},
    Verb{"padrec", "padrec [save <path> [frames]]", "frames captured / cut the live session into a replay",
         padRecording, kHostOnly},
    Verb{"debug", "debug <channels>", "enable these log channels (replaces the set)", debugChannels, kHostOnly},
    Verb{"cvars", "cvars", "every knob with its value and layer, then the environment audit", cvars, kHostOnly},
    Verb{"cvar", "cvar <name> [value]", "set a knob for this run; bare clears it", cvar, kHostOnly},
    Verb{"guest", "guest", "the executor's counters now", guestLedger, kMachine},
    Verb{"owners", "owners [n|write]", "the owner journal: draws with no owner, held intervals", owners, kMachine},
    Verb{"renderpath", "renderpath [record|device]", "switch the live render path; bare prints it", renderPath,
         kHostOnly},
    Verb{"gpufault", "gpufault",
         "latch the presentation device off as a failed submit does; the player's notice and exit follow",
         latchGpuFault, kHostOnly},
    Verb{"setires", "setires <0..4>", "live internal resolution (0 = auto)", setInternalResolution, kHostOnly},
    Verb{"shot", "shot [path]", "the displayed picture: the record image, or the device's VRAM", shot, kMachine},
    Verb{"vkshot", "vkshot [path]", "the device's capture of the displayed picture", deviceShot, kHostOnly},
    Verb{"pshot", "pshot [path]", "the present image the player sees", presentShot, kHostOnly},
    Verb{"preseq", "preseq <N> [dir]", "dump the next N presented frames, interpolated ones included", presentSequence,
         kMachine},
    Verb{"vram", "vram <path> [x y w h]", "a VRAM region (default all of it)", vramRegion, kMachine},
    Verb{"vramraw", "vramraw <path>", "raw 16-bit VRAM", vramRaw, kMachine},
    Verb{"vkpix", "vkpix <x> <y> [n]", "raw VRAM words at x,y", vramPixels, kMachine},
    Verb{"dumpram", "dumpram [path]", "main RAM to path and the scratchpad to path.spad", dumpRam, kMachine},
    Verb{"wav", "wav <path>", "record SPU output to a WAV", spuWav, kMachine},
    Verb{"spu", "spu <path>", "Kit's SPU state section to path; the reply has the last field's mix", spuState,
         kMachine},
    Verb{"xadump", "xadump <channel> <lba> <path> [seconds]",
         "play an XA channel of file 1 off the disc to a 44.1 kHz WAV", xaDump, kMachine},
    Verb{"scene", "scene", "the classified display list of the last ordering table", scene, kMachine},
    Verb{"disp", "disp", "the scanned-out VRAM rect and the draw area origin", display, kMachine},
    Verb{"otattr", "otattr [addr|packets|trace A|watch A L|who A [L]]", "who submitted this frame's packets",
         otAttribution, kMachine},
    Verb{"otwhere", "otwhere <packet> <ot-base> [entries]", "a packet's bucket in the last ordering table", otWhere,
         kMachine},
    Verb{"state", "state save|load <path>", "the whole machine, refused on any mismatch", state, kMachine},
    Verb{"session", "session return", "end this session and show the title selector", session, kHostOnly},
    Verb{"menu", "menu", "every overlay row with its live value, to the log", menu, kHostOnly},
    Verb{"key", "key <name|scancode> [down|up|tap] [frames]",
         "a keyboard key as SDL events (tap holds 6 input turns); a name with a space by number (224 Left Ctrl); hold "
         "a modifier down for a chord",
         key, kHostOnly},
    Verb{"text", "text <utf8>", "typed text as an SDL text-input event", text, kHostOnly},
    Verb{"mouse", "mouse move <x> <y> | <button> [down|up|tap] [frames] | wheel <dy> [dx]",
         "the mouse as SDL events, in window coordinates", mouse, kHostOnly},
    Verb{"gamepad",
         "gamepad <button> [down|up|tap] [frames] | axis <name> <value> | make <xbox|playstation|nintendo|generic>",
         "an SDL virtual gamepad, attached on first use, of a make SDL types by its USB ids", gamepad, kHostOnly},
    Verb{"touch", "touch <finger> <down|move|up|tap> <x> <y> [frames]",
         "a finger as SDL touch events, in window coordinates", touch, kHostOnly},
}};

// The search is linear and in table order, so a later row that reuses a name is never reached. A
// table verb returns true whatever its handler did. The `Call` holds references to `args` and
// `reply`, so it is valid only while the handler runs.
bool DebugCommands::run(const CommandArgs& args, const ReplyFunction& reply, LineSource source) {
    Core& core = reach_.core;
    const std::string_view verb = args.word(0);
    const auto row = std::find_if(kVerbs.begin(), kVerbs.end(), [verb](const Verb& v) { return v.name == verb; });
    if (row != kVerbs.end()) {
        row->handler(Call{core, args, reply, *this, source});
        return true;
    }
    // The menu's text is forwarded even when `ran` is false, so its own error message still
    // reaches the caller.
    std::string text;
    const bool ran = core.runtime.debugMenu().run(core, args, text);
    replyLines(text, reply);
    return ran;
}

// Lines are sent in this order: the caller's extra verbs, the table, then the title's verbs. All
// of them are aligned through `helpLine`.
void DebugCommands::help(const Core& core, std::span<const VerbUsage> extra, const ReplyFunction& reply) {
    for (const VerbUsage& verb : extra) {
        helpLine(verb.usage, verb.help, reply);
    }
    for (const Verb& verb : kVerbs) {
        helpLine(verb.usage, verb.help, reply);
    }
    for (const psx::game::DebugVerb& verb : core.runtime.debugMenu().verbs) {
        helpLine(psx::game::TitleDebugMenu::usage(verb), verb.help, reply);
    }
}

// Any word that matches no host-only row counts as reaching the machine. That includes title verbs
// and misspelled words.
bool DebugCommands::reachesMachine(std::string_view verb) {
    return std::none_of(kVerbs.begin(), kVerbs.end(), [verb](const Verb& v) { return v.hostOnly && v.name == verb; });
}

// For "a\nb\n" this replies "a", then "b", and then stops because the text is empty. "a\n\nb"
// replies "a", "", "b". Empty text sends nothing. With no line feed left, `substr(0, npos)` takes
// the rest.
void replyLines(std::string_view text, const ReplyFunction& reply) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        reply(text.substr(0, end));
        if (end == std::string_view::npos) {
            return;
        }
        text.remove_prefix(end + 1);
    }
}

// Word i is used when the line has more than i words; otherwise the fallback is used. Both paths
// end in the same source-dependent check.
std::optional<VerbPath> pathOr(const DebugCommands::Call& call, std::size_t i, std::string_view fallback,
                               VerbPath::Use use) {
    if (call.args.words.size() > i) {
        return checkedPath(call, call.args.word(i), use);
    }
    return defaultPath(call, fallback, use);
}

// For an HTTP line, the fallback is first turned into the endpoint's default by
// `VerbPath::endpointDefault`. The result is still checked like any other sent path.
std::optional<VerbPath> defaultPath(const DebugCommands::Call& call, std::string_view fallback, VerbPath::Use use) {
    return checkedPath(
        call, call.source == LineSource::http ? VerbPath::endpointDefault(fallback) : std::string(fallback), use);
}

// A missing word replies with `usage` and returns empty before any path check runs, so no refusal
// text is sent in that case.
std::optional<VerbPath> requiredPath(const DebugCommands::Call& call, std::size_t i, std::string_view usage,
                                     VerbPath::Use use) {
    if (call.args.word(i).empty()) {
        call.reply(usage);
        return std::nullopt;
    }
    return checkedPath(call, call.args.word(i), use);
}

// Console lines are always allowed. For an HTTP line, the path word plus the suffix is checked as
// a file to write, for example "ram.bin" + ".spad" gives "ram.bin.spad". `checkedPath` has already
// replied any refusal.
bool besidePathAllowed(const DebugCommands::Call& call, const VerbPath& path, std::string_view suffix) {
    return call.source != LineSource::http ||
           checkedPath(call, path.word() + std::string(suffix), VerbPath::Use::writeFile).has_value();
}

}  // namespace psx::debug
