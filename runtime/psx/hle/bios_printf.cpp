#include "psx/hle/bios_printf.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <iterator>
#include <optional>

#include "keplin/log.h"
#include "psx/core/Core.h"
#include "psx/core/guest_string.h"
#include "psx/hle/gpr.h"

namespace psx::hle {
namespace {

constexpr std::size_t kOutputLimit = 1023;
constexpr std::size_t kSpecificationLimit = 30;  // characters after the '%'
constexpr std::size_t kStringArgumentLimit = 256;
constexpr unsigned kFieldLimit = 1023;  // no field can be wider than the whole output
constexpr std::string_view kConversions = "diouxXcspfgeEG%";
constexpr std::string_view kFlags = "-+ #0";
constexpr std::string_view kLengthModifiers = "hlLqjzt";

constinit const keplin::Channel kGuestChannel{"guest"};

bool contains(std::string_view set, char c) { return set.find(c) != std::string_view::npos; }

// A specification ends at a conversion; "n" ends one too, so that it can be
// copied as it is.
bool endsSpecification(char c) { return c == 'n' || contains(kConversions, c); }

// The arguments of the call in order: a1, a2, a3, then one word each from sp + 16 up.
class GuestArguments {
public:
    explicit GuestArguments(Core& core) : core_(core) {}

    unsigned next() {
        const unsigned index = taken_++;
        if (index < 3) {
            return core_.gpr(gpr::kA1 + index);
        }
        return core_.mem_r32(core_.gpr(gpr::kSp) + 16 + 4 * (index - 3));
    }

private:
    Core& core_;
    unsigned taken_ = 0;
};

struct Specification {
    std::string flags;
    std::optional<unsigned> width;
    std::optional<unsigned> precision;
    char conversion = 0;
};

unsigned parseField(std::string_view text, std::size_t& at) {
    unsigned value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        value = std::min(value * 10 + static_cast<unsigned>(text[at] - '0'), kFieldLimit);
        ++at;
    }
    return value;
}

// The parts of a collected specification ("%" up to its last character), or
// none when it holds anything the console's printf does not have.
std::optional<Specification> parseSpecification(std::string_view text) {
    Specification spec;
    std::size_t at = 1;
    while (at < text.size() && contains(kFlags, text[at])) {
        spec.flags += text[at++];
    }
    if (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        spec.width = parseField(text, at);
    }
    if (at < text.size() && text[at] == '.') {
        ++at;
        spec.precision = parseField(text, at);
    }
    while (at < text.size() && contains(kLengthModifiers, text[at])) {
        ++at;
    }
    if (at + 1 != text.size() || !contains(kConversions, text[at])) {
        return std::nullopt;
    }
    spec.conversion = text[at];
    return spec;
}

// The flags C defines for a conversion the host formats; any other leaves the
// host's output undefined, so it is dropped.
std::string_view definedFlags(char conversion) {
    switch (conversion) {
        case 'd':
        case 'i':
            return "-+ 0";
        case 'u':
            return "-0";
        case 'o':
        case 'x':
        case 'X':
            return "-#0";
        default:
            return kFlags;
    }
}

template <typename T>
std::string formatWithHost(const Specification& spec, char conversion, T value) {
    std::string format = "%";
    std::copy_if(spec.flags.begin(), spec.flags.end(), std::back_inserter(format),
                 [defined = definedFlags(conversion)](char flag) { return contains(defined, flag); });
    if (spec.width) {
        format += std::to_string(*spec.width);
    }
    if (spec.precision) {
        format += "." + std::to_string(*spec.precision);
    }
    format += conversion;
    std::array<char, 2 * kFieldLimit + 64> buffer;
    const int written = std::snprintf(buffer.data(), buffer.size(), format.c_str(), value);
    if (written <= 0) {
        return {};
    }
    return {buffer.data(), std::min(static_cast<std::size_t>(written), buffer.size() - 1)};
}

// A numeric conversion of one 32-bit argument, in the host type its conversion
// takes. A pointer prints as lower-case hexadecimal, and the floating-point
// conversions print the word's unsigned value.
std::string formatNumber(const Specification& spec, unsigned argument) {
    switch (spec.conversion) {
        case 'd':
        case 'i':
            return formatWithHost(spec, spec.conversion, static_cast<int>(argument));
        case 'p':
            return formatWithHost(spec, 'x', argument);
        case 'f':
        case 'g':
        case 'e':
        case 'E':
        case 'G':
            return formatWithHost(spec, spec.conversion, static_cast<double>(argument));
        default:
            return formatWithHost(spec, spec.conversion, argument);
    }
}

// A string argument; one that runs into unmapped memory prints its refusal in its place.
std::string stringArgument(Core& core, unsigned address) {
    if (std::optional<std::string> text = psx::readGuestString(core, address, kStringArgumentLimit)) {
        return *std::move(text);
    }
    return fmt::format("<the string at 0x{:08X} {}>", address, psx::kUnmappedStringReason);
}

}  // namespace

std::string formatGuestPrintf(Core& core) {
    GuestArguments arguments(core);
    std::string out;
    unsigned cursor = core.gpr(gpr::kA0);
    while (out.size() < kOutputLimit) {
        const auto c = static_cast<char>(core.mem_r8(cursor++));
        if (c == '\0') {
            break;
        }
        if (c != '%') {
            out += c;
            continue;
        }
        std::string collected = "%";
        for (;;) {
            const auto next = static_cast<char>(core.mem_r8(cursor++));
            if (next == '\0') {
                return out.substr(0, kOutputLimit);
            }
            collected += next;
            if (endsSpecification(next)) {
                break;
            }
            if (collected.size() > kSpecificationLimit) {
                return out.substr(0, kOutputLimit);
            }
        }
        const std::optional<Specification> spec = parseSpecification(collected);
        if (!spec) {
            out += collected;
            continue;
        }
        switch (spec->conversion) {
            case '%':
                out += '%';
                break;
            case 'c':
                if (const auto character = static_cast<char>(arguments.next() & 0xFF); character != '\0') {
                    out += character;
                }
                break;
            case 's':
                out += stringArgument(core, arguments.next());
                break;
            default:
                out += formatNumber(*spec, arguments.next());
                break;
        }
    }
    if (out.size() > kOutputLimit) {
        out.resize(kOutputLimit);
    }
    return out;
}

void writeGuestLine(std::string_view text) {
    if (!text.empty() && text.back() == '\n') {
        text.remove_suffix(1);
    }
    keplin::debug(kGuestChannel, "{}", text);
}

}  // namespace psx::hle
