/*
 * Builds and runs a title's debug menu: verbs with typed parameters, readouts grouped in sections,
 * a sound-test section and a warp tree. Sections hold indices into the verbs and readouts vectors,
 * so both are only ever appended to. A command reaches run, which finds the verb by its first
 * word, parses and range-checks each parameter into DebugArgs, asks the verb's refusal, then calls
 * the verb and trims its reply. The warp verb walks a path of names or indices down the place tree
 * that warpPlaces loads from the catalogue and caches.
 */
#include "psx/game/TitleDebugMenu.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include <fmt/format.h>

#include "keplin/fatal.h"
#include "keplin/text.h"
#include "psx/config/number_text.h"
#include "psx/core/Core.h"
#include "psx/debug/CommandArgs.h"
#include "psx/game/Game.h"
#include "psx/game/GameRuntime.h"
#include "psx/game/TitleAudio.h"
#include "psx/host/TitleIdentity.h"

namespace psx::game {

namespace {

// Stripped from both ends of the warp path and of each segment: blanks, tabs and either quote, so
// a pasted 'Town' still resolves.
constexpr std::string_view kWarpTrim = " \t\"'";

// Checked as each verb is added, so run, which stores parameter i at values[i], never meets more
// than kMaxDebugParams of them.
void checkParamCount(const DebugVerb& verb) {
    if (verb.params.size() > kMaxDebugParams) {
        keplin::fatal("debug-menu", "verb {} declares {} parameters; at most {}", verb.name, verb.params.size(),
                      kMaxDebugParams);
    }
}

// The first name equal to the text, as its index.
std::optional<std::int64_t> nameIndex(Core& core, const DebugNames& names, std::string_view text) {
    // The count is asked of the title on every call, so a changing name list is seen as it is now;
    // the match is exact and case-sensitive.
    const int count = names.count(core);
    for (int k = 0; k < count; ++k) {
        if (names.name(core, k) == text) {
            return k;
        }
    }
    return std::nullopt;
}

// Integer is signed decimal, hex is unsigned base 16 reinterpreted as signed, named tries a number
// before a name, word takes only a name, and text yields 0 since its text is passed on as it is.
std::optional<std::int64_t> parseArgument(Core& core, const DebugParam& param, std::string_view text) {
    switch (param.kind) {
        case DebugParamKind::integer:
            return psx::config::parseSigned(text, 10);
        case DebugParamKind::hex:
            // A hex value above the signed maximum turns negative here, so the range check sees it
            // below any lo that is not negative.
            if (const auto value = psx::config::parseUnsigned64(text, 16)) {
                return std::int64_t(*value);
            }
            return std::nullopt;
        case DebugParamKind::named:
            // A number wins over a name: with names Alpha and Beta the text 1 picks Beta, and a
            // name made of digits is read as a number.
            if (const auto value = psx::config::parseSigned(text, 10)) {
                return value;
            }
            return nameIndex(core, param.names, text);
        case DebugParamKind::word:
            return nameIndex(core, param.names, text);
        case DebugParamKind::text:
            return 0;
    }
    return std::nullopt;
}

struct Range {
    std::int64_t lo;
    std::int64_t hi;
};

// Names give indices 0 to count - 1; with no names the range is 0 to -1, so every value is
// refused.
Range rangeOf(Core& core, const DebugParam& param) {
    if (param.kind == DebugParamKind::named || param.kind == DebugParamKind::word) {
        return {0, std::int64_t(param.names.count(core)) - 1};
    }
    return {param.lo, param.hi};
}

// Text for refusals: hex as 0x0..0xFF, word as its names joined by | such as Alpha|Beta, integer
// and named as lo..hi such as 0..4.
std::string rangeText(Core& core, const DebugParam& param, Range range) {
    switch (param.kind) {
        case DebugParamKind::hex:
            return fmt::format("0x{:X}..0x{:X}", std::uint64_t(range.lo), std::uint64_t(range.hi));
        case DebugParamKind::text:
            return "text";
        case DebugParamKind::word: {
            std::string names;
            for (std::int64_t k = 0; k <= range.hi; ++k) {
                names += (k == 0 ? "" : "|") + param.names.name(core, int(k));
            }
            return names;
        }
        case DebugParamKind::integer:
        case DebugParamKind::named:
            break;
    }
    return fmt::format("{}..{}", range.lo, range.hi);
}

// Null when no game is loaded or the runtime gives no audio object.
TitleAudio* audioOf(Core& core) { return core.game != nullptr ? core.game->runtime.audio(core) : nullptr; }

std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(kWarpTrim);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(kWarpTrim) - first + 1);
}

bool sameIgnoringCase(std::string_view a, std::string_view b) {
    // ranges::equal also compares lengths; the casts to unsigned char keep tolower defined for
    // bytes above 127.
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

const WarpPlace* resolvePlace(std::span<const WarpPlace> list, std::string_view head) {
    // Text that parses as a number is only ever an index: in a list of three, 2 picks the third
    // place, while -1 or 9 gives null with no name search.
    if (const auto index = psx::config::parseSigned(head, 10)) {
        return *index >= 0 && std::uint64_t(*index) < list.size() ? &list[std::size_t(*index)] : nullptr;
    }
    const auto found =
        std::ranges::find_if(list, [&](const WarpPlace& place) { return sameIgnoringCase(place.name, head); });
    return found != list.end() ? &*found : nullptr;
}

// A one-line list: 0 Alpha | 1 Beta
std::string childList(std::span<const WarpPlace> list) {
    std::string text;
    for (std::size_t i = 0; i < list.size(); ++i) {
        text += fmt::format("{}{} {}", i == 0 ? "" : " | ", i, list[i].name);
    }
    return text;
}

// Depth first: each place on its own line, its children under it indented two more spaces.
void listTree(std::span<const WarpPlace> list, const std::string& indent, std::string& out) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        out += fmt::format("\n{}{} {}", indent, i, list[i].name);
        listTree(list[i].children, indent + "  ", out);
    }
}

}  // namespace

void TitleDebugMenu::section(std::string_view title) { sections.push_back({title, {}, {}}); }

TitleDebugMenu::Section& TitleDebugMenu::current() {
    if (sections.empty()) {
        // Verbs and readouts added before any section go under Debug.
        section("Debug");
    }
    return sections.back();
}

void TitleDebugMenu::verb(DebugVerb verb) { current().verbs.push_back(add(std::move(verb))); }

std::size_t TitleDebugMenu::add(DebugVerb verb) {
    checkParamCount(verb);
    verbs.push_back(std::move(verb));
    // The index sections keep; it stays valid because verbs are only appended.
    return verbs.size() - 1;
}

void TitleDebugMenu::readout(std::string_view name, std::function<std::string(Core&)> text) {
    // Taken before the push, so it is the new readout's position.
    current().readouts.push_back(readouts.size());
    readouts.push_back({name, std::move(text)});
}

void TitleDebugMenu::screen(std::function<std::size_t(Core&)> id, std::function<std::string(Core&, std::size_t)> name) {
    screenId = std::move(id);
    screenName = std::move(name);
}

void TitleDebugMenu::aboutLine(std::string_view text) { aboutLines.push_back(text); }

std::string TitleDebugMenu::usage(const DebugVerb& verb) {
    std::string text(verb.name);
    for (const DebugParam& param : verb.params) {
        const bool optional = param.optional;
        // Example: a verb music with an optional track gives music [track]; a required one gives
        // music <track>.
        text += fmt::format(" {}{}{}", optional ? '[' : '<', param.name, optional ? ']' : '>');
    }
    return text;
}

bool TitleDebugMenu::run(Core& core, const psx::debug::CommandArgs& args, std::string& reply) const {
    const auto found = std::ranges::find(verbs, args.word(0), &DebugVerb::name);
    if (found == verbs.end()) {
        return false;
    }
    const DebugVerb& verb = *found;
    // A final text parameter takes the rest of the line, so extra words are allowed; otherwise any
    // word past the name and its parameters is a usage error.
    const bool takesRest = !verb.params.empty() && verb.params.back().kind == DebugParamKind::text;
    if (!takesRest && args.words.size() > verb.params.size() + 1) {
        reply = "usage: " + usage(verb);
        return true;
    }
    DebugArgs parsed;
    for (std::size_t i = 0; i < verb.params.size(); ++i) {
        const DebugParam& param = verb.params[i];
        const std::string_view text = param.kind == DebugParamKind::text ? args.rest(i + 1) : args.word(i + 1);
        if (text.empty()) {
            // The first absent optional parameter ends parsing, leaving it and every later one
            // unset in parsed.
            if (param.optional) {
                break;
            }
            reply = "usage: " + usage(verb);
            return true;
        }
        // Example: music 2 with five tracks parses 2, checks it against 0..4 and stores it with
        // its text.
        const std::optional<std::int64_t> value = parseArgument(core, param, text);
        const Range range = rangeOf(core, param);
        if (!value) {
            reply = fmt::format("refused: {} '{}' is not one of {}", param.name, keplin::text::printable(text),
                                rangeText(core, param, range));
            return true;
        }
        if (*value < range.lo || *value > range.hi) {
            reply = fmt::format("refused: {} {} is out of range ({})", param.name, keplin::text::printable(text),
                                rangeText(core, param, range));
            return true;
        }
        parsed.values[i] = {*value, true};
        parsed.texts[i] = text;
    }
    // Runs only after every parameter passes, so a bad argument is reported before a reason such
    // as missing audio.
    if (verb.refusal) {
        if (std::string why = verb.refusal(core); !why.empty()) {
            reply = "refused: " + why;
            return true;
        }
    }
    verb.run({core, parsed, reply});
    while (!reply.empty() && reply.back() == '\n') {
        reply.pop_back();
    }
    return true;
}

std::optional<DecompImage> TitleDebugMenu::decompImage(Core& core, std::string_view /*image*/, bool running) const {
    const Game* game = core.game;
    // Without a running game that has a title and an executable there is nothing to name; the
    // image argument is not used here.
    if (!running || game == nullptr || game->title == nullptr || game->executable.empty()) {
        return std::nullopt;
    }
    return DecompImage{std::string(game->title->slug), game->executable.string()};
}

void TitleDebugMenu::soundTest() {
    section("Sound Test");
    readout("Playing", [](Core& core) -> std::string {
        const TitleAudio* audio = audioOf(core);
        return audio != nullptr && !audio->playing().empty() ? std::string(audio->playing()) : "stopped";
    });
    // The verbs below dereference audioOf untested because run calls this refusal first and it
    // refuses whenever audio is null.
    const auto refusal = [](Core& core) -> std::string {
        return audioOf(core) != nullptr ? "" : "this title has no sound test";
    };
    // Names come from the audio object at each use; with no audio the count is 0, giving an empty
    // range.
    DebugNames tracks{
        [](Core& core) {
            const TitleAudio* audio = audioOf(core);
            return audio != nullptr ? audio->trackCount() : 0;
        },
        [](Core& core, int track) {
            const TitleAudio* audio = audioOf(core);
            return audio != nullptr ? std::string(audio->trackName(track)) : std::string();
        },
    };
    verb({"music",
          "Play",
          {DebugParam::named("track", std::move(tracks))},
          [](const DebugCall& call) {
              TitleAudio& audio = *audioOf(call.core);
              const int track = int(call.args.values[0].value);
              audio.play(track);
              call.reply = fmt::format("ok: playing track {} ({})", track, audio.trackName(track));
          },
          refusal,
          true});
    verb({"music-stop",
          "Stop",
          {},
          [](const DebugCall& call) {
              audioOf(call.core)->play(-1);
              call.reply = "ok: stopped";
          },
          refusal,
          true});
}

// The warp verb captures this, so the menu must stay at its address once warp is called.
void TitleDebugMenu::warp(WarpCatalogue catalogue) {
    warpCatalogue = std::move(catalogue);
    // add rather than verb keeps warp out of every section; an empty path makes warpTo list the
    // whole tree.
    add({"warp",
         "Go to a place: names or numbers joined by '/', '?' lists",
         {DebugParam::text("path").orAbsent()},
         [this](const DebugCall& call) { call.reply = warpTo(call.core, call.args.texts[0]); },
         {},
         false});
}

std::span<const WarpPlace> TitleDebugMenu::warpPlaces(Core& core) const {
    // Only a non-empty result is kept: while the title gives no places the catalogue is asked
    // again on each call, and once filled the cache is never refreshed.
    if (warpCache.empty() && warpCatalogue.places) {
        warpCache = warpCatalogue.places(core);
    }
    return warpCache;
}

std::string TitleDebugMenu::warpTo(Core& core, std::string_view path) const {
    std::span<const WarpPlace> list = warpPlaces(core);
    if (list.empty()) {
        return "refused: the warp places are not loaded yet";
    }
    const auto nounAt = [&](std::size_t depth) {
        return depth < warpCatalogue.kinds.size() ? warpCatalogue.kinds[depth] : std::string_view("place");
    };
    const auto listing = [&](const std::string& trail, std::span<const WarpPlace> places) {
        std::string reply = trail.empty() ? "places:" : trail + ":";
        listTree(places, "  ", reply);
        return reply;
    };
    std::string_view remaining = trimmed(path);
    std::string trail;
    const WarpPlace* place = nullptr;
    std::size_t depth = 0;
    // One segment per pass, descending into the found place's children. Example: Town/2 resolves
    // Town among the top places, then index 2 among Town's children.
    while (remaining != "?" && !remaining.empty()) {
        const std::size_t slash = remaining.find('/');
        const std::string_view head = trimmed(remaining.substr(0, slash));
        const std::string_view rest = slash == std::string_view::npos ? "" : trimmed(remaining.substr(slash + 1));
        // A ? with more path after it stops the walk and lists the tree under what was resolved,
        // ignoring the rest.
        if (head == "?") {
            return listing(trail, list);
        }
        const WarpPlace* found = resolvePlace(list, head);
        if (found == nullptr) {
            // The noun is the current depth's and the choices are the current level only, by index
            // and name.
            return fmt::format("refused: no {} '{}'{}; one of: {}", nounAt(depth), keplin::text::printable(head),
                               trail.empty() ? "" : " in " + trail, childList(list));
        }
        trail += (trail.empty() ? "" : "/") + found->name;
        place = found;
        ++depth;
        list = found->children;
        remaining = rest;
    }
    // Reached for an empty path, listing the whole tree, or a final ?, as in Town/?, listing
    // Town's subtree.
    if (remaining == "?" || place == nullptr) {
        return listing(trail, list);
    }
    // A place without arrive only groups others, so the reply offers its children with the next
    // depth's noun.
    if (!place->arrive) {
        return fmt::format("refused: {} is not an arrival; pick its {}, one of: {}", trail, nounAt(depth),
                           childList(place->children));
    }
    // Asked only once a path resolves to an arrival, so a bad path is reported first.
    if (warpCatalogue.refusal) {
        if (std::string why = warpCatalogue.refusal(core); !why.empty()) {
            return "refused: " + why;
        }
    }
    std::string reply = place->arrive(core);
    keplin::info("warp", "{}: {}", trail, reply);
    return reply;
}

}  // namespace psx::game
