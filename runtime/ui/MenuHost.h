#pragma once

#include <string_view>

class Core;
class Mods;

namespace psx::host {
struct TitleIdentity;
}
namespace psx::input {
class GlyphSet;
}

namespace psx::ui {

// What the in-game menu reads and changes of the machine it is shown over:
// the Core its title's debug menu, readouts and settings act on, the
// player's presentation choices, the way back to the title selector, the
// button glyphs of its prompts and the words of its about tab. The machine
// that owns the overlay supplies it.
class MenuHost {
public:
    virtual ~MenuHost() = default;

    virtual Core& core() = 0;
    virtual Mods& mods() = 0;
    // The player may go back to the title selector from this run.
    virtual bool returnAvailable() const = 0;
    virtual void requestReturn() = 0;
    virtual const psx::input::GlyphSet& buttonGlyphs() const = 0;
    // The running title, none before boot; the product that runs it, empty before boot.
    virtual const psx::host::TitleIdentity* title() const = 0;
    virtual std::string_view productName() const = 0;
};

}  // namespace psx::ui
