#pragma once

#include <SDL3/SDL.h>

#include <map>
#include <string>

#include "uidoc/SystemInterface.h"

namespace uidoc {

// The platform through SDL: ticks, the clipboard, system cursors, and text
// input switched on for the window while a text field has the focus.
class SystemInterfaceSdl : public SystemInterface {
public:
    explicit SystemInterfaceSdl(SDL_Window* window = nullptr);
    ~SystemInterfaceSdl() override;
    SystemInterfaceSdl(const SystemInterfaceSdl&) = delete;
    SystemInterfaceSdl& operator=(const SystemInterfaceSdl&) = delete;

    void SetWindow(SDL_Window* window) { window_ = window; }

    double GetElapsedTime() override;
    void SetMouseCursor(const std::string& cursor_name) override;
    void SetClipboardText(const std::string& text) override;
    void GetClipboardText(std::string& text) override;
    void ActivateKeyboard(float caret_x, float caret_y, float line_height) override;
    void DeactivateKeyboard() override;

private:
    SDL_Window* window_;
    std::map<SDL_SystemCursor, SDL_Cursor*> cursors_;
};

}  // namespace uidoc
