/*
 * Checks layout results on documents that LayerTest loads into a 1280x720 context at the default
 * density ratio. Covered are the form fixture's geometry, inline wrapping and centring, flex
 * column centring with min and max clamping, and display versus visibility. It also covers
 * scrolling an overflowing list through ScrollIntoView, Shift+Tab focus and the mouse wheel. Each
 * test reads border boxes right after load(), which has already shown the document and run one
 * Update, so values are exact pixel positions.
 */
#include <gmock/gmock.h>

#include "form_layout.h"
#include "layer.h"

namespace {

using testing::FloatNear;

class Layout : public LayerTest {};

TEST_F(Layout, FormPanelPicturesAndTextArea) { uidoc_fixtures::expectFormLayout(load(uidoc_fixtures::formDocument())); }

TEST_F(Layout, InlineTextWrapsAtSpacesAndAligns) {
    uidoc::ElementDocument* document = loadBody(
        "<div id=\"narrow\">one two three four five six</div><div id=\"centre\"><span id=\"s\">mid</span></div>",
        "div { display: block; font-size: 20px; } #narrow { width: 100px; } #centre { text-align: center; }");
    const uidoc::Rectanglef narrow = document->GetElementById("narrow")->GetBorderBox();
    // A 20px font with 1.2em lines gives 24px per line. Six words cannot fit in 100px on fewer
    // than three lines. Because the height is a whole multiple of 24, no partial line or padding
    // is added.
    EXPECT_GE(narrow.Height(), 3 * 24);  // several lines of 1.2 em
    EXPECT_EQ(static_cast<int>(narrow.Height()) % 24, 0);
    const uidoc::Rectanglef span = document->GetElementById("s")->GetBorderBox();
    // #centre is a block as wide as the 1280px context, so the centred span's midpoint should land
    // at 640, within one pixel.
    EXPECT_THAT(span.Left() + span.Width() / 2, FloatNear(640, 1));
}

TEST_F(Layout, FlexColumnCentresAndMinMaxClamp) {
    uidoc::ElementDocument* document = loadBody(
        "<div id=\"a\"/><div id=\"b\"/>",
        "body { display: flex; flex-direction: column; justify-content: center; align-items: center; height: 100%; }"
        " div { display: block; width: 100%; max-width: 300px; min-height: 50px; height: 10px; }"
        " #b { box-sizing: border-box; padding: 10px; border: 5px #ffffff; max-height: 20px; }");
    const uidoc::Rectanglef a = document->GetElementById("a")->GetBorderBox();
    const uidoc::Rectanglef b = document->GetElementById("b")->GetBorderBox();
    // A 100% width of 1280 is clamped by max-width to 300, and align-items centre puts its left
    // edge at (1280 − 300) / 2 = 490. The 10px height is raised by min-height to 50.
    EXPECT_EQ(a.Width(), 300);
    EXPECT_EQ(a.Left(), 490);
    EXPECT_EQ(a.Height(), 50);
    EXPECT_EQ(b.Height(), 50);  // min-height wins over max-height, as in CSS
    EXPECT_EQ(b.Width(), 300);
    // Two 50px items stack to 100px, and justify-content centre starts the first at (720 − 100) /
    // 2 = 310.
    EXPECT_EQ(a.Top(), (720 - 100) / 2);
}

TEST_F(Layout, DisplayNoneAndVisibility) {
    uidoc::ElementDocument* document =
        loadBody("<div id=\"gone\">x</div><div id=\"hidden\">y</div><div id=\"after\"/>",
                 "div { display: block; height: 10px; } #gone { display: none; } #hidden { visibility: hidden; }");
    // #gone takes no space while the hidden div keeps its 10px, so #after starts at 10. It would
    // start at 0 if visibility removed the box, and at 20 if display none kept it.
    EXPECT_EQ(document->GetElementById("after")->GetBorderBox().Top(), 10);
}

TEST_F(Layout, OverflowScrollsByWheelAndIntoView) {
    std::string rows;
    // Twenty 20px rows make 400px of content in a 100px box. The last row therefore starts at 380,
    // and the list can scroll at most 400 − 100 = 300.
    for (int i = 0; i < 20; ++i) {
        rows += "<div class=\"row\" id=\"r" + std::to_string(i) + "\"/>";
    }
    uidoc::ElementDocument* document =
        loadBody("<div id=\"list\">" + rows + "</div>",
                 "div { display: block; } #list { height: 100px; overflow-y: auto; font-size: 10px; }"
                 " .row { height: 20px; tab-index: auto; }");
    uidoc::Element* list = document->GetElementById("list");
    uidoc::Element* last = document->GetElementById("r19");
    EXPECT_EQ(last->GetBorderBox().Top(), 380);

    last->ScrollIntoView({uidoc::ScrollAlignment::Nearest, uidoc::ScrollAlignment::Nearest});
    // Nearest alignment scrolls just far enough to bring r19's bottom to the list's bottom, which
    // is 300. That leaves r19's top at 380 − 300 = 80.
    EXPECT_EQ(list->GetScrollTop(), 300);
    EXPECT_EQ(last->GetBorderBox().Top(), 80);

    // Rows with tab-index: auto take the focus; Tab back from the first
    // wraps to the last and scrolls it into view again.
    document->GetElementById("r0")->Focus();
    document->GetElementById("r0")->ScrollIntoView();
    EXPECT_EQ(list->GetScrollTop(), 0);
    context->ProcessKeyDown(uidoc::Input::KI_TAB, uidoc::Input::KM_SHIFT);
    EXPECT_EQ(context->GetFocusElement(), last);
    EXPECT_EQ(list->GetScrollTop(), 300);

    // The pointer at (10, 50) lies inside the list, so wheel deltas scroll it. One notch up moves
    // 36 pixels here.
    context->ProcessMouseMove(10, 50, 0);
    context->ProcessMouseWheel(-1, 0);
    EXPECT_EQ(list->GetScrollTop(), 300 - 36);
    // A large upward delta clamps the offset at 0 instead of going negative.
    context->ProcessMouseWheel(-100, 0);
    EXPECT_EQ(list->GetScrollTop(), 0);
}

}  // namespace
