/*
 * Implements the platform calls with SDL. Cursors are looked up by name, created once per system
 * cursor kind, cached in cursors_ and destroyed with the object. The clipboard and elapsed time
 * come straight from SDL. Text input is started and stopped on window_, and those calls do nothing
 * while no window is set.
 */
#include "uidoc/SystemInterfaceSdl.h"

namespace uidoc {

namespace {

constexpr double kMillisecondsPerSecond = 1000.0;

// Any name other than the five listed, including an empty one, maps to the default arrow.
SDL_SystemCursor cursorNamed(const std::string& name) {
    if (name == "text") {
        return SDL_SYSTEM_CURSOR_TEXT;
    }
    if (name == "pointer") {
        return SDL_SYSTEM_CURSOR_POINTER;
    }
    if (name == "cross") {
        return SDL_SYSTEM_CURSOR_CROSSHAIR;
    }
    if (name == "move") {
        return SDL_SYSTEM_CURSOR_MOVE;
    }
    if (name == "unavailable") {
        return SDL_SYSTEM_CURSOR_NOT_ALLOWED;
    }
    return SDL_SYSTEM_CURSOR_DEFAULT;
}

}  // namespace

SystemInterfaceSdl::SystemInterfaceSdl(SDL_Window* window) : window_(window) {}

SystemInterfaceSdl::~SystemInterfaceSdl() {
    for (const auto& [kind, cursor] : cursors_) {
        SDL_DestroyCursor(cursor);
    }
}

// SDL_GetTicks counts milliseconds since SDL was initialised, so 2500 gives 2.5 seconds.
double SystemInterfaceSdl::GetElapsedTime() { return static_cast<double>(SDL_GetTicks()) / kMillisecondsPerSecond; }

void SystemInterfaceSdl::SetMouseCursor(const std::string& cursor_name) {
    const SDL_SystemCursor kind = cursorNamed(cursor_name);
    // operator[] inserts a null entry on first use; if creation fails, the entry stays null and
    // creation is tried again on the next call.
    SDL_Cursor*& cursor = cursors_[kind];
    if (cursor == nullptr) {
        cursor = SDL_CreateSystemCursor(kind);
    }
    if (cursor != nullptr) {
        SDL_SetCursor(cursor);
    }
}

void SystemInterfaceSdl::SetClipboardText(const std::string& text) { SDL_SetClipboardText(text.c_str()); }

void SystemInterfaceSdl::GetClipboardText(std::string& text) {
    // SDL allocates the returned copy, which must be released with SDL_free once it has been
    // copied. On null the text is left as it was.
    char* held = SDL_GetClipboardText();
    if (held != nullptr) {
        text = held;
        SDL_free(held);
    }
}

void SystemInterfaceSdl::ActivateKeyboard(float caret_x, float caret_y, float line_height) {
    if (window_ == nullptr) {
        return;
    }
    // A 1-pixel-wide rectangle at the caret, one line tall, tells SDL where the input method may
    // place its window. The coordinates are truncated to whole pixels.
    const SDL_Rect area{static_cast<int>(caret_x), static_cast<int>(caret_y), 1, static_cast<int>(line_height)};
    SDL_SetTextInputArea(window_, &area, 0);
    SDL_StartTextInput(window_);
}

void SystemInterfaceSdl::DeactivateKeyboard() {
    if (window_ != nullptr) {
        SDL_StopTextInput(window_);
    }
}

}  // namespace uidoc
