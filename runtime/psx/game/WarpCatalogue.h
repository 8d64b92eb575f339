#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class Core;

namespace psx::game {

// A named place of a title's warp tree.
struct WarpPlace {
    std::string name;
    std::vector<WarpPlace> children;
    // Takes the machine there and gives the reply; empty for a place that only groups others.
    std::function<std::string(Core&)> arrive;
};

// The places a title offers to warp to.
struct WarpCatalogue {
    // The noun of the places at each depth, depth 0 first; past the end "place".
    std::vector<std::string_view> kinds;
    // The whole tree; empty while the title cannot tell its places yet.
    std::function<std::vector<WarpPlace>(Core&)> places;
    // A non-empty result means no arrival is possible now, and is the reason.
    std::function<std::string(Core&)> refusal;
};

}  // namespace psx::game
