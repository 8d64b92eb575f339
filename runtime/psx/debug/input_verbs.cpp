/*
 * Parses the words of the input verbs and hands them to the console pad or to the host input
 * injector reached through the call. Word 0 is the verb itself, so arguments start at word 1. Pad
 * verbs also accept a trailing "p2" that selects the second port. Host verbs address SDL events to
 * the machine's window by its SDL id and share one reading of the optional press kind and count. A
 * verb that cannot read its words replies with its usage and injects nothing; otherwise it replies
 * with the text the pad or injector returns.
 */
#include "psx/debug/input_verbs.h"

#include <fmt/format.h>

#include <SDL3/SDL_video.h>

#include <optional>
#include <string>

#include "psx/input/HostInput.h"
#include "psx/input/Pad.h"
#include "psx/render/RenderDevice.h"

namespace psx::debug {
namespace {

using psx::input::InjectedPress;
using psx::input::InputInjection;
using psx::input::WindowXY;

// The number of pad frames a tap holds when the tap verb is given no usable count.
constexpr int kDefaultPadTapFrames = 4;
constexpr int kDefaultHostTapCount = 6;
// In an active-low mask a set bit is a released button, so this value means every button is
// released.
constexpr std::uint16_t kAllButtons = 0xFFFF;

InputInjection& injectionOf(const DebugCommands::Call& call) { return reachOf(call).input.injection(); }

// SDL's id of the machine's window; 0 (no window) for a machine without one.
psx::input::WindowId windowId(const DebugCommands::Call& call) {
    SDL_Window* window = reachOf(call).device.window().window();
    return window != nullptr ? SDL_GetWindowID(window) : 0;
}

// The controller port named by a trailing "p2", and the argument count
// without it.
struct PadPort {
    unsigned port = 0;
    std::size_t arguments = 0;
};

// "press cross p2" gives port 1 with one argument, and "press cross" gives port 0 with one. "press
// p2" gives port 1 with none, which the verbs answer with their usage.
PadPort padPortArgs(const CommandArgs& args) {
    const std::size_t words = args.words.size();
    if (words >= 2 && args.word(words - 1) == "p2") {
        // Both the verb and the "p2" word are subtracted from the count.
        return {1, words - 2};
    }
    return {0, words > 0 ? words - 1 : 0};
}

void pressButton(const DebugCommands::Call& call, InjectedPress press, std::string_view usage) {
    const PadPort port = padPortArgs(call.args);
    if (port.arguments < 1) {
        call.reply(usage);
        return;
    }
    // Press and release pass a frame count of 0; only tap passes a length.
    call.reply(reachOf(call).pad.injectButtons(padButtonBit(call.args.word(1)), press, 0, port.port));
}

// The press of a host key or button: word 2 (tap when absent), and word 3's
// count (6 when absent or unreadable).
struct PressWords {
    InjectedPress press = InjectedPress::tap;
    int count = kDefaultHostTapCount;
};

std::optional<PressWords> pressWords(const CommandArgs& args) {
    PressWords words;
    const std::string_view press = args.word(2);
    if (press == "down") {
        words.press = InjectedPress::down;
    } else if (press == "up") {
        words.press = InjectedPress::up;
    } else if (!press.empty() && press != "tap") {
        return std::nullopt;
    }
    words.count = args.integer(3).value_or(kDefaultHostTapCount);
    return words;
}

}  // namespace

void press(const DebugCommands::Call& call) { pressButton(call, InjectedPress::down, "usage: press <button> [p2]"); }

void release(const DebugCommands::Call& call) { pressButton(call, InjectedPress::up, "usage: release <button> [p2]"); }

void hold(const DebugCommands::Call& call) {
    const PadPort port = padPortArgs(call.args);
    const std::optional<std::uint32_t> mask = port.arguments >= 1 ? call.args.hex(1) : std::nullopt;
    if (!mask) {
        call.reply("usage: hold <active-low-hex> [p2]");
        return;
    }
    // Only the low 16 bits are kept. "hold FFFE" presses bit 0 (0x0001) and releases the other
    // fifteen.
    const auto released = static_cast<std::uint16_t>(*mask);
    Pad& pad = reachOf(call).pad;
    std::string pressed;
    // With every bit set there is nothing to press, so the down injection is skipped and only the
    // release is reported.
    if (released != kAllButtons) {
        pressed = pad.injectButtons(static_cast<std::uint16_t>(~released), InjectedPress::down, 0, port.port);
    }
    const std::string let = pad.injectButtons(released, InjectedPress::up, 0, port.port);
    call.reply(pressed.empty() ? let : pressed + "; " + let);
}

void tap(const DebugCommands::Call& call) {
    const PadPort port = padPortArgs(call.args);
    if (port.arguments < 1) {
        call.reply("usage: tap <button> [frames] [p2]");
        return;
    }
    // The count is read only when a second argument exists. In "tap cross p2" the "p2" is never
    // taken for a count, and the tap lasts 4 frames.
    const std::uint32_t given = port.arguments >= 2 ? call.args.number(2).value_or(0) : 0;
    // Zero, an unreadable count and anything above INT32_MAX all fall back to the default, since
    // frames is passed on as an int.
    const int frames = given > 0 && given <= std::uint32_t{INT32_MAX} ? static_cast<int>(given) : kDefaultPadTapFrames;
    call.reply(reachOf(call).pad.injectButtons(padButtonBit(call.args.word(1)), InjectedPress::tap, frames, port.port));
}

void padRecording(const DebugCommands::Call& call) {
    const psx::input::PadRecordReplay& session = reachOf(call).pad.session;
    const std::uint64_t total = session.totalFrames();
    // Anything other than "padrec save <path>" only reports how many frames the session holds.
    if (call.args.word(1) != "save" || call.args.words.size() < 3) {
        call.reply(fmt::format("padrec: {} frames captured; 'padrec save <path> [nframes]' cuts a replay", total));
        return;
    }
    const std::optional<VerbPath> path = requiredPath(call, 2, "usage: padrec save <path> [frames]");
    if (!path) {
        return;
    }
    // The frame count is 0 when absent or unreadable.
    const std::uint64_t frames = call.args.number(3).value_or(0);
    std::string error;
    const bool saved = session.saveRecording(path->c_str(), frames, error);
    // The reply shows the requested count only when it is above zero and below the number
    // captured. With 500 frames captured, asking for 800 or for none shows 500 of 500.
    call.reply(fmt::format("padrec save -> {} ({} of {} frames){}", path->shown(),
                           frames > 0 && frames < total ? frames : total, total,
                           saved ? "" : " FAILED: " + path->described(error)));
}

void key(const DebugCommands::Call& call) {
    const std::optional<PressWords> words = pressWords(call.args);
    if (!words || call.args.word(1).empty()) {
        call.reply("usage: key <name|scancode> [down|up|tap] [frames]");
        return;
    }
    // Word 1 is passed on as given, a key name or a scancode, for the injector to resolve.
    call.reply(injectionOf(call).key(windowId(call), call.args.word(1), words->press, words->count));
}

// Everything after the verb, spaces included, is typed as text, and no usage check is made.
void text(const DebugCommands::Call& call) { call.reply(injectionOf(call).text(windowId(call), call.args.rest(1))); }

void mouse(const DebugCommands::Call& call) {
    const std::string_view what = call.args.word(1);
    InputInjection& injection = injectionOf(call);
    if (what == "wheel") {
        // The verb reads dy first and then an optional dx that defaults to 0, but WindowXY is
        // built as {dx, dy}.
        const std::optional<float> dy = call.args.decimal(2);
        if (!dy) {
            call.reply("usage: mouse wheel <dy> [dx]");
            return;
        }
        call.reply(injection.mouseWheel(windowId(call), WindowXY{call.args.decimal(3).value_or(0.0f), *dy}));
        return;
    }
    if (what == "move") {
        const std::optional<float> x = call.args.decimal(2);
        const std::optional<float> y = call.args.decimal(3);
        if (!x || !y) {
            call.reply("usage: mouse move <x> <y>");
            return;
        }
        call.reply(injection.mouseMove(windowId(call), WindowXY{*x, *y}));
        return;
    }
    // Any other word 1 is taken as a mouse button name and reads the same press and count words as
    // key.
    const std::optional<PressWords> words = pressWords(call.args);
    if (!words || what.empty()) {
        call.reply(
            "usage: mouse move <x> <y> | mouse <left|middle|right|x1|x2> [down|up|tap] [frames] | mouse wheel <dy> "
            "[dx]");
        return;
    }
    call.reply(injection.mouseButton(windowId(call), what, words->press, words->count));
}

void gamepad(const DebugCommands::Call& call) {
    const std::string_view what = call.args.word(1);
    InputInjection& injection = injectionOf(call);
    if (what == "make") {
        // Word 2 is passed on unchecked, and the injector's reply shows whether the make was
        // known.
        call.reply(injection.gamepadMake(call.args.word(2)));
        return;
    }
    if (what == "axis") {
        const std::optional<std::int32_t> value = call.args.integer(3);
        if (!value) {
            call.reply("usage: gamepad axis <name> <value>");
            return;
        }
        call.reply(injection.gamepadAxis(call.args.word(2), *value));
        return;
    }
    const std::optional<PressWords> words = pressWords(call.args);
    if (!words || what.empty()) {
        call.reply(
            "usage: gamepad <button> [down|up|tap] [frames] | gamepad axis <name> <value> | gamepad make "
            "<xbox|playstation|nintendo|generic>");
        return;
    }
    call.reply(injection.gamepadButton(what, words->press, words->count));
}

void touch(const DebugCommands::Call& call) {
    const std::optional<std::int32_t> finger = call.args.integer(1);
    const std::string_view action = call.args.word(2);
    const std::optional<float> x = call.args.decimal(3);
    const std::optional<float> y = call.args.decimal(4);
    InputInjection& injection = injectionOf(call);
    // Finger, x and y must all parse before the action is looked at. Any failure, or an unknown
    // action, falls through to the usage reply below.
    if (finger && x && y) {
        const WindowXY at{*x, *y};
        // A count given with move is read but not passed on.
        const int count = call.args.integer(5).value_or(kDefaultHostTapCount);
        if (action == "down" || action == "up" || action == "tap") {
            const InjectedPress press = action == "down" ? InjectedPress::down
                                        : action == "up" ? InjectedPress::up
                                                         : InjectedPress::tap;
            call.reply(injection.touch(windowId(call), *finger, press, at, count));
            return;
        }
        if (action == "move") {
            call.reply(injection.touchMove(windowId(call), *finger, at));
            return;
        }
    }
    call.reply("usage: touch <finger> <down|move|up|tap> <x> <y> [frames]");
}

}  // namespace psx::debug
