#pragma once

#include <SDL3/SDL.h>

#include "uidoc/Input.h"

namespace uidoc {

class Context;

// Hands one SDL event to a context: pointer positions times the window's
// pixel density (1 without a window), buttons, the wheel, leaving the
// window, keys with their modifiers (the keypad's Enter apart from Return)
// and text. True when the event was one the layer takes.
bool InputEventHandler(Context* context, SDL_Window* window, const SDL_Event& event);

Input::KeyIdentifier ConvertKey(SDL_Keycode key);
int ConvertModifiers(SDL_Keymod modifiers);

}  // namespace uidoc
