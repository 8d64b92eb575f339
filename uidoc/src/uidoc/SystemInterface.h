#pragma once

#include <string>

namespace uidoc {

enum class LogType {
    Error,
    Warning,
    Info,
    Debug,
};

// What the platform supplies: time, logging, clipboard, cursors and the
// on/off switch of text input. Every operation has a working default.
class SystemInterface {
public:
    virtual ~SystemInterface() = default;

    // Seconds since some fixed start.
    virtual double GetElapsedTime();
    // Returns true to go on.
    virtual bool LogMessage(LogType type, const std::string& message);
    virtual void SetMouseCursor(const std::string& cursor_name);
    virtual void SetClipboardText(const std::string& text);
    // Leaves the text unchanged when the clipboard holds none.
    virtual void GetClipboardText(std::string& text);
    // A text field took the keyboard focus at this caret (context pixels).
    virtual void ActivateKeyboard(float caret_x, float caret_y, float line_height);
    virtual void DeactivateKeyboard();

private:
    std::string clipboard_;
};

}  // namespace uidoc
