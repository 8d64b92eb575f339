/*
 * Runs debug command lines on the game thread for the machine that holds the process endpoint.
 * service takes at most one waiting line per call, and runCommand sends it to help, to one of the
 * server's own verb rows, or to a machine's command table, appending each reply line to the
 * answer. Pause state lives in paused_ and stepCredit_. While paused, honourPause loops idleFrame,
 * which polls input, repaints, serves a command and sleeps, until step credit runs out, play
 * clears the pause or a quit arrives. In picker mode, verbs that read a machine go to the focused
 * panel's table.
 */
#include "psx/debug/DbgServer.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>
#include <thread>

#include "keplin/text.h"
#include "psx/config/config.h"
#include "psx/core/Core.h"
#include "psx/debug/DebugChannel.h"
#include "psx/game/GameRuntime.h"
#include "psx/game/TitleDebugMenu.h"
#include "psx/gpu/device/GpuDevice.h"
#include "psx/input/Pad.h"
#include "psx/platform/Watchdog.h"
#include "psx/present/display/DisplayPresenter.h"

using psx::debug::CommandArgs;
using psx::debug::ReplyFunction;

namespace {

// The pause and idle loops keep the window and host input alive without spinning.
constexpr std::chrono::milliseconds kIdleSleep{15};
constexpr std::string_view kHelp = "help";

// Title verbs come from the runtime's debug menu; machineFor keeps them on this server's own table
// even in picker mode.
bool titleVerb(const Core& core, std::string_view verb) {
    const std::vector<psx::game::DebugVerb>& verbs = core.runtime.debugMenu().verbs;
    return std::any_of(verbs.begin(), verbs.end(), [verb](const psx::game::DebugVerb& v) { return v.name == verb; });
}

}  // namespace

// The server's own verbs, one row each; "step" here freezes again after its
// fields, where the REPL's only runs them. Help is answered by the dispatch,
// as every front end answers it.
const std::array<psx::debug::VerbRow<DbgServer::ServerVerb>, 5> DbgServer::kServerRows{{
    {.name = "pause",
     .usage = "pause",
     .help = "freeze the game; the window holds the last frame",
     .handler = &DbgServer::pauseVerb},
    {.name = "step",
     .usage = "step [n]",
     .help = "advance n frames, then freeze again (default 1)",
     .handler = &DbgServer::stepVerb},
    {.name = "play", .alias = "resume", .usage = "play | resume", .help = "unfreeze", .handler = &DbgServer::playVerb},
    {.name = "frame",
     .usage = "frame",
     .help = "present counters, pause state and display origin",
     .handler = &DbgServer::frameVerb},
    // The endpoint answers the quit words itself, even while the game thread is held.
    {.name = "quit", .alias = "q", .usage = "quit | q | exit", .help = "end the run"},
}};

// The listing is built from the rows, so help shows the same five entries, the quit words
// included.
const std::array<psx::debug::VerbUsage, 5> DbgServer::kServerVerbs = psx::debug::listingOf(kServerRows);

DbgServer::DbgServer(psx::debug::DebugCommands& commands, Pad& pad, psx::present::DisplayPresenter& presenter)
    : commands_(commands), pad_(pad), presenter_(presenter) {}

// The channel clears its owner only when it is this server, so destroying a non-owning server
// leaves the current owner in place.
DbgServer::~DbgServer() { psx::debug::DebugChannel::process.release(*this); }

void DbgServer::start() {
    const int port = psx::config::debug_server_port();
    // Port 0 leaves the server off. A failed claim means another machine's server holds the
    // endpoint and has already started the listener.
    if (port == 0 || !psx::debug::DebugChannel::process.claim(*this)) {
        return;
    }
    psx::debug::DebugChannel::process.listen(port);
}

bool DbgServer::claimEndpoint() { return psx::debug::DebugChannel::process.claim(*this); }

void DbgServer::routeMachineVerbsToPanel(psx::debug::DebugCommands* focused) {
    pickerMode_ = true;
    focusedCommands_ = focused;
}

void DbgServer::addStep(std::uint32_t n) {
    paused_ = true;
    constexpr std::int64_t kMaxCredit = std::numeric_limits<std::int32_t>::max();
    // The sum is taken in 64 bits before clamping, so a credit near the int32 limit plus a large n
    // cannot wrap: 2147483000 + 1000 gives 2147483647.
    stepCredit_ = static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{stepCredit_} + n, kMaxCredit));
}

void DbgServer::honourPause(Core& core) {
    if (!paused_) {
        return;
    }
    // The game thread stalls in this loop on purpose, so the watchdog is suspended until the loop
    // ends.
    psx::platform::Watchdog::suspend();
    while (paused_ && !quitRequested_.load()) {
        // Each unit of credit lets one field through. After step 3, the next three field starts
        // each spend one and return; the fourth holds.
        if (stepCredit_ > 0) {
            --stepCredit_;
            break;
        }
        idleFrame(core);
    }
    psx::platform::Watchdog::resume();
}

void DbgServer::service(Core& core) {
    // There is nothing to take while another server owns the endpoint or no line is waiting.
    const std::optional<psx::debug::DebugChannel::TakenCommand> taken = psx::debug::DebugChannel::process.take(*this);
    if (!taken) {
        return;
    }
    std::string out;
    runCommand(core, taken->line, out);
    // The taken sequence goes back with the answer, so a reply to a submission that already timed
    // out is dropped.
    psx::debug::DebugChannel::process.answer(taken->sequence, std::move(out));
}

void DbgServer::idleFrame(Core& core) {
    pad_.pollHostInput();
    presenter_.repaint();
    service(core);
    std::this_thread::sleep_for(kIdleSleep);
}

void DbgServer::runCommand(Core& core, std::string_view line, std::string& out) {
    // The lambda captures out by reference; it is only called within this function.
    const ReplyFunction reply = [&out](std::string_view text) {
        out += text;
        out += '\n';
    };
    const CommandArgs args(line);
    // Help is matched before the rows because it has no row of its own.
    if (args.word(0) == kHelp) {
        psx::debug::DebugCommands::help(core, kServerVerbs, reply);
        return;
    }
    // Own rows are searched before any machine table, so pause, step, play and frame never reach a
    // table.
    if (const auto* row = psx::debug::findVerb(kServerRows, args.word(0))) {
        (this->*row->handler)(core, args, reply);
        return;
    }
    psx::debug::DebugCommands* machine = machineFor(core, args.word(0), reply);
    // Null means the refusal has already been replied.
    if (machine == nullptr) {
        return;
    }
    // A false return means no table verb matched; the echo uses the printable form of the line.
    if (!machine->run(args, reply, psx::debug::LineSource::http)) {
        reply(fmt::format("? {}  (try 'help')", keplin::text::printable(line)));
    }
}

void DbgServer::pauseVerb(const Core&, const CommandArgs&, const ReplyFunction& reply) {
    paused_ = true;
    // Clearing the credit makes pause take effect at once, even after an unfinished step.
    stepCredit_ = 0;
    reply(fmt::format("paused at frame {}", presenter_.frameCount()));
}

void DbgServer::stepVerb(const Core&, const CommandArgs& args, const ReplyFunction& reply) {
    // A missing, unparsable or zero count becomes 1.
    const std::uint32_t n = std::max(args.number(1).value_or(1), 1u);
    addStep(n);
    reply(fmt::format("step +{} (frame {})", n, presenter_.frameCount()));
}

void DbgServer::playVerb(const Core&, const CommandArgs&, const ReplyFunction& reply) {
    paused_ = false;
    // The credit is cleared so that a later pause freezes at once rather than running leftover
    // steps.
    stepCredit_ = 0;
    reply("resumed");
}

void DbgServer::frameVerb(const Core& core, const CommandArgs&, const ReplyFunction& reply) {
    const psx::gpu::DisplayArea display = core.gpu->displayArea();
    // The total is summed in 64 bits, so it cannot wrap.
    reply(fmt::format("frame={} interp={} total={} paused={} disp=({},{})", presenter_.frameCount(),
                      presenter_.interpCount(), std::uint64_t{presenter_.frameCount()} + presenter_.interpCount(),
                      paused_ ? 1 : 0, display.x, display.y));
}

psx::debug::DebugCommands* DbgServer::machineFor(const Core& core, std::string_view verb,
                                                 const ReplyFunction& reply) const {
    // This server's own table answers unless picker mode is on and the verb reads a machine and is
    // not a title verb.
    if (!pickerMode_ || titleVerb(core, verb) || !psx::debug::DebugCommands::reachesMachine(verb)) {
        return &commands_;
    }
    // With no booted panel the refusal is replied and null returned; runCommand then stops.
    if (focusedCommands_ == nullptr) {
        reply(fmt::format("focused panel not booted; '{}' has no machine to read yet", keplin::text::printable(verb)));
    }
    return focusedCommands_;
}
