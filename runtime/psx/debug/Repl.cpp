#include "psx/debug/Repl.h"

#include <cstdio>
#include <optional>

#include "keplin/log.h"
#include "psx/core/Core.h"
#include "psx/debug/CommandArgs.h"
#include "psx/platform/Watchdog.h"

namespace {

constexpr std::string_view kChannel = "repl";
// A longer line arrives in pieces of one less than this.
constexpr std::size_t kLineBytes = 256;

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
        const std::optional<std::uint32_t> n = args.number(1);
        if (verb.empty()) {
            continue;
        }
        if (verb == "q" || verb == "quit") {
            return kQuit;
        }
        if (verb == "end") {
            return kEnd;
        }
        if (verb == "run" && n) {
            return *n;
        }
        if (verb == "step") {
            return n && *n != 0 ? *n : 1;
        }
        if (verb == "help") {
            psx::debug::DebugCommands::help(core, kReplVerbs, psx::debug::replyToLog);
            continue;
        }
        if (!commands_.run(args, psx::debug::replyToLog)) {
            keplin::info(kChannel, "? {}", verb);
        }
    }
}
