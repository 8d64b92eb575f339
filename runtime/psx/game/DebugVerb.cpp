/*
 * Builds the descriptors of debug verb parameters. Every public factory funnels into ranged, which
 * sets the name, kind and inclusive range, or into overNames, which adds a name list and leaves
 * the range at zero. DebugNames::of wraps a caller-owned span in two lambdas that capture the span
 * itself, not a copy of its entries. Each count or lookup therefore reads the list as it stands at
 * that moment, and the caller must keep the list alive for as long as the names are used.
 */
#include "psx/game/DebugVerb.h"

#include <type_traits>

namespace psx::game {

namespace {

template <typename Entry>
DebugNames namesOver(std::span<const Entry> names) {
    return {
        [names](Core&) { return int(names.size()); },
        [names](Core&, int index) -> std::string {
            // An index below zero, or at or past the end, yields the empty name instead of
            // failing; index 3 on a three-entry list returns "".
            if (index < 0 || std::size_t(index) >= names.size()) {
                return {};
            }
            if constexpr (std::is_pointer_v<Entry>) {
                // A null C-string entry also gives the empty name, since building a std::string
                // from a null pointer is undefined.
                return names[std::size_t(index)] != nullptr ? names[std::size_t(index)] : "";
            } else {
                return std::string(names[std::size_t(index)]);
            }
        },
    };
}

DebugParam ranged(std::string_view name, DebugParamKind kind, std::int64_t lo, std::int64_t hi) {
    DebugParam param;
    param.name = name;
    param.kind = kind;
    param.lo = lo;
    param.hi = hi;
    return param;
}

DebugParam overNames(std::string_view name, DebugParamKind kind, DebugNames names) {
    // Name-list parameters keep lo and hi at 0; their extent comes from names.count at each use.
    DebugParam param = ranged(name, kind, 0, 0);
    param.names = std::move(names);
    return param;
}

}  // namespace

DebugNames DebugNames::of(std::span<const char* const> names) { return namesOver(names); }
DebugNames DebugNames::of(std::span<const std::string_view> names) { return namesOver(names); }

DebugParam DebugParam::integer(std::string_view name, std::int64_t lo, std::int64_t hi) {
    return ranged(name, DebugParamKind::integer, lo, hi);
}

DebugParam DebugParam::hex(std::string_view name, std::int64_t lo, std::int64_t hi) {
    return ranged(name, DebugParamKind::hex, lo, hi);
}

DebugParam DebugParam::named(std::string_view name, DebugNames names) {
    return overNames(name, DebugParamKind::named, std::move(names));
}

DebugParam DebugParam::word(std::string_view name, DebugNames names) {
    return overNames(name, DebugParamKind::word, std::move(names));
}

DebugParam DebugParam::text(std::string_view name) { return ranged(name, DebugParamKind::text, 0, 0); }

DebugParam DebugParam::orAbsent() const {
    // Returns a marked copy and leaves this descriptor unchanged, so one base descriptor can serve
    // both required and optional uses.
    DebugParam copy = *this;
    copy.optional = true;
    return copy;
}

}  // namespace psx::game
