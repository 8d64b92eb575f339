/*
 * Turns the running title's debug menu into tab markup and row bindings, and keeps the player's
 * picks between updates. Rows carry keys such as "debug:3:1" or "debug:warp:0". bind parses these
 * keys back into a verb, parameter or warp level and returns a small binding that calls back into
 * this object. Parameter picks live in selections_, one fixed array per verb, and warp picks live
 * in warpPath_, one index per catalogue level. step and warpStep change the picks, valueText and
 * warpText show them, and run and warpGo turn them into a command line that send passes to the
 * title's debug menu.
 */
#include "ui/TitleDebugRows.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include <fmt/format.h>

#include "keplin/log.h"
#include "psx/core/Core.h"
#include "psx/debug/CommandArgs.h"
#include "psx/game/GameRuntime.h"
#include "psx/game/TitleDebugMenu.h"
#include "psx/host/TitleIdentity.h"
#include "psx/host/build_id.h"
#include "ui/MenuHost.h"
#include "ui/RmlText.h"

namespace psx::ui {

namespace {

using psx::game::DebugParam;
using psx::game::DebugParamKind;

constexpr const char* kChannel = "rmlui";
constexpr std::string_view kDebugPrefix = "debug:";
constexpr std::string_view kWarpKey = "debug:warp";
constexpr const char* kArrow = "→";
constexpr const char* kUnavailable = "unavailable";
constexpr const char* kNotGiven = "-";

// A run of decimal digits (leading zeros allowed) that fits 64 bits.
std::optional<std::uint64_t> parseIndex(std::string_view text) {
    // The digit check rejects empty text, signs and spaces before parsing. from_chars then rejects
    // anything over 64 bits with result_out_of_range, for example twenty nines.
    if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::string row(std::string_view kind, std::string_view key, std::string_view label, std::string_view value) {
    // kind is the attribute name ("adjust" or "action") and key is its value, which bind later
    // parses back. Only the label and the value go through rmlTextMarkup.
    return fmt::format("<select-button {}=\"{}\"><key>{}</key><value>{}</value></select-button>", kind, key,
                       rmlTextMarkup(label), rmlTextMarkup(value));
}

std::string paragraph(std::string_view text, bool hint) {
    return fmt::format("{}{}</p>", hint ? "<p class=\"hint\">" : "<p>", rmlTextMarkup(text));
}

// The unsigned cast shows a negative value in two's complement, so -1 appears as
// 0xFFFFFFFFFFFFFFFF.
std::string hexText(std::int64_t value) { return fmt::format("0x{:X}", static_cast<std::uint64_t>(value)); }

// ((position + dir) mod n), wrapping both ways.
std::int64_t wrapped(std::int64_t position, int dir, std::int64_t n) { return ((position + dir) % n + n) % n; }

// The warp "Go" row. Its text follows warpAvailable at each update, and activation calls warpGo.
class WarpGoBinding : public RowBinding {
public:
    explicit WarpGoBinding(TitleDebugRows* rows) : rows_(rows) {}
    bool text(std::string& out) const override {
        out = rows_->warpAvailable() ? kArrow : kUnavailable;
        return true;
    }
    void step(int) override { rows_->warpGo(); }

private:
    TitleDebugRows* rows_;
};

// One row per warp level. Its arrows cycle among the places offered at that level under the levels
// above it.
class WarpLevelBinding : public RowBinding {
public:
    WarpLevelBinding(TitleDebugRows* rows, std::size_t level) : rows_(rows), level_(level) {}
    bool text(std::string& out) const override {
        out = rows_->warpText(level_);
        return true;
    }
    void step(int dir) override { rows_->warpStep(level_, dir); }
    bool steps_with_arrows() const override { return true; }

private:
    TitleDebugRows* rows_;
    std::size_t level_;
};

// A verb's action row. Its text shows whether the verb's refusal check passes at this moment, and
// activation sends the verb's command line.
class DebugRunBinding : public RowBinding {
public:
    DebugRunBinding(TitleDebugRows* rows, std::size_t verb) : rows_(rows), verb_(verb) {}
    bool text(std::string& out) const override {
        out = rows_->available(verb_) ? kArrow : kUnavailable;
        return true;
    }
    void step(int) override { rows_->run(verb_); }

private:
    TitleDebugRows* rows_;
    std::size_t verb_;
};

// One row per verb parameter. Its arrows cycle the picked value, including the absent position
// when the parameter is optional.
class DebugParamBinding : public RowBinding {
public:
    DebugParamBinding(TitleDebugRows* rows, std::size_t verb, std::size_t parameter)
        : rows_(rows), verb_(verb), parameter_(parameter) {}
    bool text(std::string& out) const override {
        out = rows_->valueText(verb_, parameter_);
        return true;
    }
    void step(int dir) override { rows_->step(verb_, parameter_, dir); }
    bool steps_with_arrows() const override { return true; }

private:
    TitleDebugRows* rows_;
    std::size_t verb_;
    std::size_t parameter_;
};

}  // namespace

TitleDebugRows::TitleDebugRows(MenuHost* host, std::function<void(const std::string&)> onReply)
    : host_(host), onReply_(std::move(onReply)) {
    // Without a menu, selections_ and warpPath_ stay empty, so every later bounds check finds
    // nothing to act on.
    const psx::game::TitleDebugMenu* debug = menu();
    if (debug == nullptr) {
        return;
    }
    // Every warp level starts at its first place.
    warpPath_.assign(warpLevels(), 0);
    for (const psx::game::DebugVerb& verb : debug->verbs) {
        // selections_ gets one entry per verb in the same order as debug->verbs, which the verb
        // bounds checks elsewhere rely on.
        auto& selection = selections_.emplace_back();
        // Parameters beyond the array size get no selection.
        for (std::size_t j = 0; j < verb.params.size() && j < selection.size(); ++j) {
            const DebugParam& param = verb.params[j];
            const bool listed = param.kind == DebugParamKind::named || param.kind == DebugParamKind::word;
            // Named and word parameters index a list, so they start at 0; the others start at
            // their lower bound. All of them start as given, optional ones included.
            selection[j] = {listed ? 0 : param.lo, true};
        }
    }
}

const psx::game::TitleDebugMenu* TitleDebugRows::menu() const {
    // The menu is looked up through the host on every call and is never cached; it is null only
    // when host_ is.
    return host_ != nullptr ? &host_->core().runtime.debugMenu() : nullptr;
}

// Id of the empty readout div that debugMarkup emits, for example index 2 gives "debug_readout_2".
std::string TitleDebugRows::readoutId(std::size_t index) { return fmt::format("debug_readout_{}", index); }

std::size_t TitleDebugRows::warpLevels() const {
    const psx::game::TitleDebugMenu* debug = menu();
    return debug != nullptr ? debug->warpCatalogue.kinds.size() : 0;
}

std::string TitleDebugRows::debugMarkup() const {
    const psx::game::TitleDebugMenu* debug = menu();
    if (debug == nullptr) {
        return {};
    }
    std::string markup;
    // True until a heading has been written. The warp heading counts as the first one, so every
    // later section heading gets " spaced".
    bool firstHeading = warpLevels() == 0;
    if (!firstHeading) {
        markup += "<div class=\"section-heading\">Warp</div>";
        for (std::size_t level = 0; level < warpLevels(); ++level) {
            // Level keys run "debug:warp:0", "debug:warp:1", and so on, matching bind's parsing.
            markup += row("adjust", fmt::format("{}:{}", kWarpKey, level), debug->warpCatalogue.kinds[level],
                          warpText(level));
        }
        markup += row("action", kWarpKey, "Go", "");
    }
    for (const psx::game::TitleDebugMenu::Section& section : debug->sections) {
        std::string body;
        for (std::size_t readout : section.readouts) {
            body += "<div class=\"readout\" id=\"" + readoutId(readout) + "\"></div>";
        }
        for (std::size_t v : section.verbs) {
            // Out-of-range indices and verbs not marked inMenu are skipped. A section with no
            // shown verbs and no readouts therefore gets an empty body and no heading.
            if (v >= debug->verbs.size() || !debug->verbs[v].inMenu) {
                continue;
            }
            const psx::game::DebugVerb& verb = debug->verbs[v];
            for (std::size_t j = 0; j < verb.params.size(); ++j) {
                // Verb 3, parameter 1 gives the key "debug:3:1"; the verb's action row below gets
                // "debug:3".
                body += row("adjust", fmt::format("{}{}:{}", kDebugPrefix, v, j), verb.params[j].name, valueText(v, j));
            }
            body += row("action", fmt::format("{}{}", kDebugPrefix, v), verb.help, "");
        }
        if (body.empty()) {
            continue;
        }
        markup += fmt::format("<div class=\"section-heading{}\">{}</div>", firstHeading ? "" : " spaced",
                              rmlTextMarkup(section.title));
        markup += body;
        firstHeading = false;
    }
    // Reached only when there is no warp catalogue and every section was empty.
    if (markup.empty()) {
        markup = paragraph("This title declares no debug routes.", true);
    }
    return markup;
}

std::string TitleDebugRows::aboutMarkup() const {
    if (host_ == nullptr) {
        return {};
    }
    std::string markup;
    const bool identified = host_->title() != nullptr;
    if (identified) {
        markup += paragraph(fmt::format("{} ({})", host_->title()->displayName, host_->title()->serial), false);
    }
    if (!host_->productName().empty()) {
        // The product line is styled as a hint only when a title paragraph comes before it.
        markup += paragraph(fmt::format("{}, a native port on orvanta", host_->productName()), identified);
    }
    // menu() cannot be null here because host_ is not.
    for (std::string_view line : menu()->aboutLines) {
        markup += paragraph(line, true);
    }
    markup += paragraph(fmt::format("Build {}", psx::host::kBuildId), true);
    return markup;
}

std::unique_ptr<RowBinding> TitleDebugRows::bind(std::string_view key) {
    const psx::game::TitleDebugMenu* debug = menu();
    // Warp keys are tested before the general prefix because they also begin with "debug:". Any
    // "debug:warp" key that is neither exact nor a valid level, such as "debug:warp:9" with two
    // levels, binds nothing.
    if (debug != nullptr && key.starts_with(kWarpKey)) {
        if (key == kWarpKey) {
            return std::make_unique<WarpGoBinding>(this);
        }
        const std::string_view rest = key.substr(kWarpKey.size());
        if (rest.starts_with(':')) {
            if (const auto level = parseIndex(rest.substr(1)); level && *level < warpLevels()) {
                return std::make_unique<WarpLevelBinding>(this, static_cast<std::size_t>(*level));
            }
        }
        return nullptr;
    }
    if (!key.starts_with(kDebugPrefix)) {
        return nullptr;
    }
    const std::string_view rest = key.substr(kDebugPrefix.size());
    // For "3:1", colon is 1, the verb text is "3" and the parameter text is "1". For "3", colon is
    // npos and substr takes the whole text. For "3:", the empty parameter text fails to parse.
    const std::size_t colon = rest.find(':');
    const auto verb = parseIndex(rest.substr(0, colon));
    if (!verb || debug == nullptr || *verb >= debug->verbs.size()) {
        return nullptr;
    }
    const auto v = static_cast<std::size_t>(*verb);
    if (colon == std::string_view::npos) {
        return std::make_unique<DebugRunBinding>(this, v);
    }
    const auto parameter = parseIndex(rest.substr(colon + 1));
    if (!parameter || *parameter >= debug->verbs[v].params.size()) {
        return nullptr;
    }
    return std::make_unique<DebugParamBinding>(this, v, static_cast<std::size_t>(*parameter));
}

TitleDebugRows::Range TitleDebugRows::rangeOf(const DebugParam& param) const {
    if (param.kind == DebugParamKind::named || param.kind == DebugParamKind::word) {
        // Listed kinds range over the names: a count of 5 gives 0..4, while a count of 0 or no
        // count function gives {0, -1}, which is empty.
        const int count = param.names.count ? param.names.count(host_->core()) : 0;
        return {0, static_cast<std::int64_t>(count) - 1};
    }
    return {param.lo, param.hi};
}

std::string TitleDebugRows::nameOf(const DebugParam& param, std::int64_t value) const {
    // Without a name function the name is empty, which valueText shows as the bare number for
    // named parameters.
    return param.names.name ? param.names.name(host_->core(), static_cast<int>(value)) : std::string();
}

std::string TitleDebugRows::valueText(std::size_t verb, std::size_t parameter) const {
    const psx::game::TitleDebugMenu* debug = menu();
    // parameter is checked against kMaxDebugParams as well as the verb's parameters, because each
    // verb's selection array holds only that many.
    if (debug == nullptr || verb >= selections_.size() || parameter >= debug->verbs[verb].params.size() ||
        parameter >= psx::game::kMaxDebugParams) {
        return kNotGiven;
    }
    const DebugParam& param = debug->verbs[verb].params[parameter];
    const Selection& selection = selections_[verb][parameter];
    const Range range = rangeOf(param);
    // An optional parameter stepped to absent, or one with no values, shows "-".
    if (!selection.set || range.empty()) {
        return kNotGiven;
    }
    // Clamping is needed because a list's count is read from the running core on each call and can
    // differ from when the value was picked.
    const std::int64_t x = std::clamp(selection.value, range.lo, range.hi);
    switch (param.kind) {
        case DebugParamKind::integer:
            return std::to_string(x);
        case DebugParamKind::hex:
            return hexText(x);
        case DebugParamKind::named: {
            const std::string name = nameOf(param, x);
            // Shows "4 - name", or just "4" when no name exists.
            return name.empty() ? std::to_string(x) : fmt::format("{} - {}", x, name);
        }
        case DebugParamKind::word:
            return nameOf(param, x);
        case DebugParamKind::text:
            break;
    }
    return kNotGiven;
}

// step cycles the parameter through a ring of positions. For an optional parameter with range
// 2..4, absent is 1 and n is 4. Position 0 means not given and positions 1..3 mean 2..4. From 4
// (position 3), dir +1 wraps to 0 and unsets it. A required parameter at 2 (position 0) with dir
// -1 wraps to position 2, which gives 4.
void TitleDebugRows::step(std::size_t verb, std::size_t parameter, int dir) {
    const psx::game::TitleDebugMenu* debug = menu();
    if (debug == nullptr || verb >= selections_.size() || parameter >= debug->verbs[verb].params.size() ||
        parameter >= psx::game::kMaxDebugParams) {
        return;
    }
    const DebugParam& param = debug->verbs[verb].params[parameter];
    const Range range = rangeOf(param);
    if (range.empty()) {
        return;
    }
    Selection& selection = selections_[verb][parameter];
    const std::int64_t absent = param.optional ? 1 : 0;
    const std::int64_t n = range.hi - range.lo + 1 + absent;
    const std::int64_t position =
        selection.set ? std::clamp(selection.value, range.lo, range.hi) - range.lo + absent : 0;
    const std::int64_t next = wrapped(position, dir, n);
    // While unset, value holds lo - 1; nothing reads it because every reader checks set first.
    selection.set = !(param.optional && next == 0);
    selection.value = range.lo + next - absent;
}

std::string TitleDebugRows::line(std::size_t verb) const {
    const psx::game::TitleDebugMenu* debug = menu();
    if (debug == nullptr || verb >= debug->verbs.size()) {
        return {};
    }
    const psx::game::DebugVerb& spec = debug->verbs[verb];
    std::string text(spec.name);
    for (std::size_t j = 0; j < spec.params.size() && j < psx::game::kMaxDebugParams; ++j) {
        const DebugParam& param = spec.params[j];
        const Selection& selection = selections_[verb][j];
        const Range range = rangeOf(param);
        // Arguments are positional, so the first unset, empty or text parameter ends the line, and
        // later parameters are left out even when they are given.
        if (!selection.set || range.empty() || param.kind == DebugParamKind::text) {
            break;
        }
        const std::int64_t x = std::clamp(selection.value, range.lo, range.hi);
        switch (param.kind) {
            case DebugParamKind::integer:
            // Named parameters send the number rather than the name; word parameters send the
            // name.
            case DebugParamKind::named:
                text += " " + std::to_string(x);
                break;
            case DebugParamKind::hex:
                text += " " + hexText(x);
                break;
            case DebugParamKind::word:
                text += " " + nameOf(param, x);
                break;
            case DebugParamKind::text:
                break;
        }
    }
    return text;
}

bool TitleDebugRows::available(std::size_t verb) const {
    const psx::game::TitleDebugMenu* debug = menu();
    if (debug == nullptr || verb >= debug->verbs.size()) {
        return false;
    }
    const psx::game::DebugVerb& spec = debug->verbs[verb];
    // A verb with no refusal check is always available; otherwise an empty refusal text means it
    // is allowed.
    return !spec.refusal || spec.refusal(host_->core()).empty();
}

void TitleDebugRows::run(std::size_t verb) { send(line(verb)); }

void TitleDebugRows::send(const std::string& line) {
    const psx::game::TitleDebugMenu* debug = menu();
    std::string reply;
    // A missing menu, or a line the menu does not run, gets a reply naming the line. Either way
    // the reply is logged and passed to onReply_.
    if (debug == nullptr || !debug->run(host_->core(), psx::debug::CommandArgs(line), reply)) {
        reply = "not a debug verb: " + line;
    }
    keplin::info(kChannel, "debug menu '{}': {}", line, reply);
    if (onReply_) {
        onReply_(reply);
    }
}

std::span<const psx::game::WarpPlace> TitleDebugRows::warpChoices(std::size_t level) const {
    const psx::game::TitleDebugMenu* debug = menu();
    if (debug == nullptr || level >= warpPath_.size()) {
        return {};
    }
    // For path [2, 0, ...] and level 2, the loop walks to places[2].children[0].children. An index
    // above that points past a list gives an empty span.
    std::span<const psx::game::WarpPlace> places = debug->warpPlaces(host_->core());
    for (std::size_t above = 0; above < level; ++above) {
        if (warpPath_[above] >= places.size()) {
            return {};
        }
        places = places[warpPath_[above]].children;
    }
    return places;
}

std::string TitleDebugRows::warpText(std::size_t level) const {
    const std::span<const psx::game::WarpPlace> choices = warpChoices(level);
    if (level >= warpPath_.size() || warpPath_[level] >= choices.size()) {
        return kNotGiven;
    }
    return choices[warpPath_[level]].name;
}

void TitleDebugRows::warpStep(std::size_t level, int dir) {
    // warpChoices is empty for a level past warpPath_, so this return also guards the indexing
    // below.
    const auto n = static_cast<std::int64_t>(warpChoices(level).size());
    if (n == 0) {
        return;
    }
    warpPath_[level] = static_cast<std::size_t>(wrapped(static_cast<std::int64_t>(warpPath_[level]), dir, n));
    // Deeper levels reset to 0 because their lists hang off this pick, so old indices would point
    // into another parent's children.
    std::fill(warpPath_.begin() + static_cast<std::ptrdiff_t>(level) + 1, warpPath_.end(), 0);
}

bool TitleDebugRows::warpAvailable() const {
    // A non-empty list at the deepest level means every index above it resolved.
    if (warpPath_.empty() || warpChoices(warpPath_.size() - 1).empty()) {
        return false;
    }
    // menu() is not null here, because warpPath_ is filled only when the constructor found a menu.
    const psx::game::WarpCatalogue& catalogue = menu()->warpCatalogue;
    return !catalogue.refusal || catalogue.refusal(host_->core()).empty();
}

void TitleDebugRows::warpGo() {
    std::string path;
    for (std::size_t level = 0; level < warpPath_.size(); ++level) {
        // A path of [2, 0, 1] is sent as "warp 2/0/1".
        path += (level == 0 ? "" : "/") + std::to_string(warpPath_[level]);
    }
    send("warp " + path);
}

}  // namespace psx::ui
