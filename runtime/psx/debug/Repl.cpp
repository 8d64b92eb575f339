#include "psx/debug/Repl.h"

#include <cstdio>
#include <optional>

#include "keplin/log.h"
#include "keplin/text.h"
#include "psx/core/Core.h"
#include "psx/debug/CommandArgs.h"
#include "psx/debug/VerbRow.h"
#include "psx/platform/Watchdog.h"

namespace {

constexpr std::string_view kChannel = "repl";
// A longer line arrives in pieces of one less than this.
constexpr std::size_t kLineBytes = 256;

constexpr std::string_view kHelp = "help";

// What a line of one of the REPL's own verbs grants: the fields to run,
// kQuit or kEnd; none when the line is not that verb after all and goes to
// the command table.
using ReplVerb = std::optional<std::int64_t> (*)(const psx::debug::CommandArgs& args);

// The REPL's own verbs, one row each; "step" here runs fields, where the
// debug server's freezes again after them. Help is answered by the read
// loop, as every front end answers it.
const std::array<psx::debug::VerbRow<ReplVerb>, 5> kReplRows{{
    {.name = "run",
     .usage = "run <n>",
     .help = "run n frames, then prompt again",
     .handler = [](const psx::debug::CommandArgs& args) -> std::optional<std::int64_t> {
         // A run without a number is no grant: the command table answers it.
         const std::optional<std::uint32_t> n = args.number(1);
         return n ? std::optional<std::int64_t>(*n) : std::nullopt;
     }},
    {.name = "step",
     .usage = "step [n]",
     .help = "run n frames (default 1)",
     .handler = [](const psx::debug::CommandArgs& args) -> std::optional<std::int64_t> {
         const std::uint32_t n = args.number(1).value_or(0);
         return n != 0 ? n : 1;
     }},
    {.name = "quit",
     .alias = "q",
     .usage = "quit | q",
     .help = "detach the REPL and let the game run",
     .handler = [](const psx::debug::CommandArgs&) -> std::optional<std::int64_t> { return Repl::kQuit; }},
    {.name = "end",
     .usage = "end",
     .help = "end the run cleanly so run-end reports print",
     .handler = [](const psx::debug::CommandArgs&) -> std::optional<std::int64_t> { return Repl::kEnd; }},
    {.name = kHelp, .usage = "help", .help = "this list"},
}};

// A person at the keyboard is no hang: the watchdog rests while a read waits.
class WatchdogInputWait {
public:
    WatchdogInputWait() { psx::platform::Watchdog::suspend(); }
    ~WatchdogInputWait() { psx::platform::Watchdog::resume(); }
    WatchdogInputWait(const WatchdogInputWait&) = delete;
    WatchdogInputWait& operator=(const WatchdogInputWait&) = delete;
};

}  // namespace

namespace psx::debug {

void replyToLog(std::string_view line) { keplin::info(kChannel, "{}", line); }

}  // namespace psx::debug

const std::array<psx::debug::VerbUsage, 5> Repl::kReplVerbs = psx::debug::listingOf(kReplRows);

bool Repl::readStdinLine(std::span<char> buffer) {
    return std::fgets(buffer.data(), static_cast<int>(buffer.size()), stdin) != nullptr;
}

bool Repl::beforeStep(Core& core, std::uint64_t frame, LineReader readLine) {
    if (remaining < 0) {
        return false;
    }
    while (remaining == 0) {
        remaining = read(core, frame, readLine);
        if (remaining < 0) {
            return false;
        }
    }
    --remaining;
    return true;
}

std::int64_t Repl::read(Core& core, std::uint64_t frame, LineReader readLine) {
    keplin::info(kChannel, "frame={} ready", frame);
    std::array<char, kLineBytes> buffer{};
    for (;;) {
        bool got = false;
        {
            const WatchdogInputWait wait;
            got = readLine(buffer);
        }
        if (!got) {
            return kQuit;
        }
        const psx::debug::CommandArgs args(buffer.data());
        const std::string_view verb = args.word(0);
        if (verb.empty()) {
            continue;
        }
        if (verb == kHelp) {
            psx::debug::DebugCommands::help(core, kReplVerbs, psx::debug::replyToLog);
            continue;
        }
        if (const auto* row = psx::debug::findVerb(kReplRows, verb)) {
            if (const std::optional<std::int64_t> grant = row->handler(args)) {
                return *grant;
            }
        }
        if (!commands_.run(args, psx::debug::replyToLog)) {
            keplin::info(kChannel, "? {}", keplin::text::printable(verb));
        }
    }
}
