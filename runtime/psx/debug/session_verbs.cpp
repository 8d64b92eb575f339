/*
 * Verbs that save or load a state file, request the return to the title selector, and dump the
 * overlay menu. Each checks its words and replies with usage or a refusal before it acts.
 */
#include "psx/debug/session_verbs.h"

#include <fmt/format.h>

#include "psx/game/SessionRun.h"
#include "psx/state/state_files.h"
#include "ui/RmlOverlay.h"

namespace psx::debug {

void state(const DebugCommands::Call& call) {
    constexpr std::string_view kUsage = "usage: state save <path> | state load <path>";
    const std::string_view action = call.args.word(1);
    // Both the action and the path word are checked before the path is resolved, so a missing path
    // gets the usage text.
    if ((action != "save" && action != "load") || call.args.word(2).empty()) {
        call.reply(kUsage);
        return;
    }
    const bool save = action == "save";
    const std::optional<VerbPath> path =
        requiredPath(call, 2, kUsage, save ? VerbPath::Use::writeFile : VerbPath::Use::readFile);
    if (!path) {
        return;
    }
    std::string error;
    // loadFromFile returns an optional, and only its presence counts as done.
    const bool done = save ? psx::state::saveToFile(call.core, path->path(), error)
                           : psx::state::loadFromFile(call.core, path->path(), error).has_value();
    if (done) {
        call.reply(fmt::format("state {} {}", save ? "saved" : "loaded", path->shown()));
    } else {
        call.reply(fmt::format("state {} REFUSED: {}", action, path->described(error)));
    }
}

void session(const DebugCommands::Call& call) {
    if (call.args.word(1) != "return") {
        call.reply("usage: session return");
        return;
    }
    psx::game::SessionRun& run = reachOf(call).sessionRun;
    if (!run.returnAvailable()) {
        call.reply("session return REFUSED: this product has no title selector");
        return;
    }
    // This only requests the return; the reply does not mean it has happened.
    run.requestReturn();
    call.reply("session return requested");
}

void menu(const DebugCommands::Call& call) {
    const RmlOverlay& overlay = reachOf(call).overlay;
    if (!overlay.initialised()) {
        call.reply("menu: overlay NOT initialised");
        return;
    }
    if (!overlay.hasMenu()) {
        call.reply("menu: overlay is up but has NO DOCUMENT (check ORVANTA_ASSET_DIR)");
        return;
    }
    // The menu goes to the log; the reply only reports whether the overlay is visible.
    overlay.dumpMenu();
    call.reply(fmt::format("menu dumped to the log ({})", overlay.visible() ? "shown" : "hidden"));
}

}  // namespace psx::debug
