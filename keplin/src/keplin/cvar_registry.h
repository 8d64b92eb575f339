#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "keplin/cvar.h"
#include "keplin/log.h"

// The registry behind keplin::cvar, shared by the variables and the
// settings file. Lock order: registry mutex, then log, then environment.
namespace keplin::cvar::detail {

// The channel the variables and the settings file report on.
inline constinit const Channel kCvarChannel{"cvar"};

struct Registry {
    std::mutex mutex;
    std::string prefix;
    std::unordered_map<std::string, VarBase*> variables;
    // Settings-file values waiting for their variable to register.
    std::unordered_map<std::string, std::string> pending_file;
    std::unordered_map<std::string, std::string> pending_args;
    // Settings-file entries no registered variable claims; saved back as read.
    std::map<std::string, std::string> unregistered_file;
};

// Created on first use and never destroyed.
Registry& registry();

// Applies the text to the layer; a value that does not parse is reported
// naming its source, and the layer keeps its previous state.
void apply_reported(VarBase& var, std::string_view text, Layer layer, std::string_view source);

}  // namespace keplin::cvar::detail
