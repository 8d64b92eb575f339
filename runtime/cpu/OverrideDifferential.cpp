#include "cpu/OverrideDifferential.h"

#include <fmt/format.h>

#include <limits>

#include "psx/config/number_text.h"

namespace psx::cpu {
namespace {

bool fitsUnsigned32(std::int64_t value) { return value >= 0 && value <= std::numeric_limits<std::uint32_t>::max(); }

}  // namespace

OverrideDifferentialConfig overrideDifferentialConfigFrom(std::string_view selectors, std::int64_t first,
                                                          std::int64_t every, std::int64_t deadStack,
                                                          std::string_view reportPath) {
    OverrideDifferentialConfig config;
    for (std::string_view piece : psx::config::splitList(selectors, ", \t")) {
        DifferentialSelector selector{std::string(piece), 0, false};
        if (piece.size() > 1 && piece[0] == '0' && (piece[1] == 'x' || piece[1] == 'X')) {
            if (const std::optional<std::uint32_t> address = psx::config::parseUnsigned(piece, 16)) {
                selector.address = *address;
                selector.hasAddress = true;
            } else {
                config.refusal = fmt::format("selector '{}' starts with 0x but is not a 32-bit hex address", piece);
            }
        }
        config.selectors.push_back(std::move(selector));
    }
    if (!fitsUnsigned32(first) || !fitsUnsigned32(every) || !fitsUnsigned32(deadStack)) {
        config.refusal =
            fmt::format("sampling counts must be non-negative 32-bit values; got first={} every={} dead-stack={}",
                        first, every, deadStack);
    } else {
        config.firstCalls = static_cast<std::uint32_t>(first);
        config.everyKth = static_cast<std::uint32_t>(every);
        config.deadStackBytes = static_cast<std::uint32_t>(deadStack);
        if (first == 0 && every == 0 && !config.refusal)
            config.refusal =
                "first=0 and every=0 samples nothing, so every requested override would report zero "
                "samples";
    }
    if (reportPath.empty())
        config.refusal = "the report path is empty";
    else
        config.reportPath = std::string(reportPath);
    return config;
}

}  // namespace psx::cpu
