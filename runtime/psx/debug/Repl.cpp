#include "psx/debug/Repl.h"

#include <iostream>

std::optional<std::string> Repl::readStdinLine() {
    std::string line;
    if (!std::getline(std::cin, line)) {
        return std::nullopt;
    }
    return line;
}

bool Repl::beforeStep(Core& /*core*/, std::uint64_t /*step*/, LineReader reader) { return reader().has_value(); }
