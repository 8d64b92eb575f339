#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "psx/game/DebugVerb.h"
#include "psx/game/WarpCatalogue.h"

class Core;

namespace psx::debug {
struct CommandArgs;
}

namespace psx::game {

// A guest code image and the host file that holds it, for the decomp tools.
struct DecompImage {
    std::string name;
    std::string file;
};

// A title's developer tooling, declared: verbs with typed parameters, live
// readouts, sections for the overlay's debug tab, about lines, an optional
// warp tree and the functions that name the title's current screen. Built
// once with the runtime and unchanged afterwards, except for the warp cache.
// Every string view handed in must outlive the menu; titles pass literals.
class TitleDebugMenu {
public:
    struct Section {
        std::string_view title;
        std::vector<std::size_t> verbs;
        std::vector<std::size_t> readouts;
    };

    virtual ~TitleDebugMenu() = default;

    // Building. A verb of more than kMaxDebugParams parameters is a broken contract.
    void section(std::string_view title);
    // The last section; "Debug" is made when there is none.
    Section& current();
    void verb(DebugVerb verb);
    // Appends the verb without listing it in any section.
    std::size_t add(DebugVerb verb);
    void readout(std::string_view name, std::function<std::string(Core&)> text);
    void screen(std::function<std::size_t(Core&)> id, std::function<std::string(Core&, std::size_t)> name);
    void aboutLine(std::string_view text);
    // The section "Sound Test" over the runtime's audio object.
    void soundTest();
    // The unlisted verb "warp" over the catalogue.
    void warp(WarpCatalogue catalogue);

    // False when word 0 names no verb (the reply untouched); otherwise the
    // verb's reply, or the usage line or a refusal for a bad command.
    bool run(Core& core, const psx::debug::CommandArgs& args, std::string& reply) const;
    static std::string usage(const DebugVerb& verb);
    // The place tree, loaded on first need; empty while the title cannot tell it.
    std::span<const WarpPlace> warpPlaces(Core& core) const;
    std::string warpTo(Core& core, std::string_view path) const;
    // The running executable under the identity's slug; titles resolve their own images.
    virtual std::optional<DecompImage> decompImage(Core& core, std::string_view image, bool running) const;

    std::vector<DebugVerb> verbs;
    std::vector<DebugReadout> readouts;
    std::vector<Section> sections;
    std::vector<std::string_view> aboutLines;
    WarpCatalogue warpCatalogue;
    mutable std::vector<WarpPlace> warpCache;
    std::function<std::size_t(Core&)> screenId;  // callers use 0 when it is empty
    std::function<std::string(Core&, std::size_t)> screenName;
};

}  // namespace psx::game
