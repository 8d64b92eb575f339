#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Runtime variables: named, typed values with one value per layer. The
// highest layer that holds a value wins. Variables are static objects
// registered before main; registration applies the environment at once.
namespace keplin::cvar {

enum class Layer : std::uint8_t {
    defaults = 0,
    settings = 1,
    env = 2,
    runtime = 3
};

constexpr std::size_t kLayerCount = 4;

// What becomes of a whole number outside its variable's range.
enum class OutOfRange : std::uint8_t {
    // Refused as a value that does not parse is: the layer keeps its state.
    refused,
    // The nearer end of the range is used.
    clamped,
    // The range's lowest value is used.
    lowest,
};

// The closed range a whole-number variable keeps its values in.
struct Range {
    long min;
    long max;
    OutOfRange outside = OutOfRange::refused;
};

// How a text given to a variable ended.
enum class Applied : std::uint8_t {
    refused,
    stored,
    // A whole number outside the range, stored as the value its range gives.
    moved_into_range,
};

struct Options {
    // Never read from or written to the settings file.
    bool run_only = false;
    // Explicit environment variable; empty to derive one from the name.
    std::string_view env = {};
    // The value names a file or a directory the program reads or writes:
    // a caller that may not choose paths may not set it.
    bool names_path = false;
    // For a whole number: the values it keeps, and what a value outside
    // them becomes.
    std::optional<Range> range = {};
};

class VarBase {
public:
    VarBase(std::string_view name, Options options);
    VarBase(const VarBase&) = delete;
    VarBase& operator=(const VarBase&) = delete;
    virtual ~VarBase();

    // Parses the text into the layer; refused (and nothing changed) when it
    // does not parse or its range refuses it.
    virtual Applied assign(std::string_view text, Layer layer) = 0;
    bool apply(std::string_view text, Layer layer) { return assign(text, layer) != Applied::refused; }
    // The layer's value as text, empty when the layer holds none.
    virtual std::string layer_string(Layer layer) const = 0;
    virtual const std::string& effective_string() const = 0;
    // What apply accepts, in words, for the message that refuses a value.
    virtual std::string allowed() const = 0;

    Layer layer() const;
    bool has(Layer layer) const { return has_value_[index(layer)]; }
    // Clearing the default layer does nothing.
    void clear(Layer layer);

    const std::string& name() const { return name_; }
    bool run_only() const { return run_only_; }
    bool names_path() const { return names_path_; }
    const std::string& explicit_env() const { return explicit_env_; }
    const std::string& env_name() const { return env_name_; }
    bool registered() const { return registered_; }

protected:
    static constexpr std::size_t index(Layer layer) { return static_cast<std::size_t>(layer); }
    void mark(Layer layer) { has_value_[index(layer)] = true; }
    const std::optional<Range>& range() const { return range_; }

private:
    friend void register_var(VarBase& var);
    friend void unregister_var(VarBase& var);

    std::string name_;
    bool run_only_;
    bool names_path_;
    std::string explicit_env_;
    std::string env_name_;
    std::optional<Range> range_;
    std::array<bool, kLayerCount> has_value_{true, false, false, false};
    bool registered_ = false;
};

namespace detail {
bool parse(std::string_view text, bool& out);
bool parse(std::string_view text, long& out);
bool parse(std::string_view text, double& out);
bool parse(std::string_view text, std::string& out);
std::string format(bool value);
std::string format(long value);
std::string format(double value);
std::string format(const std::string& value);
// Moves a value outside its range to the one the range gives; refused when
// the range refuses it.
Applied into_range(bool& value, const std::optional<Range>& range);
Applied into_range(long& value, const std::optional<Range>& range);
Applied into_range(double& value, const std::optional<Range>& range);
Applied into_range(std::string& value, const std::optional<Range>& range);
std::string allowed(bool value, const std::optional<Range>& range);
std::string allowed(long value, const std::optional<Range>& range);
std::string allowed(double value, const std::optional<Range>& range);
std::string allowed(const std::string& value, const std::optional<Range>& range);
}  // namespace detail

template <typename T>
class Var final : public VarBase {
public:
    Var(std::string_view name, T default_value, Options options = {}) : VarBase(name, options) {
        values_[index(Layer::defaults)] = std::move(default_value);
    }

    Applied assign(std::string_view text, Layer layer) override {
        T parsed{};
        if (!detail::parse(text, parsed)) {
            return Applied::refused;
        }
        const Applied applied = detail::into_range(parsed, range());
        if (applied != Applied::refused) {
            set(std::move(parsed), layer);
        }
        return applied;
    }

    std::string layer_string(Layer layer) const override {
        return has(layer) ? detail::format(values_[index(layer)]) : std::string();
    }

    const std::string& effective_string() const override {
        effective_ = detail::format(value());
        return effective_;
    }

    std::string allowed() const override { return detail::allowed(T{}, range()); }

    // The value in force: that of layer().
    const T& value() const { return values_[index(layer())]; }
    const T& value(Layer layer) const { return values_[index(layer)]; }

    void set(T value, Layer layer) {
        values_[index(layer)] = std::move(value);
        mark(layer);
    }

private:
    std::array<T, kLayerCount> values_{};
    mutable std::string effective_;
};

extern template class Var<bool>;
extern template class Var<long>;
extern template class Var<double>;
extern template class Var<std::string>;

// Aborts when another variable already holds the name.
void register_var(VarBase& var);
void unregister_var(VarBase& var);
VarBase* find(std::string_view name);
// Runs under the registry mutex: the callable must not call the registry.
void enumerate(const std::function<void(VarBase&)>& visit);
// A command-line value for the env layer; kept until its variable registers.
void set_arg(std::string_view name, std::string_view value);
void set_prefix(std::string_view prefix);
std::string_view prefix();
void reset_for_test();

// The settings file. Loading applies every entry to the settings layer (a
// missing file changes nothing) and is false, applying nothing, when the
// path names no regular file of settings size (`error` says why): saving
// over such a file would lose it. Saving replaces the file atomically with
// the settings layer of every saved variable plus the entries no variable
// claimed, under one comment line, and is true when the file was replaced.
bool load_file(const std::filesystem::path& path, std::string& error);
bool save_file(const std::filesystem::path& path);

}  // namespace keplin::cvar

extern "C" {
bool keplin_cvar_flag(const char* name, bool fallback);
std::int64_t keplin_cvar_number(const char* name, std::int64_t fallback);
const char* keplin_cvar_text(const char* name);
}
