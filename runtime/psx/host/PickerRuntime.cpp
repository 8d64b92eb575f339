/*
 * Implements the picker runtime's debug verbs. The menu registers "picker", "pick" and "select",
 * and each handler calls back into the runtime. pick and select only check a request and record it
 * in pendingPick, pendingFocus or pendingSteps; the picker session drains these on its next turn.
 * Until a session binds content, every handler answers with a refusal.
 */
#include "psx/host/PickerRuntime.h"

#include <fmt/format.h>

#include "psx/host/PickerContent.h"

namespace psx::host {
namespace {

// The reply of listing and pick while no picker session has bound content.
constexpr std::string_view kNotUp = "refused: the selector is not up";

}  // namespace

PickerRuntime::Menu::Menu(PickerRuntime& runtime) {
    using psx::game::DebugCall;
    using psx::game::DebugNames;
    using psx::game::DebugParam;
    section("Title Selection");
    // Each lambda captures the runtime by reference. That holds because the menu is a member of
    // the runtime, which is also why the runtime cannot be copied.
    verb({.name = "picker", .help = "List the titles", .run = [&runtime](const DebugCall& call) {
              call.reply = runtime.listing();
          }});
    // The completions are computed at call time, so they follow whichever content is bound at that
    // moment, and there are none when no content is bound.
    const DebugNames slugs{[&runtime](Core&) { return runtime.panelCount(); },
                           [&runtime](Core&, int i) { return runtime.panelSlug(i); }};
    verb({.name = "pick",
          .help = "Start a title",
          .params = {DebugParam::word("title", slugs)},
          .run = [&runtime](const DebugCall& call) { call.reply = runtime.pick(call.args.texts[0]); },
          .inMenu = true});
    // Step words come first, then the slugs. With 3 panels the count is 5: index 0 is "left", 1 is
    // "right", and 2 maps to panelSlug(0).
    const DebugNames stepsThenSlugs{
        [&runtime](Core&) { return runtime.panelCount() + static_cast<int>(kSteps.size()); },
        [&runtime](Core&, int i) {
            const auto steps = static_cast<int>(kSteps.size());
            return i < steps ? std::string(kSteps[static_cast<std::size_t>(i)]) : runtime.panelSlug(i - steps);
        }};
    verb({.name = "select",
          .help = "Move the selection",
          .params = {DebugParam::word("panel", stepsThenSlugs)},
          .run = [&runtime](const DebugCall& call) { call.reply = runtime.select(call.args.texts[0]); }});
}

// The menu's lambdas keep a reference to this runtime while it is still being built; they run only
// later, when a verb is called.
PickerRuntime::PickerRuntime() : menu(*this) {}

int PickerRuntime::panelCount() const { return content != nullptr ? content->panelCount() : 0; }

std::string PickerRuntime::panelSlug(int i) const {
    if (i < 0 || i >= panelCount()) {
        return {};
    }
    // The range check above also covers a null content, because panelCount returns 0 then.
    return std::string(content->panelTitle(i).identity->slug);
}

std::string PickerRuntime::listing() const { return content != nullptr ? content->listing() : std::string(kNotUp); }

std::string PickerRuntime::pick(std::string_view name) {
    if (content == nullptr) {
        return std::string(kNotUp);
    }
    std::string error;
    const TitleAvailability* title = content->findAvailable(name, error);
    if (title == nullptr) {
        return fmt::format("refused: {}", error);
    }
    // Stores the catalog slug rather than the name as typed. The session looks the title up again
    // when it takes the request.
    pendingPick = std::string(title->identity->slug);
    return fmt::format("ok: starting {}", *pendingPick);
}

std::string PickerRuntime::select(std::string_view which) {
    if (content == nullptr || panelCount() == 0) {
        return "refused: there are no panels to select";
    }
    if (which == kSteps[0] || which == kSteps[1]) {
        // Requests add up until the session drains them. For example, "right", "right", "left"
        // leaves +1.
        pendingSteps += which == kSteps[1] ? 1 : -1;
        return fmt::format("ok: step {}", which);
    }
    // Any word that is not a step word is treated as a panel slug.
    pendingFocus = content->panelOf(which);
    return fmt::format("ok: panel {} ({})", *pendingFocus, which);
}

}  // namespace psx::host
