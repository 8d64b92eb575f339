/*
 * Supplies the default platform behaviour: time from a steady clock, log messages forwarded to the
 * keplin log at the matching level, a clipboard held only in this object, and cursor and keyboard
 * calls that do nothing.
 */
#include "uidoc/SystemInterface.h"

#include <chrono>

#include "keplin/log.h"

namespace uidoc {

double SystemInterface::GetElapsedTime() {
    // The start is taken on the first call, so that call returns about 0 and later calls measure
    // from it.
    static const auto start = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool SystemInterface::LogMessage(LogType type, const std::string& message) {
    switch (type) {
        case LogType::Error:
            keplin::error("uidoc", "{}", message);
            break;
        case LogType::Warning:
            keplin::warn("uidoc", "{}", message);
            break;
        case LogType::Info:
            keplin::info("uidoc", "{}", message);
            break;
        case LogType::Debug:
            keplin::debug("uidoc", "{}", message);
            break;
    }
    // Every message is accepted, so callers always go on.
    return true;
}

void SystemInterface::SetMouseCursor(const std::string&) {}

// The text never leaves this object; only GetClipboardText on the same instance sees it.
void SystemInterface::SetClipboardText(const std::string& text) { clipboard_ = text; }

void SystemInterface::GetClipboardText(std::string& text) { text = clipboard_; }

void SystemInterface::ActivateKeyboard(float, float, float) {}

void SystemInterface::DeactivateKeyboard() {}

}  // namespace uidoc
