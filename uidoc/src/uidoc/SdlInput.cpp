/*
 * Converts SDL events into calls on a uidoc Context. ConvertKey maps SDL keycodes to Input key
 * identifiers, and ConvertModifiers maps SDL modifier bits to Input modifier flags.
 * InputEventHandler sends each mouse, wheel, key and text event to the matching Context method,
 * scaling pointer positions by the window's pixel density. It returns whether the event type was
 * one it handles.
 */
#include "uidoc/SdlInput.h"

#include "uidoc/Context.h"

namespace uidoc {

namespace {

// Left, right and middle become 0, 1 and 2. Other buttons become their SDL number minus one, so
// SDL's X1 (4) becomes 3.
int buttonIndex(Uint8 button) {
    switch (button) {
        case SDL_BUTTON_LEFT:
            return 0;
        case SDL_BUTTON_RIGHT:
            return 1;
        case SDL_BUTTON_MIDDLE:
            return 2;
        default:
            return button - 1;
    }
}

}  // namespace

// The range cases assume the SDL keycodes and the Input identifiers in each range run in the same
// consecutive order. The letters use SDL's a to z codes, so Shift does not change the key
// identifier.
Input::KeyIdentifier ConvertKey(SDL_Keycode key) {
    if (key >= SDLK_A && key <= SDLK_Z) {
        return static_cast<Input::KeyIdentifier>(Input::KI_A + static_cast<int>(key - SDLK_A));
    }
    if (key >= SDLK_0 && key <= SDLK_9) {
        return static_cast<Input::KeyIdentifier>(Input::KI_0 + static_cast<int>(key - SDLK_0));
    }
    if (key >= SDLK_F1 && key <= SDLK_F12) {
        return static_cast<Input::KeyIdentifier>(Input::KI_F1 + static_cast<int>(key - SDLK_F1));
    }
    switch (key) {
        case SDLK_SPACE:
            return Input::KI_SPACE;
        case SDLK_BACKSPACE:
            return Input::KI_BACK;
        case SDLK_TAB:
            return Input::KI_TAB;
        case SDLK_RETURN:
            return Input::KI_RETURN;
        case SDLK_KP_ENTER:
            return Input::KI_NUMPADENTER;
        case SDLK_ESCAPE:
            return Input::KI_ESCAPE;
        case SDLK_PAGEUP:
            return Input::KI_PRIOR;
        case SDLK_PAGEDOWN:
            return Input::KI_NEXT;
        case SDLK_END:
            return Input::KI_END;
        case SDLK_HOME:
            return Input::KI_HOME;
        case SDLK_LEFT:
            return Input::KI_LEFT;
        case SDLK_UP:
            return Input::KI_UP;
        case SDLK_RIGHT:
            return Input::KI_RIGHT;
        case SDLK_DOWN:
            return Input::KI_DOWN;
        case SDLK_DELETE:
            return Input::KI_DELETE;
        default:
            return Input::KI_UNKNOWN;
    }
}

// Either the left or the right key of each pair sets the flag. Other modifiers, such as GUI and
// caps lock, are dropped.
int ConvertModifiers(SDL_Keymod modifiers) {
    int state = 0;
    if ((modifiers & SDL_KMOD_CTRL) != 0) {
        state |= Input::KM_CTRL;
    }
    if ((modifiers & SDL_KMOD_SHIFT) != 0) {
        state |= Input::KM_SHIFT;
    }
    if ((modifiers & SDL_KMOD_ALT) != 0) {
        state |= Input::KM_ALT;
    }
    return state;
}

// Returns false without a context, or for event types not listed below, so the caller can handle
// those itself.
bool InputEventHandler(Context* context, SDL_Window* window, const SDL_Event& event) {
    if (context == nullptr) {
        return false;
    }
    // SDL reports pointer positions in window coordinates. Multiplying by the density gives
    // pixels, so at density 2 an x of 10.6 becomes 21 after truncation.
    const float density = window != nullptr ? SDL_GetWindowPixelDensity(window) : 1.0f;
    // Mouse events take the current global modifier state. Key events use the modifiers carried in
    // the event itself.
    const int modifiers = ConvertModifiers(SDL_GetModState());
    const auto move = [&](float x, float y) {
        context->ProcessMouseMove(static_cast<int>(x * density), static_cast<int>(y * density), modifiers);
    };
    switch (event.type) {
        case SDL_EVENT_MOUSE_MOTION:
            move(event.motion.x, event.motion.y);
            return true;
        case SDL_EVENT_MOUSE_BUTTON_DOWN:
            // The pointer is moved to the press point first, so the button event goes to whatever
            // lies under it even if no motion event came before.
            move(event.button.x, event.button.y);
            context->ProcessMouseButtonDown(buttonIndex(event.button.button), modifiers);
            return true;
        case SDL_EVENT_MOUSE_BUTTON_UP:
            move(event.button.x, event.button.y);
            context->ProcessMouseButtonUp(buttonIndex(event.button.button), modifiers);
            return true;
        case SDL_EVENT_MOUSE_WHEEL:
            // SDL's y is positive when the wheel turns away from the user. It is negated here, so
            // that turn reaches the context as a negative delta.
            context->ProcessMouseWheel(-event.wheel.y, modifiers);
            return true;
        case SDL_EVENT_WINDOW_MOUSE_LEAVE:
            context->ProcessMouseLeave();
            return true;
        case SDL_EVENT_KEY_DOWN:
            context->ProcessKeyDown(ConvertKey(event.key.key), ConvertModifiers(event.key.mod));
            return true;
        case SDL_EVENT_KEY_UP:
            context->ProcessKeyUp(ConvertKey(event.key.key), ConvertModifiers(event.key.mod));
            return true;
        case SDL_EVENT_TEXT_INPUT:
            // A text event with no text is still reported as handled.
            if (event.text.text != nullptr) {
                context->ProcessTextInput(event.text.text);
            }
            return true;
        default:
            return false;
    }
}

}  // namespace uidoc
