#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class Mods;

namespace psx::ui {

// The user setting toggles of the menu: five that cycle a Mods field
// through a table of value texts, and "fullscreen", which flips the
// window knob. A toggle only cycles forward and saves at once.
class ModRowModel {
public:
    ModRowModel() = delete;

    static bool knows(std::string_view name);
    // False while Mods lacks the capability the toggle needs; true for every
    // name outside the table.
    static bool available(const Mods& mods, std::string_view name);
    // False for a name it does not know.
    static bool value_text(const Mods& mods, std::string_view name, std::string& out);
    static void toggle(Mods& mods, std::string_view name);
    static int toggle_count();
};

}  // namespace psx::ui
