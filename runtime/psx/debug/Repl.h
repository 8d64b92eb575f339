#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "psx/debug/DebugCommands.h"

class Core;

// The console of a main-window run on standard input: before a field it
// prompts in the log and reads lines until one grants fields to run; every
// other line goes to the command table, whose replies go to the log on
// "repl". Nothing of the game advances while it waits.
class Repl {
public:
    // The REPL's own verbs as help lists them, before the command table's.
    static const std::array<psx::debug::VerbUsage, 5> kReplVerbs;

    // Lines that are none of the REPL's own verbs go to this machine's table.
    explicit Repl(psx::debug::DebugCommands& commands) : commands_(commands) {}

    // Fills the buffer with one NUL-terminated line (its line feed kept when
    // it fits); false at the end of input.
    using LineReader = bool (*)(std::span<char> buffer);

    static bool readStdinLine(std::span<char> buffer);

    // Whether the field may run; false once the REPL has ended, for good.
    bool beforeStep(Core& core, std::uint64_t frame, LineReader readLine);
    // Prompts and reads until a line decides: the fields to run, kQuit for
    // quit, q or the end of input, kEnd for end.
    std::int64_t read(Core& core, std::uint64_t frame, LineReader readLine);

    static constexpr std::int64_t kQuit = -1;
    static constexpr std::int64_t kEnd = -2;

private:
    psx::debug::DebugCommands& commands_;
    std::int64_t remaining = 0;  // fields still granted; negative once ended
};

namespace psx::debug {

// The command table's reply function at the console: each line to the log.
void replyToLog(std::string_view line);

}  // namespace psx::debug
