#pragma once

#include <functional>
#include <initializer_list>

#include "keplin/cvar.h"

namespace psx::config {

// A knob that never reads from or writes to the settings file.
inline constexpr keplin::cvar::Options kRunOnly{.run_only = true, .env = {}};
// A run-only knob whose value names a file or a directory.
inline constexpr keplin::cvar::Options kRunOnlyPath{.run_only = true, .env = {}, .names_path = true};
// A knob the settings file keeps.
inline constexpr keplin::cvar::Options kSaved{.run_only = false, .env = {}};

// Registers a source file's knobs, in the order listed, from that file's
// static initialiser; registration applies each knob's environment value.
class Registration {
public:
    Registration(std::initializer_list<std::reference_wrapper<keplin::cvar::VarBase>> knobs) {
        for (keplin::cvar::VarBase& knob : knobs) {
            keplin::cvar::register_var(knob);
        }
    }
};

}  // namespace psx::config
