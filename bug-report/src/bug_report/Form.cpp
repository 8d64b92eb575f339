/*
 * Form builds a modal document for the draft's report from generated markup, with pictures, a
 * summary field, a description field and two buttons. Its Impl listens on that document and
 * changes a shared outcome from Open to Cancelled or SaveRequested. The caller reads outcome() and
 * text(), tries to commit, and on a refusal calls rejectSave. That shows the message and sets the
 * outcome back to Open, so input works again. While the outcome is anything other than Open,
 * events are ignored. The destructor detaches the listener and closes the document.
 */
#include "bug_report/Form.h"

#include "bug_report/Draft.h"
#include "uidoc/Context.h"
#include "uidoc/ElementDocument.h"
#include "uidoc/ElementFormControl.h"
#include "uidoc/EventListener.h"
#include "uidoc/Input.h"
#include "uidoc/StringUtilities.h"

namespace bug_report {

namespace {

// A dark panel inset 3% from every edge of a darkened screen, the pictures
// two to a row. The panel scrolls when its content is taller than the
// window; Escape and Ctrl+Enter reach Cancel and Save at any size.
constexpr std::string_view kStyleSheet =
    "body { width: 100%; height: 100%; background-color: #000000b8; color: #e9e9ee; font-size: 16dp; }\n"
    "#panel { position: absolute; left: 3%; right: 3%; top: 3%; bottom: 3%; padding: 16dp 20dp; "
    "background-color: #1b1c21f4; border: 1dp #4b4e5c; border-radius: 8dp; overflow-y: auto; }\n"
    "h1 { display: block; font-size: 22dp; font-weight: bold; margin-bottom: 12dp; }\n"
    "#pictures { display: flex; flex-direction: row; flex-wrap: wrap; justify-content: space-between; }\n"
    ".picture { display: block; width: 49%; margin-bottom: 10dp; }\n"
    ".picture img { display: block; width: 100%; border: 1dp #4b4e5c; }\n"
    ".caption { display: block; color: #a9abb8; font-size: 14dp; margin-top: 4dp; }\n"
    "label { display: block; color: #a9abb8; font-size: 14dp; margin-top: 10dp; margin-bottom: 4dp; }\n"
    "input.text, textarea { display: block; box-sizing: border-box; width: 100%; padding: 6dp 8dp; "
    "background-color: #0e0f13; border: 1dp #565a69; border-radius: 4dp; color: #f2f2f6; }\n"
    "input.text:focus, textarea:focus { border-color: #7fa8ff; }\n"
    "textarea { height: 7.5em; }\n"
    "#attached { display: block; color: #a9abb8; font-size: 14dp; margin-top: 10dp; }\n"
    "#error { display: block; color: #ff8a80; margin-top: 8dp; }\n"
    "#actions { display: flex; flex-direction: row; justify-content: flex-end; align-items: center; "
    "margin-top: 12dp; }\n"
    "#hint { color: #8b8d99; font-size: 14dp; margin-right: 16dp; }\n"
    "button { display: inline-block; padding: 7dp 18dp; margin-left: 8dp; border-radius: 4dp; "
    "background-color: #33353f; color: #f2f2f6; cursor: pointer; }\n"
    "button:hover, button:focus { background-color: #454857; }\n"
    "button#save { background-color: #2f66d6; }\n"
    "button#save:hover, button#save:focus { background-color: #4078ea; }\n";

// The pictures resolve against this name inside the draft directory; no
// such file is written.
constexpr std::string_view kSourceName = "bug-report.rml";

// Text from the report and the options is escaped, so it shows as text instead of being read as
// markup.
std::string escape(std::string_view text) { return uidoc::StringUtilities::EncodeRml(text); }

// A missing document, a missing id or an element that is not a form control gives null, and
// callers then skip that field.
uidoc::ElementFormControl* field(uidoc::ElementDocument* document, const char* id) {
    return document == nullptr ? nullptr : dynamic_cast<uidoc::ElementFormControl*>(document->GetElementById(id));
}

}  // namespace

// Impl is both the event listener and the owner of the document pointer and outcome that Form's
// methods read and change.
class Form::Impl : public uidoc::EventListener {
public:
    void ProcessEvent(uidoc::Event& event) override {
        // Once a choice is made, further clicks and keys do nothing until rejectSave sets the
        // outcome back to Open.
        if (outcome != Outcome::Open) {
            return;
        }
        if (event.GetId() == uidoc::EventId::Click) {
            clicked(event);
        } else if (event.GetId() == uidoc::EventId::Keydown) {
            keyPressed(event);
        }
    }

    uidoc::ElementDocument* document = nullptr;
    Outcome outcome = Outcome::Open;

private:
    // A click on anything inside a button counts as a click on the button.
    void clicked(const uidoc::Event& event) {
        // The walk goes up from the clicked element through its parents, and the first id "cancel"
        // or "save" decides. For example, clicking the text inside Save finds the button one level
        // up.
        for (const uidoc::Element* element = event.GetTargetElement(); element != nullptr;
             element = element->GetParentNode()) {
            if (element->GetId() == "cancel") {
                outcome = Outcome::Cancelled;
                return;
            }
            if (element->GetId() == "save") {
                outcome = Outcome::SaveRequested;
                return;
            }
        }
    }

    // Heard in the capture phase, so the keys it takes never reach a field.
    void keyPressed(uidoc::Event& event) {
        // A key event without these parameters counts as an unknown key with Ctrl not held.
        const int key = event.GetParameter<int>("key_identifier", uidoc::Input::KI_UNKNOWN);
        const bool ctrl = event.GetParameter<int>("ctrl_key", 0) != 0;
        if (key == uidoc::Input::KI_ESCAPE) {
            outcome = Outcome::Cancelled;
            event.StopPropagation();
        } else if (key == uidoc::Input::KI_RETURN && ctrl) {
            outcome = Outcome::SaveRequested;
            event.StopPropagation();
        } else if (key == uidoc::Input::KI_RETURN && inSummary()) {
            if (uidoc::Element* description = document->GetElementById("description")) {
                description->Focus();
            }
            event.StopPropagation();
        }
    }

    bool inSummary() const {
        const uidoc::Element* focused = document->GetContext()->GetFocusElement();
        return focused != nullptr && focused->GetId() == "summary";
    }
};

Form::Form(uidoc::Context& context, const Draft& draft, const FormOptions& options) : impl_(std::make_unique<Impl>()) {
    // The pictures' relative src values resolve next to this source name, so "shot.png" loads from
    // the draft directory.
    const std::string source = (draft.directory() / kSourceName).string();
    impl_->document = context.LoadDocumentFromMemory(documentText(draft.report(), options), source);
    // If the document fails to load, the form starts as Cancelled, with no listeners and loaded()
    // false.
    if (impl_->document == nullptr) {
        impl_->outcome = Outcome::Cancelled;
        return;
    }
    impl_->document->AddEventListener(uidoc::EventId::Click, impl_.get());
    // true registers the key listener for the capture phase, which is what makes StopPropagation
    // in keyPressed keep a key away from the focused field.
    impl_->document->AddEventListener(uidoc::EventId::Keydown, impl_.get(), true);
    impl_->document->Show(uidoc::ModalFlag::Modal, uidoc::FocusFlag::Document, uidoc::ScrollFlag::Auto);
    if (uidoc::Element* summary = impl_->document->GetElementById("summary")) {
        summary->Focus();
    }
}

Form::~Form() {
    // Both listeners are removed before Close with the same arguments they were added with, while
    // Impl is still alive.
    if (uidoc::ElementDocument* document = impl_->document) {
        document->RemoveEventListener(uidoc::EventId::Click, impl_.get());
        document->RemoveEventListener(uidoc::EventId::Keydown, impl_.get(), true);
        document->Close();
    }
}

bool Form::loaded() const { return impl_->document != nullptr; }

Form::Outcome Form::outcome() const { return impl_->outcome; }

// A field that cannot be found leaves its text empty.
PlayerText Form::text() const {
    PlayerText text;
    if (const uidoc::ElementFormControl* summary = field(impl_->document, "summary")) {
        text.summary = summary->GetValue();
    }
    if (const uidoc::ElementFormControl* description = field(impl_->document, "description")) {
        text.description = description->GetValue();
    }
    return text;
}

void Form::fill(const PlayerText& text) {
    if (uidoc::ElementFormControl* summary = field(impl_->document, "summary")) {
        summary->SetValue(text.summary);
    }
    if (uidoc::ElementFormControl* description = field(impl_->document, "description")) {
        description->SetValue(text.description);
    }
}

void Form::rejectSave(std::string_view message) {
    if (impl_->document == nullptr) {
        return;
    }
    if (uidoc::Element* error = impl_->document->GetElementById("error")) {
        error->SetInnerRML(escape(message));
    }
    // Any outcome, including Cancelled, goes back to Open, so the listener responds again.
    impl_->outcome = Outcome::Open;
}

// A Save request only replaces Open, so a Cancel that has already happened stays.
void Form::requestSave() {
    if (impl_->document != nullptr && impl_->outcome == Outcome::Open) {
        impl_->outcome = Outcome::SaveRequested;
    }
}

void Form::requestCancel() {
    if (impl_->document != nullptr && impl_->outcome == Outcome::Open) {
        impl_->outcome = Outcome::Cancelled;
    }
}

// Picture attachments become images with captions. All others are listed, comma-separated, by
// their label, or by file name when there is no label: labels "log" and "" for "trace.txt" give
// "log, trace.txt".
std::string Form::documentText(const Report& report, const FormOptions& options) {
    const std::string title = escape(options.title);
    std::string text = "<rml><head><title>" + title + "</title><style>";
    text += kStyleSheet;
    // The font family goes in a second body rule after the fixed stylesheet.
    text += "body { font-family: \"" + escape(options.fontFamily) + "\"; }</style></head><body><div id=\"panel\"><h1>" +
            title + "</h1><div id=\"pictures\">";
    std::string attached;
    for (const Attachment& attachment : report.attachments) {
        if (isPicture(attachment.role)) {
            text += "<div class=\"picture\"><img src=\"" + escape(attachment.file) + "\"/><span class=\"caption\">" +
                    escape(attachment.label) + "</span></div>";
        } else {
            attached += attached.empty() ? "" : ", ";
            attached += escape(attachment.label.empty() ? attachment.file : attachment.label);
        }
    }
    // The summary accepts at most 200 characters. The error span starts empty until rejectSave
    // fills it.
    text +=
        "</div><label for=\"summary\">Summary</label><input type=\"text\" class=\"text\" id=\"summary\" "
        "maxlength=\"200\"/><label for=\"description\">What happened, and what you expected</label>"
        "<textarea id=\"description\"></textarea>";
    if (!attached.empty()) {
        text += "<span id=\"attached\">Also attached: " + attached + "</span>";
    }
    text +=
        "<span id=\"error\"></span><div id=\"actions\"><span id=\"hint\">Esc cancel &#183; Ctrl+Enter save</span>"
        "<button id=\"cancel\">Cancel</button><button id=\"save\">Save</button></div></div></body></rml>";
    return text;
}

}  // namespace bug_report
