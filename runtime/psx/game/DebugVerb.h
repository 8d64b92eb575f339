#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class Core;

// The parts of a title's debug verb: typed parameters over optional name
// lists, the parsed arguments and what the handler receives.
namespace psx::game {

inline constexpr std::size_t kMaxDebugParams = 4;

enum class DebugParamKind : std::uint8_t {
    integer,  // a signed decimal number
    hex,      // an unsigned hexadecimal number, "0x" optional
    named,    // a signed decimal number, or the index of one of the names
    word,     // the index of one of the names
    text,     // the rest of the line from this argument on; the value is 0
};

// A list of names evaluated at each use, so it may follow the machine's state.
struct DebugNames {
    std::function<int(Core&)> count;
    std::function<std::string(Core&, int)> name;

    // Names over a fixed list the caller keeps alive; outside it (or a null entry) the empty name.
    static DebugNames of(std::span<const char* const> names);
    static DebugNames of(std::span<const std::string_view> names);
};

struct DebugParam {
    std::string_view name;
    DebugParamKind kind = DebugParamKind::integer;
    std::int64_t lo = 0;  // the inclusive range of an integer or hex parameter
    std::int64_t hi = 0;
    DebugNames names;  // named and word only
    bool optional = false;

    static DebugParam integer(std::string_view name, std::int64_t lo, std::int64_t hi);
    static DebugParam hex(std::string_view name, std::int64_t lo, std::int64_t hi);
    static DebugParam named(std::string_view name, DebugNames names);
    static DebugParam word(std::string_view name, DebugNames names);
    static DebugParam text(std::string_view name);
    DebugParam orAbsent() const;
};

// The parsed arguments of one call; slot i belongs to parameter i. A hex
// value is stored bit for bit.
struct DebugArgs {
    struct Value {
        std::int64_t value = 0;
        bool present = false;
    };
    std::array<Value, kMaxDebugParams> values{};
    std::array<std::string_view, kMaxDebugParams> texts{};
};

struct DebugCall {
    Core& core;
    const DebugArgs& args;
    std::string& reply;  // the handler assigns it
};

struct DebugVerb {
    std::string_view name{};  // the first word of a command line
    std::string_view help{};  // shown after the usage and as the overlay row's caption
    std::vector<DebugParam> params{};
    std::function<void(const DebugCall&)> run{};
    // A non-empty result means the verb cannot run now, and is the reason.
    std::function<std::string(Core&)> refusal{};
    bool inMenu = false;  // the overlay's debug tab shows a row for it
};

struct DebugReadout {
    std::string_view name;
    std::function<std::string(Core&)> text;
};

}  // namespace psx::game
