/*
 * Tests the bug-report form built from a draft's report. Its markup must match the document
 * layer's fixture apart from style-sheet layout, and it loads modally with focus on the summary.
 * Keys and clicks move the outcome from Open to SaveRequested or Cancelled. A rejected save
 * returns it to Open with the error shown, and Cancelled is final.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "bug_report/Draft.h"
#include "bug_report/Form.h"
#include "support/files.h"
#include "support/log_capture.h"
#include "uidoc/ElementFormControl.h"
#include "uidoc/Input.h"
#include "uidoc/form_layout.h"
#include "uidoc/layer.h"

namespace {

namespace Input = uidoc::Input;
using bug_report::AttachmentRole;
using bug_report::Draft;
using bug_report::Form;

const bug_report::FormOptions kOptions{"Fira Sans", "Report a bug"};

// The form and the fixture lay their style sheets out apart: compare the
// markup with the sheet left out, and the sheet with every run of white
// space made one blank.
std::string outsideStyle(const std::string& text) {
    const std::size_t open = text.find("<style>") + 7;
    const std::size_t close = text.find("</style>");
    return text.substr(0, open) + text.substr(close);
}
// Returns the sheet with white-space runs made single blanks and one leading blank removed.
std::string styleOf(const std::string& text) {
    const std::size_t open = text.find("<style>") + 7;
    std::string sheet = text.substr(open, text.find("</style>") - open);
    sheet = std::regex_replace(sheet, std::regex("\\s+"), " ");
    return sheet.substr(sheet.front() == ' ' ? 1 : 0);
}

class FormTest : public LayerTest {
protected:
    void SetUp() override {
        LayerTest::SetUp();
        std::string error;
        // The creation time is floored to whole microseconds before it is passed in.
        std::optional<Draft> opened =
            Draft::open(scratch / "reports", "orvanta",
                        std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now()), error);
        ASSERT_TRUE(opened) << error;
        draft.emplace(std::move(*opened));
    }
    void TearDown() override {
        // The form, built on the layer fixture's context, is destroyed before that fixture's own
        // tear-down runs.
        form.reset();
        LayerTest::TearDown();
    }

    void attach(const std::string& file, AttachmentRole role, const std::string& label) {
        testsupport::writeBytes(draft->directory() / file, std::vector<std::uint8_t>{0});
        std::string error;
        ASSERT_TRUE(draft->attach(file, role, label, error)) << error;
    }
    // The draft the document layer's form fixture shows.
    void attachFixtureFiles() {
        attach("shot.png", AttachmentRole::Screenshot, "Screenshot");
        attach("ref.png", AttachmentRole::Reference, "Reference");
        // The label holds markup characters, so matching the fixture checks that they are escaped.
        attach("owners.jsonl", AttachmentRole::Context, "<b> &");
    }
    // Finds the form's document through the summary it focuses.
    void openForm() {
        form = std::make_unique<Form>(*context, *draft, kOptions);
        context->Update();
        const uidoc::Element* focused = context->GetFocusElement();
        // Stays null when nothing took focus, as when the document failed to load.
        shown = focused == nullptr ? nullptr : focused->GetOwnerDocument();
    }
    uidoc::ElementFormControl* field(const char* id) {
        // Null for an id that is missing or not a form control.
        return dynamic_cast<uidoc::ElementFormControl*>(shown->GetElementById(id));
    }
    void type(const std::string& text) {
        for (const char c : text) {
            // One text-input event per character, as typing would send.
            context->ProcessTextInput(std::string(1, c));
        }
    }

    testsupport::ScratchDirectory scratch{"bug-report-form"};
    std::optional<Draft> draft;
    std::unique_ptr<Form> form;
    uidoc::ElementDocument* shown = nullptr;
};

TEST_F(FormTest, ADraftLikeTheFixtureGivesItsMarkupAndLayout) {
    attachFixtureFiles();
    const std::string text = Form::documentText(draft->report(), kOptions);
    const std::string fixture = uidoc_fixtures::formDocument();
    EXPECT_EQ(outsideStyle(text), outsideStyle(fixture));
    EXPECT_EQ(styleOf(text), styleOf(fixture));

    openForm();
    ASSERT_TRUE(form->loaded());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(context->GetFocusElement()->GetId(), "summary");
    EXPECT_TRUE(shown->IsModal());
    // Relative paths in the document resolve inside the draft directory.
    EXPECT_EQ(shown->ResolvePath("shot.png"), (draft->directory() / "shot.png").string());
    uidoc_fixtures::expectFormLayout(shown);

    form.reset();
    // Destroying the form drops the focus it held.
    EXPECT_EQ(context->GetFocusElement(), nullptr);
}

TEST_F(FormTest, WithoutPicturesTheOtherFilesAreNamedAndNothingGapsAboveTheSummary) {
    attach("owners.jsonl", AttachmentRole::Context, "");
    attach("repro.pad", AttachmentRole::Reproduction, "Pad recording");
    const std::string text = Form::documentText(draft->report(), kOptions);
    EXPECT_NE(text.find("<div id=\"pictures\"></div>"), std::string::npos);
    // A context file with no label is named by its file name, while the recording is named by its
    // label.
    EXPECT_NE(text.find("<span id=\"attached\">Also attached: owners.jsonl, Pad recording</span>"), std::string::npos);

    openForm();
    ASSERT_NE(shown, nullptr);
    const uidoc::Rectanglef pictures = shown->GetElementById("pictures")->GetBorderBox();
    std::vector<uidoc::Element*> labels;
    shown->GetElementsByTagName(labels, "label");
    ASSERT_FALSE(labels.empty());
    EXPECT_EQ(pictures.Height(), 0);
    // With the empty pictures block, the first label sits just its own 10-pixel margin below it.
    EXPECT_FLOAT_EQ(labels[0]->GetBorderBox().Top(), pictures.Top() + 10);  // the label's own margin only
}

TEST_F(FormTest, KeysRecordTheOutcomeUntilARejectedSaveReopens) {
    attachFixtureFiles();
    openForm();
    type("Sky");
    // Return in the summary moves focus to the description, where Return inserts a newline.
    context->ProcessKeyDown(Input::KI_RETURN, 0);
    EXPECT_EQ(context->GetFocusElement()->GetId(), "description");
    type("a");
    context->ProcessKeyDown(Input::KI_RETURN, 0);
    type("b");
    EXPECT_EQ(form->text().summary, "Sky");
    EXPECT_EQ(form->text().description, "a\nb");
    EXPECT_EQ(form->outcome(), Form::Outcome::Open);

    context->ProcessKeyDown(Input::KI_RETURN, Input::KM_CTRL);
    EXPECT_EQ(form->outcome(), Form::Outcome::SaveRequested);
    EXPECT_EQ(form->text().description, "a\nb");
    // While a save is pending, Escape, the cancel button and requestCancel all leave the outcome
    // unchanged.
    context->ProcessKeyDown(Input::KI_ESCAPE, 0);
    clickOn(shown->GetElementById("cancel"));
    form->requestCancel();
    EXPECT_EQ(form->outcome(), Form::Outcome::SaveRequested);

    // Rejection reopens the form and shows the message as text, not markup.
    form->rejectSave("<x>");
    EXPECT_EQ(form->outcome(), Form::Outcome::Open);
    const uidoc::Element* error = shown->GetElementById("error");
    ASSERT_EQ(error->GetNumChildren(), 1);
    EXPECT_EQ(*error->GetChild(0)->GetText(), "<x>");

    // Ctrl with the numpad Enter does not request a save.
    context->ProcessKeyDown(Input::KI_NUMPADENTER, Input::KM_CTRL);
    EXPECT_EQ(form->outcome(), Form::Outcome::Open);
    context->ProcessKeyDown(Input::KI_ESCAPE, 0);
    EXPECT_EQ(form->outcome(), Form::Outcome::Cancelled);
    // Once cancelled, neither Ctrl+Return nor requestSave changes the outcome.
    context->ProcessKeyDown(Input::KI_RETURN, Input::KM_CTRL);
    form->requestSave();
    EXPECT_EQ(form->outcome(), Form::Outcome::Cancelled);
}

TEST_F(FormTest, AClickInsideAButtonCountsForTheButton) {
    openForm();
    form->fill({"Filled", "by the caller"});
    EXPECT_EQ(field("summary")->GetValue(), "Filled");
    EXPECT_EQ(form->text().description, "by the caller");

    clickOn(shown->GetElementById("panel"));
    EXPECT_EQ(form->outcome(), Form::Outcome::Open);
    uidoc::Element* save = shown->GetElementById("save");
    save->SetInnerRML("<span id=\"save-text\">Save</span>");
    // A click on an element inside the save button counts as a click on the button.
    clickOn(shown->GetElementById("save-text"));
    EXPECT_EQ(form->outcome(), Form::Outcome::SaveRequested);

    // After a rejection, the cancel button works again.
    form->rejectSave("cannot write");
    clickOn(shown->GetElementById("cancel"));
    EXPECT_EQ(form->outcome(), Form::Outcome::Cancelled);
}

TEST_F(FormTest, ADocumentThatFailsToLoadIsCancelledFromTheStart) {
    testsupport::LogCapture log;
    // A NUL byte ends the markup early, so the document does not parse.
    attach("shot.png", AttachmentRole::Screenshot, std::string("cut\0short", 9));
    openForm();
    EXPECT_FALSE(form->loaded());
    // A form whose document failed to load starts cancelled, ignores rejection and reports empty
    // text.
    EXPECT_EQ(form->outcome(), Form::Outcome::Cancelled);
    form->rejectSave("late");
    EXPECT_EQ(form->outcome(), Form::Outcome::Cancelled);
    EXPECT_EQ(form->text().summary, "");
}

}  // namespace
