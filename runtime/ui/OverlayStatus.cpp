/*
 * Loads a small built-in RML document from memory with two strips, a paused mark and a timed
 * notice, and shows or hides each strip through its display property. setPaused and showNotice
 * change one strip, and update, given the current time, hides the notice once its end time has
 * passed; every change then calls followElements so the document is shown exactly while either
 * part is. The document is unloaded from the same context on destruction, and when it fails to
 * load every call changes nothing.
 */
#include "ui/OverlayStatus.h"

#include <fmt/format.h>

#include "keplin/log.h"
#include "ui/Component.h"
#include "uidoc/Context.h"
#include "uidoc/ElementDocument.h"

namespace psx::ui {

namespace {

constexpr const char* kChannel = "rmlui";

// Two strips across the screen (flex rows while shown), each centring one
// box in the menu's colours: the paused mark near the top, the notice near
// the foot. Neither takes the keyboard or the pointer: the document lies
// beneath the menu and the form.
constexpr std::string_view kStyleSheet =
    "body { width: 100%; height: 100%; font-family: \"Fira Sans\"; font-size: 18dp; color: #e9e9ee; }\n"
    ".strip { position: absolute; left: 0dp; right: 0dp; flex-direction: row; "
    "justify-content: center; }\n"
    "#paused_strip { top: 16dp; }\n"
    "#notice_strip { bottom: 24dp; }\n"
    ".box { display: block; max-width: 90%; padding: 8dp 18dp; background-color: #1b1c21; "
    "border: 1dp #4b4e5c; border-radius: 6dp; }\n";

constexpr const char* kSourceName = "[overlay status]";

std::string documentText() {
    return fmt::format(
        "<rml><head><title>Status</title><style>{}</style></head><body>"
        "<div class=\"strip\" id=\"paused_strip\"><div class=\"box\" id=\"paused\"></div></div>"
        "<div class=\"strip\" id=\"notice_strip\"><div class=\"box\" id=\"notice\"></div></div>"
        "</body></rml>",
        kStyleSheet);
}

}  // namespace

OverlayStatus::OverlayStatus(uidoc::Context& context)
    : context_(context), document_(context.LoadDocumentFromMemory(documentText(), kSourceName)) {
    if (document_ == nullptr) {
        keplin::error(kChannel, "the overlay's status line did not load; pauses and notices go unshown");
        return;
    }
    paused_ = document_->GetElementById("paused_strip");
    notice_ = document_->GetElementById("notice_strip");
    // The paused text is written once here; setPaused only shows or hides its strip.
    set_text(document_->GetElementById("paused"), kPausedText);
    showElement(paused_, false);
    showElement(notice_, false);
}

OverlayStatus::~OverlayStatus() {
    if (document_ != nullptr) {
        context_.UnloadDocument(document_);
    }
}

void OverlayStatus::setPaused(bool paused) {
    // A call with the state already shown does nothing, so it may be called every frame.
    if (paused != pausedShown_) {
        pausedShown_ = paused;
        showElement(paused_, paused);
        followElements();
    }
}

void OverlayStatus::showNotice(const std::string& text, Clock::time_point now) {
    if (document_ == nullptr) {
        return;
    }
    set_text(document_->GetElementById("notice"), text);
    noticeShown_ = true;
    // A new notice replaces the text and restarts the timer from now, so a second notice halfway
    // through lasts a full kNoticeShown from the second call.
    noticeEnds_ = now + kNoticeShown;
    showElement(notice_, true);
    followElements();
}

void OverlayStatus::update(Clock::time_point now) {
    // The notice hides on the first update at or after noticeEnds_, so how long it really shows
    // depends on how often update runs.
    if (noticeShown_ && now >= noticeEnds_) {
        noticeShown_ = false;
        showElement(notice_, false);
        followElements();
    }
}

bool OverlayStatus::shown() const { return document_ != nullptr && (pausedShown_ || noticeShown_); }

void OverlayStatus::showElement(uidoc::Element* element, bool shown) {
    if (element == nullptr) {
        return;
    }
    element->SetProperty("display", shown ? "flex" : "none");
}

// The document shows while either part does, without taking the focus.
void OverlayStatus::followElements() {
    if (document_ == nullptr) {
        return;
    }
    if (shown()) {
        document_->Show(uidoc::ModalFlag::None, uidoc::FocusFlag::None, uidoc::ScrollFlag::None);
    } else {
        document_->Hide();
    }
}

}  // namespace psx::ui
