#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ui/RowBinding.h"

class Mods;

namespace psx::game {
struct TitleIntSetting;
}

// The bindings of ordinary menu rows. Each keeps plain pointers to what it
// changes and uses them only while the menu handles input or updates.
namespace psx::ui {

// Cycles one of the user setting toggles of ModRowModel; without Mods the
// row is unavailable.
std::unique_ptr<RowBinding> make_mod_toggle_binding(Mods* mods, std::string name);
// Steps a title integer setting along its grid and stores it in the
// settings file (saved only with Mods).
std::unique_ptr<RowBinding> make_title_setting_binding(const psx::game::TitleIntSetting* setting, Mods* mods);
// Runs the function whatever the direction; available while the
// availability function answers true (always without one).
std::unique_ptr<RowBinding> make_action_binding(std::function<void()> run, std::function<bool()> available);

}  // namespace psx::ui
