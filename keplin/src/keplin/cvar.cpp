/*
 * Parsing, formatting and range rules for the four Var types, and the registry that variables
 * join, are found in and receive values through. register_var derives the environment name and
 * then applies, in order, a pending settings-file value to the settings layer, the environment
 * variable, and a pending --set value, both to the env layer. Because --set comes last, it
 * overrides the environment. unregister_var stashes the settings value so that registering again
 * restores it. The C functions read a variable's effective text by name and abort on unknown
 * names.
 */
#include "keplin/cvar.h"

#include <locale.h>

#include <fmt/format.h>

#include "keplin/config.h"
#include "keplin/cvar_registry.h"
#include "keplin/fatal.h"
#include "keplin/log.h"
#include "keplin/number_text.h"
#include "keplin/text.h"

namespace keplin::cvar {

namespace {}  // namespace

// These explicit instantiations match the extern declarations in the header, so other translation
// units link against these four and do not instantiate them.
template class Var<bool>;
template class Var<long>;
template class Var<double>;
template class Var<std::string>;

namespace detail {

namespace {

// Only ASCII letters change, so keyword matching does not depend on the process locale.
std::string lower_ascii(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lowered;
}

// The "C" locale makes strtod_l read '.' as the decimal point whatever locale the process uses. It
// is created once and never freed.
locale_t posix_locale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", nullptr);
    return locale;
}

}  // namespace

// Empty text counts as false, so an empty setting turns a flag off instead of being refused. For
// example, " Yes " trims and lowers to "yes", which is true.
bool parse(std::string_view text, bool& out) {
    const std::string word = lower_ascii(text::trim(text));
    if (word == "1" || word == "on" || word == "yes" || word == "true") {
        out = true;
        return true;
    }
    if (word.empty() || word == "0" || word == "no" || word == "off" || word == "false") {
        out = false;
        return true;
    }
    return false;
}

// Decimal unless the text says "0x": a knob written "012" means twelve, not
// ten. A number too large for the type is refused rather than saturated.
bool parse(std::string_view text, long& out) {
    const std::string_view number = text::trim(text);
    const std::string_view magnitude = number.starts_with('-') ? number.substr(1) : number;
    // The sign is stripped only to test for the hex prefix; the full text, sign included, goes to
    // parseSigned. So "-0x10" is read in base 16.
    const std::optional<std::int64_t> value = text::parseSigned(number, text::hasHexPrefix(magnitude) ? 16 : 10);
    if (!value) {
        return false;
    }
    out = *value;
    return true;
}

bool parse(std::string_view text, double& out) {
    const std::string number(text::trim(text));
    // Without this check, empty text would pass the end test below (end equals begin equals
    // c_str() + 0) and be stored as 0.
    if (number.empty()) {
        return false;
    }
    char* end = nullptr;
    const double value = strtod_l(number.c_str(), &end, posix_locale());
    // The parse must consume all of the trimmed text, so "1.5x" is refused.
    if (end != number.c_str() + number.size()) {
        return false;
    }
    out = value;
    return true;
}

bool parse(std::string_view text, std::string& out) {
    out = text::trim(text);
    return true;
}

std::string format(bool value) { return value ? "true" : "false"; }

std::string format(long value) { return fmt::format("{}", value); }

std::string format(double value) {
    // Six decimals, then trailing zeros stripped: 2.5 gives "2.500000" and then "2.5", and 3.0
    // gives "3." and then "3". Anything finer than six places is lost; text without a '.' such as
    // "inf" is left alone.
    std::string text = fmt::format("{:.6f}", value);
    if (text.find('.') != std::string::npos) {
        text.erase(text.find_last_not_of('0') + 1);
        if (text.back() == '.') {
            text.pop_back();
        }
    }
    return text;
}

std::string format(const std::string& value) { return value; }

Applied into_range(bool&, const std::optional<Range>&) { return Applied::stored; }
// With range 1 to 10, 15 becomes 10 when clamped and 1 when lowest; both return moved_into_range,
// and the caller stores the changed value.
Applied into_range(long& value, const std::optional<Range>& range) {
    if (!range || (value >= range->min && value <= range->max)) {
        return Applied::stored;
    }
    switch (range->outside) {
        case OutOfRange::refused:
            return Applied::refused;
        case OutOfRange::clamped:
            value = value < range->min ? range->min : range->max;
            return Applied::moved_into_range;
        case OutOfRange::lowest:
            value = range->min;
            return Applied::moved_into_range;
    }
    return Applied::refused;
}
Applied into_range(double&, const std::optional<Range>&) { return Applied::stored; }
Applied into_range(std::string&, const std::optional<Range>&) { return Applied::stored; }

// Lists the words parse accepts; empty text, also accepted as false, is not shown.
std::string allowed(bool, const std::optional<Range>&) { return "1, on, yes, true, 0, off, no or false"; }
std::string allowed(long, const std::optional<Range>& range) {
    return range ? fmt::format("a whole number from {} to {}", range->min, range->max) : "a whole number";
}
std::string allowed(double, const std::optional<Range>&) { return "a number"; }
std::string allowed(const std::string&, const std::optional<Range>&) { return "any text"; }

}  // namespace detail

VarBase::VarBase(std::string_view name, Options options)
    : name_(name),
      run_only_(options.run_only),
      names_path_(options.names_path),
      explicit_env_(options.env),
      range_(options.range) {}

VarBase::~VarBase() = default;

Layer VarBase::layer() const {
    // The loop stops above index 0, so the defaults layer is the fallback. It always holds a value
    // because has_value_ starts true there and clear never resets it.
    for (std::size_t i = kLayerCount - 1; i > 0; --i) {
        if (has_value_[i]) {
            return static_cast<Layer>(i);
        }
    }
    return Layer::defaults;
}

void VarBase::clear(Layer layer) {
    if (layer != Layer::defaults) {
        has_value_[index(layer)] = false;
    }
}

namespace {

// Example: prefix "P_" and name "log.max-size" give "P_LOG_MAX_SIZE"; other characters are copied
// unchanged.
std::string derived_env_name(const std::string& prefix, const std::string& name) {
    std::string env = prefix;
    for (const char c : name) {
        if (c == '-' || c == '.') {
            env += '_';
        } else if (c >= 'a' && c <= 'z') {
            env += static_cast<char>(c - 'a' + 'A');
        } else {
            env += c;
        }
    }
    return env;
}

[[noreturn]] void unknown_variable(const char* name) {
    keplin::fatal(detail::kCvarChannel, "'{}' is not a registered CVar", name == nullptr ? "(null)" : name);
}

VarBase& registered_or_abort(const char* name) {
    VarBase* var = find(name == nullptr ? std::string_view{} : std::string_view(name));
    if (var == nullptr) {
        unknown_variable(name);
    }
    return *var;
}

}  // namespace

namespace detail {

Registry& registry() {
    // The registry is never deleted, so it stays usable during static destruction.
    static Registry* const instance = new Registry;
    return *instance;
}

void apply_reported(VarBase& var, std::string_view value, Layer layer, std::string_view source) {
    switch (var.assign(value, layer)) {
        case Applied::refused:
            keplin::warn(detail::kCvarChannel, "{}: \"{}\" is not a valid value for {} (allowed: {}); ignored",
                         text::printable(source), text::printable(value), var.name(), var.allowed());
            break;
        case Applied::moved_into_range:
            keplin::warn(detail::kCvarChannel, "{}: \"{}\" is out of range for {} ({}); {} is used",
                         text::printable(source), text::printable(value), var.name(), var.allowed(),
                         var.layer_string(layer));
            break;
        case Applied::stored:
            break;
    }
}

}  // namespace detail

void register_var(VarBase& var) {
    detail::Registry& r = detail::registry();
    std::lock_guard lock(r.mutex);
    // Registering the same object twice is tolerated; a different object with a taken name aborts,
    // and emplace leaves the first entry in place.
    const auto [slot, inserted] = r.variables.emplace(var.name(), &var);
    if (!inserted && slot->second != &var) {
        keplin::fatal(detail::kCvarChannel, "two CVars are both named '{}'", var.name());
    }
    var.registered_ = true;
    // The prefix is read at registration, so set_prefix changes only variables that register after
    // it.
    var.env_name_ = var.explicit_env_.empty() ? derived_env_name(r.prefix, var.name_) : var.explicit_env_;

    if (const auto pending = r.pending_file.find(var.name()); pending != r.pending_file.end()) {
        // A run_only variable drops its pending file value without applying it; the entry is
        // erased either way.
        if (!var.run_only()) {
            detail::apply_reported(var, pending->second, Layer::settings, "config file");
        }
        r.pending_file.erase(pending);
    }
    // The variable now claims this name, so the file entry no longer counts as unclaimed.
    r.unregistered_file.erase(var.name());
    // The environment is applied before a pending --set value; both go to the env layer, so --set
    // wins.
    if (config::present(var.env_name())) {
        detail::apply_reported(var, config::text(var.env_name()), Layer::env, var.env_name());
    }
    if (const auto pending = r.pending_args.find(var.name()); pending != r.pending_args.end()) {
        detail::apply_reported(var, pending->second, Layer::env, "--set");
        r.pending_args.erase(pending);
    }
}

void unregister_var(VarBase& var) {
    detail::Registry& r = detail::registry();
    std::lock_guard lock(r.mutex);
    if (!var.run_only() && var.has(Layer::settings)) {
        // Stashed as text in pending_file, so registering again reapplies it to the settings
        // layer.
        r.pending_file[var.name()] = var.layer_string(Layer::settings);
    }
    r.variables.erase(var.name());
    var.registered_ = false;
}

VarBase* find(std::string_view name) {
    detail::Registry& r = detail::registry();
    std::lock_guard lock(r.mutex);
    // The map is keyed by std::string, so the view is copied to look it up.
    const auto found = r.variables.find(std::string(name));
    return found == r.variables.end() ? nullptr : found->second;
}

void enumerate(const std::function<void(VarBase&)>& visit) {
    detail::Registry& r = detail::registry();
    std::lock_guard lock(r.mutex);
    for (const auto& [name, var] : r.variables) {
        visit(*var);
    }
}

void set_arg(std::string_view name, std::string_view value) {
    detail::Registry& r = detail::registry();
    std::lock_guard lock(r.mutex);
    const auto found = r.variables.find(std::string(name));
    if (found != r.variables.end()) {
        detail::apply_reported(*found->second, value, Layer::env, "--set");
    } else {
        // Kept until the variable registers; a later --set for the same name replaces the earlier
        // one.
        r.pending_args[std::string(name)] = value;
    }
}

void set_prefix(std::string_view prefix) {
    detail::Registry& r = detail::registry();
    std::lock_guard lock(r.mutex);
    r.prefix = prefix;
}

std::string_view prefix() {
    detail::Registry& r = detail::registry();
    std::lock_guard lock(r.mutex);
    // The view points into the registry's string and stops being valid after the next set_prefix
    // or reset_for_test.
    return r.prefix;
}

void reset_for_test() {
    detail::Registry& r = detail::registry();
    std::lock_guard lock(r.mutex);
    r.prefix.clear();
    r.pending_file.clear();
    r.pending_args.clear();
    r.unregistered_file.clear();
    // Only the registry's maps are cleared; the variables' own layers and registered flags are
    // left as they are.
    r.variables.clear();
}

}  // namespace keplin::cvar

bool keplin_cvar_flag(const char* name, bool fallback) {
    bool value = fallback;
    // The effective text is parsed back rather than read as a typed value, so any variable type
    // works. A Var<long> holding 0 gives "0", which is false; text that is not a flag word gives
    // the fallback.
    return keplin::cvar::detail::parse(keplin::cvar::registered_or_abort(name).effective_string(), value) ? value
                                                                                                          : fallback;
}

std::int64_t keplin_cvar_number(const char* name, std::int64_t fallback) {
    long value = 0;
    // A double variable's "2.5" does not parse as a whole number, so the fallback is returned.
    return keplin::cvar::detail::parse(keplin::cvar::registered_or_abort(name).effective_string(), value) ? value
                                                                                                          : fallback;
}

const char* keplin_cvar_text(const char* name) {
    // The pointer refers to the variable's cached effective_ string and is overwritten by the next
    // effective_string call on that variable.
    return keplin::cvar::registered_or_abort(name).effective_string().c_str();
}
