/*
 * Tests the uidoc event layer on a form document loaded by LayerTest: click bubbling and click
 * matching, capture-phase key listeners that can stop propagation, tab order, modal focus,
 * text-field editing, dispatch that outlives removed elements, caret placement from a press, and
 * hover. SetUp shows the form modally with document focus and runs an update, so layout boxes are
 * valid before any test reads them. Listeners are stack objects wrapped by FunctionListener, and
 * tests remove them before they go out of scope.
 */
#include <functional>
#include <string>
#include <vector>

#include "layer.h"
#include "uidoc/ElementFormControl.h"
#include "uidoc/EventListener.h"
#include "uidoc/Input.h"

namespace {

using uidoc::Element;
using uidoc::Event;
using uidoc::EventId;
namespace Input = uidoc::Input;

// Wraps a callable as a listener. The listener is registered by pointer, so it must stay alive
// until it is removed.
class FunctionListener : public uidoc::EventListener {
public:
    explicit FunctionListener(std::function<void(Event&)> call) : call_(std::move(call)) {}
    void ProcessEvent(Event& event) override { call_(event); }

private:
    std::function<void(Event&)> call_;
};

class Events : public LayerTest {
protected:
    uidoc::ElementFormControl* field(const char* id) {
        return dynamic_cast<uidoc::ElementFormControl*>(document->GetElementById(id));
    }
    // Sends one byte per call, so it only types single-byte characters correctly.
    void typeAscii(const std::string& text) {
        for (const char c : text) {
            context->ProcessTextInput(std::string(1, c));
        }
    }
    void SetUp() override {
        LayerTest::SetUp();
        document = load(uidoc_fixtures::formDocument());
        ASSERT_NE(document, nullptr);
        document->Show(uidoc::ModalFlag::Modal, uidoc::FocusFlag::Document);
        // This update lays the document out, so border boxes used by mouse positions are
        // meaningful.
        context->Update();
    }
    uidoc::ElementDocument* document = nullptr;
};

TEST_F(Events, ClickOnATextSpanInsideAButtonBubblesToTheDocument) {
    uidoc::Element* save = document->GetElementById("save");
    save->SetInnerRML("<span id=\"inner\">Save</span>");
    std::vector<std::string> seen;
    FunctionListener listener([&](Event& event) {
        // Records target@current. The listener sits on the document, whose current element reports
        // the tag body.
        seen.push_back(event.GetTargetElement()->GetId() + "@" + event.GetCurrentElement()->GetTagName());
    });
    document->AddEventListener(EventId::Click, &listener);
    clickOn(document->GetElementById("inner"));
    EXPECT_EQ(seen, (std::vector<std::string>{"inner@body"}));

    // A press on one element and a release on another is no click.
    context->ProcessMouseMove(static_cast<int>(save->GetBorderBox().Left() + 2),
                              static_cast<int>(save->GetBorderBox().Top() + 2), 0);
    context->ProcessMouseButtonDown(0, 0);
    context->ProcessMouseMove(5, 5, 0);
    context->ProcessMouseButtonUp(0, 0);
    EXPECT_EQ(seen.size(), 1u);
    document->RemoveEventListener(EventId::Click, &listener);
}

TEST_F(Events, CaptureSeesKeysFirstAndStoppingKeepsThemFromTheField) {
    std::vector<std::string> order;
    FunctionListener capture([&](Event& event) {
        const int key = event.GetParameter<int>("key_identifier", 0);
        order.push_back("capture " + std::to_string(key));
        // Only a Return without Ctrl is stopped. A Ctrl+Return passes through to the field.
        if (key == Input::KI_RETURN && event.GetParameter<int>("ctrl_key", 0) == 0) {
            event.StopPropagation();
        }
    });
    FunctionListener target([&](Event&) { order.push_back("target"); });
    // The true argument registers this listener for the capture phase, so it runs on the document
    // before the field's own listener.
    document->AddEventListener(EventId::Keydown, &capture, true);
    uidoc::ElementFormControl* description = field("description");
    description->AddEventListener(EventId::Keydown, &target);
    ASSERT_TRUE(description->Focus());

    context->ProcessKeyDown(Input::KI_ESCAPE, 0);
    context->ProcessKeyDown(Input::KI_RETURN, 0);
    // The stopped Return inserts nothing. The Ctrl+Return that follows inserts a newline.
    EXPECT_EQ(description->GetValue(), "");
    context->ProcessKeyDown(Input::KI_RETURN, Input::KM_CTRL);
    EXPECT_EQ(description->GetValue(), "\n");
    // Escape reaches the target, the plain Return stops at capture, and Ctrl+Return reaches both
    // listeners.
    EXPECT_EQ(order, (std::vector<std::string>{"capture " + std::to_string(Input::KI_ESCAPE), "target",
                                               "capture " + std::to_string(Input::KI_RETURN),
                                               "capture " + std::to_string(Input::KI_RETURN), "target"}));
    document->RemoveEventListener(EventId::Keydown, &capture, true);
    description->RemoveEventListener(EventId::Keydown, &target);
}

TEST_F(Events, TabFollowsDocumentOrderSkippingHiddenAndDisabledAndWraps) {
    // A disabled button and a field with display none both drop out of the tab order. From
    // summary, Tab goes to save and then wraps back to summary.
    document->GetElementById("cancel")->SetAttribute("disabled", "");
    document->GetElementById("description")->SetProperty("display", "none");
    EXPECT_FALSE(document->GetElementById("cancel")->Focus());
    ASSERT_TRUE(field("summary")->Focus());
    const auto focused = [&] { return context->GetFocusElement()->GetId(); };
    context->ProcessKeyDown(Input::KI_TAB, 0);
    EXPECT_EQ(focused(), "save");
    context->ProcessKeyDown(Input::KI_TAB, 0);
    EXPECT_EQ(focused(), "summary");
    context->ProcessKeyDown(Input::KI_TAB, Input::KM_SHIFT);
    EXPECT_EQ(focused(), "save");
    EXPECT_TRUE(context->GetFocusElement()->IsPseudoClassSet("focus"));
}

TEST_F(Events, AModalDocumentKeepsTheFocus) {
    uidoc::ElementDocument* other =
        context->LoadDocumentFromMemory("<rml><body><button id=\"b\">x</button></body></rml>");
    // Shown without modal flags before the modal one, so the modal document is what blocks
    // focusing b.
    other->Show();
    document->Show(uidoc::ModalFlag::Modal, uidoc::FocusFlag::Document);
    EXPECT_FALSE(other->GetElementById("b")->Focus());
    document->Hide();
    EXPECT_TRUE(other->GetElementById("b")->Focus());
}

TEST_F(Events, FieldsEditWithCaretSelectionClipboardAndMaxLength) {
    uidoc::ElementFormControl* summary = field("summary");
    ASSERT_TRUE(summary->Focus());
    // 250 characters are typed, and maxlength keeps the first 200.
    typeAscii(std::string(250, 'x'));
    EXPECT_EQ(summary->GetValue().size(), 200u);

    summary->SetValue("h\u00e9llo");
    // The caret starts at the end of "héllo". One Left puts it before o, two Shift+Left select
    // "ll", and Ctrl+C copies them.
    context->ProcessKeyDown(Input::KI_LEFT, 0);
    context->ProcessKeyDown(Input::KI_LEFT, Input::KM_SHIFT);
    context->ProcessKeyDown(Input::KI_LEFT, Input::KM_SHIFT);
    context->ProcessKeyDown(Input::KI_C, Input::KM_CTRL);
    // The first Backspace deletes the selection, giving "héo". The second removes é, two bytes but
    // one code point, giving "ho".
    context->ProcessKeyDown(Input::KI_BACK, 0);
    EXPECT_EQ(summary->GetValue(), "h\u00e9o");
    context->ProcessKeyDown(Input::KI_BACK, 0);
    EXPECT_EQ(summary->GetValue(), "ho");
    context->ProcessKeyDown(Input::KI_END, 0);
    // End then Ctrl+V pastes the copied "ll". Return in this single-line field changes nothing.
    context->ProcessKeyDown(Input::KI_V, Input::KM_CTRL);
    EXPECT_EQ(summary->GetValue(), "holl");
    context->ProcessKeyDown(Input::KI_RETURN, 0);
    EXPECT_EQ(summary->GetValue(), "holl");

    // maxlength counts code points, not bytes.
    summary->SetValue(std::string(199, 'a'));
    // 199 a's plus one é reach the limit of 200 code points at 201 bytes, so the second é is
    // refused.
    context->ProcessTextInput("\u00e9\u00e9");
    context->ProcessTextInput("\xC3");  // a broken sequence is dropped
    EXPECT_EQ(summary->GetValue(), std::string(199, 'a') + "\u00e9");
}

TEST_F(Events, APressFocusesAndElementsRemovedInDispatchLiveUntilItEnds) {
    uidoc::Element* summary = document->GetElementById("summary");
    clickOn(summary);
    EXPECT_EQ(context->GetFocusElement(), summary);

    uidoc::Element* actions = document->GetElementById("actions");
    std::string target_id;
    FunctionListener replace([&](Event& event) {
        // Replacing actions' content removes Save during its own click dispatch. The event's
        // target must still be readable.
        actions->SetInnerRML("<button id=\"new\">New</button>");
        target_id = event.GetTargetElement()->GetId();  // the old button, still alive
    });
    document->AddEventListener(EventId::Click, &replace);
    clickOn(document->GetElementById("save"));
    EXPECT_EQ(target_id, "save");
    EXPECT_EQ(document->GetElementById("save"), nullptr);
    EXPECT_NE(document->GetElementById("new"), nullptr);
    document->RemoveEventListener(EventId::Click, &replace);
}

TEST_F(Events, APressInAFieldPutsTheCaretAtTheNearestCharacter) {
    uidoc::ElementFormControl* summary = field("summary");
    summary->SetValue("hello");
    context->Update();
    const uidoc::Rectanglef box = summary->GetBorderBox();
    // Each press is at the field's vertical middle and is followed by an update, so the caret is
    // read after layout.
    const auto pressAt = [&](float x) {
        context->ProcessMouseMove(static_cast<int>(x), static_cast<int>(box.Top() + box.Height() / 2), 0);
        context->ProcessMouseButtonDown(0, 0);
        context->ProcessMouseButtonUp(0, 0);
        context->Update();
    };
    pressAt(box.Left() + 2);
    EXPECT_EQ(summary->GetCaret(), 0u);
    pressAt(box.Right() - 2);
    EXPECT_EQ(summary->GetCaret(), 5u);

    // A value wider than the field is shifted to keep the caret in view; a
    // press at the right edge lands near the end, not in the middle.
    summary->SetValue(std::string(200, 'w'));
    context->Update();
    pressAt(box.Right() - 12);
    // 12 pixels in from the right of 200 w's lands past 190. The visible text is the shifted tail,
    // not the start.
    EXPECT_GT(summary->GetCaret(), 190u);
}

TEST_F(Events, HoverSetsThePseudoClassOnTheChain) {
    uidoc::Element* save = document->GetElementById("save");
    const uidoc::Rectanglef box = save->GetBorderBox();
    // A point 1 pixel inside Save's corner hovers both Save and its ancestor actions.
    context->ProcessMouseMove(static_cast<int>(box.Left() + 1), static_cast<int>(box.Top() + 1), 0);
    EXPECT_TRUE(save->IsPseudoClassSet("hover"));
    EXPECT_TRUE(document->GetElementById("actions")->IsPseudoClassSet("hover"));
    // The computed style only picks up the hover rule after an update.
    context->Update();
    EXPECT_EQ(save->GetComputedStyle().background_color, (uidoc::Colourb{0x40, 0x78, 0xea, 255}));
    // Leaving the context clears hover along the chain.
    context->ProcessMouseLeave();
    EXPECT_FALSE(save->IsPseudoClassSet("hover"));
}

}  // namespace
