#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "bug_report/Report.h"

namespace uidoc {
class Context;
}

namespace bug_report {

class Draft;

struct FormOptions {
    std::string fontFamily;  // the family the document's body uses
    std::string title;       // the dialog's title and heading
};

// The bug-report dialog: a modal document in the caller's context showing
// the draft's pictures and asking for a summary and a description, with
// Cancel and Save. It only records what the player asked for; the caller
// polls outcome(), reads text(), commits the draft and then destroys the
// form or shows the refusal with rejectSave. It never writes a file.
//
// The form must be destroyed before its context; destruction closes the
// document.
class Form {
public:
    enum class Outcome : std::uint8_t {
        Open = 0,           // the player is editing
        SaveRequested = 1,  // Save or Ctrl+Return: read text() and commit
        Cancelled = 2,      // Cancel or Escape, or the document did not load: final
    };

    Form(uidoc::Context& context, const Draft& draft, const FormOptions& options);
    ~Form();
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;

    bool loaded() const;
    Outcome outcome() const;

    PlayerText text() const;
    void fill(const PlayerText& text);

    // Shows the message literally in the form and lets the player edit and
    // save again.
    void rejectSave(std::string_view message);
    // Act as the buttons would, while the player is still editing.
    void requestSave();
    void requestCancel();

    // The markup of the form for a report: its pictures shown, every other
    // attachment named after "Also attached: ".
    static std::string documentText(const Report& report, const FormOptions& options);

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace bug_report
