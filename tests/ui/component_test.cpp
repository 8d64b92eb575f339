// The base of the menu's parts over plain documents of the layer.
#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "ui/Component.h"
#include "uidoc/layer.h"

namespace {

using psx::ui::Component;
using testsupport::linesStartingWith;

// LayerTest supplies loadBody, context and clickOn.
class ComponentTest : public LayerTest {};

// set_text stores "<" escaped as "&lt;". Repeating the same text writes and logs nothing, so
// exactly one text line appears. A null element is accepted and ignored.
TEST_F(ComponentTest, UnchangedTextIsNeitherWrittenNorLogged) {
    uidoc::ElementDocument* document = loadBody("<div id=\"label\">old</div>");
    uidoc::Element* label = document->GetElementById("label");
    const std::vector<std::string> lines = testsupport::captureLines("rmlui", [&] {
        psx::ui::set_text(label, "a < b");
        psx::ui::set_text(label, "a < b");
    });
    EXPECT_EQ(label->GetInnerRML(), "a &lt; b");
    const std::vector<std::string> written = linesStartingWith(lines, "[rmlui] text ");
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0], "[rmlui] text #label = \"a < b\"");
    psx::ui::set_text(nullptr, "nothing");
}

TEST_F(ComponentTest, ADisabledComponentRefusesTheFocusForItselfAndItsChildren) {
    // tab-index auto lets the row take focus, and outer.focus() passes it to the adopted child.
    uidoc::ElementDocument* document =
        loadBody("<div id=\"outer\"><div id=\"row\">Row</div></div>", "#row { display: block; tab-index: auto; }");
    uidoc::Element* row = document->GetElementById("row");
    Component outer(document->GetElementById("outer"));
    Component& child = outer.adopt<Component>(row);
    EXPECT_TRUE(outer.focus()) << "the child takes it";
    EXPECT_EQ(context->GetFocusElement(), row);

    // Disabling the focused child drops the focus and sets the disabled attribute. A second
    // disable leaves it disabled, and enabling both restores focusability.
    child.set_disabled(true);
    EXPECT_EQ(context->GetFocusElement(), nullptr) << "a disabled element never keeps the focus";
    EXPECT_TRUE(row->HasAttribute("disabled"));
    child.set_disabled(true);
    EXPECT_TRUE(child.disabled());
    outer.set_disabled(true);
    EXPECT_FALSE(outer.focus());
    outer.set_disabled(false);
    child.set_disabled(false);
    EXPECT_FALSE(row->HasAttribute("disabled"));
    EXPECT_TRUE(outer.focus());
}

// contains counts the element itself and its descendants. A null element or a component over null
// gives false, and selected is false with no element.
TEST_F(ComponentTest, ContainmentWalksUpFromTheElement) {
    uidoc::ElementDocument* document = loadBody("<div id=\"a\"><p id=\"b\">x</p></div><div id=\"c\"></div>");
    const Component a(document->GetElementById("a"));
    EXPECT_TRUE(a.contains(document->GetElementById("a")));
    EXPECT_TRUE(a.contains(document->GetElementById("b")));
    EXPECT_FALSE(a.contains(document->GetElementById("c")));
    EXPECT_FALSE(a.contains(nullptr));
    const Component none(nullptr);
    EXPECT_FALSE(none.contains(document));
    EXPECT_FALSE(none.selected());
}

// Destroying a component removes its listener while the element lives on. With a counting and an
// empty listener both registered, one click raises the count only once. The element is removed
// before its component is reset.
TEST_F(ComponentTest, ListenersLiveWithTheComponentAndSurviveTheirElementsRemoval) {
    uidoc::ElementDocument* document =
        loadBody("<div id=\"button\">Go</div>", "#button { display: block; width: 50px; height: 20px; }");
    uidoc::Element* element = document->GetElementById("button");
    int clicks = 0;
    {
        Component component(element);
        component.listen(nullptr, uidoc::EventId::Click, [&](uidoc::Event&) { ++clicks; });
        clickOn(element);
        EXPECT_EQ(clicks, 1);
    }
    clickOn(element);
    EXPECT_EQ(clicks, 1) << "the listener left with its component";

    Component none(nullptr);
    none.listen(nullptr, uidoc::EventId::Click, [&](uidoc::Event&) { ++clicks; });

    auto component = std::make_unique<Component>(element);
    component->listen(nullptr, uidoc::EventId::Click, [&](uidoc::Event&) { ++clicks; });
    component->listen(nullptr, uidoc::EventId::Click, {});
    clickOn(element);
    EXPECT_EQ(clicks, 2) << "an empty callback swallows the event";
    document->RemoveChild(element);
    component.reset();
}

}  // namespace
