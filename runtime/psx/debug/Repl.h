#pragma once

#include <cstdint>
#include <optional>
#include <string>

class Core;

// The console of a main-window run on standard input. The debug-tools work
// gives its lines their commands; until then every line the reader hands
// over grants one more field, and the end of input ends the run.
class Repl {
public:
    // The next line without its newline; none at the end of input.
    using LineReader = std::optional<std::string> (*)();

    static std::optional<std::string> readStdinLine();

    // Whether the field numbered `step` may be turned.
    bool beforeStep(Core& core, std::uint64_t step, LineReader reader);
};
