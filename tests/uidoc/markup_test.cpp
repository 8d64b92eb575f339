/*
 * Exercises the markup parser, the RML serializer, the string encoding helpers and the style
 * cascade through LayerTest's context. Error cases are checked through a LogCapture whose
 * contains() searches the log text written during the test: malformed and over-deep markup, and
 * bad declarations. Each of these must name the source URL and line. Other tests cover
 * context-name uniqueness, refusal of non-font files, and resolving paths against the document
 * URL. The last test loads the setup screen's own style sheet at several context sizes and ratios
 * to see which media block applies.
 */
#include <string>

#include "layer.h"
#include "setup_ui/Assets.h"
#include "support/log_capture.h"
#include "uidoc/ElementFormControl.h"
#include "uidoc/EventListener.h"
#include "uidoc/StringUtilities.h"

namespace {

using uidoc::Element;

// Counts the events it receives and how often it is detached. The replace test uses the detach
// count to confirm that each listener registration on a removed element is let go once.
class CountingListener : public uidoc::EventListener {
public:
    void ProcessEvent(uidoc::Event&) override { ++events; }
    void OnDetach(Element*) override { ++detached; }
    int events = 0;
    int detached = 0;
};

class Markup : public LayerTest {};

TEST_F(Markup, FormParsesWithItsIdsAndDecodedText) {
    uidoc::ElementDocument* document = load(uidoc_fixtures::formDocument());
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->GetTitle(), "Report a bug");
    for (const char* id :
         {"panel", "pictures", "summary", "description", "attached", "error", "actions", "hint", "cancel", "save"}) {
        EXPECT_NE(document->GetElementById(id), nullptr) << id;
    }
    const Element* hint = document->GetElementById("hint");
    ASSERT_EQ(hint->GetNumChildren(), 1);
    // &#183; from the fixture is stored as the UTF-8 middle dot in the hint's single text child.
    EXPECT_EQ(*hint->GetChild(0)->GetText(), "Esc cancel \u00b7 Ctrl+Enter save");
    const Element* attached = document->GetElementById("attached");
    EXPECT_EQ(*attached->GetChild(0)->GetText(), "Also attached: <b> &");
    // An input of type text is built as a form control subclass, so this dynamic_cast finds it.
    EXPECT_NE(dynamic_cast<uidoc::ElementFormControl*>(document->GetElementById("summary")), nullptr);
}

TEST_F(Markup, InnerMarkupReadsBackByteForByteAndDetachesReplacedListeners) {
    uidoc::ElementDocument* document = loadBody("<div id=\"box\"><span id=\"old\"><b id=\"deep\">x</b></span></div>");
    Element* box = document->GetElementById("box");
    CountingListener listener;
    document->GetElementById("deep")->AddEventListener(uidoc::EventId::Click, &listener);
    document->GetElementById("old")->AddEventListener(uidoc::EventId::Keydown, &listener, true);

    // The string mixes doubled spaces, a numeric reference, named entities, single-quoted
    // attributes and a trailing newline. An exact readback therefore shows that the source text is
    // kept as written.
    const std::string rml = "a  &#183; <i class='x'>b</i>&amp;&#39;\n";
    box->SetInnerRML(rml);
    EXPECT_EQ(box->GetInnerRML(), rml);
    // Two registrations exist, a click listener on #deep and a capturing keydown listener on #old.
    // Both are detached with the old subtree.
    EXPECT_EQ(listener.detached, 2);
    EXPECT_EQ(*box->GetChild(0)->GetText(), "a  \u00b7 ");

    box->AppendChild(document->CreateElement("span"));
    // Once a child is appended, the markup is written out again from the tree. &#183; now appears
    // as the raw character and class='x' as class="x", while &amp;, &#39; and the newline survive.
    EXPECT_EQ(box->GetInnerRML(), "a  \u00b7 <i class=\"x\">b</i>&amp;&#39;\n<span></span>");
    EXPECT_EQ(listener.detached, 2);
}

TEST_F(Markup, EncodingRoundTrips) {
    using namespace uidoc::StringUtilities;
    // EncodeRml escapes all five markup characters. DecodeRml leaves an unknown entity and a lone
    // & unchanged. ToUTF8 writes U+1F600 as four bytes and returns an empty string for the lone
    // surrogate 0xD800.
    EXPECT_EQ(EncodeRml("<b> & \"q\" 'a'"), "&lt;b&gt; &amp; &quot;q&quot; &#39;a&#39;");
    EXPECT_EQ(DecodeRml("&lt;b&gt; &amp; &#183;&#x41; &bogus; &"), "<b> & \u00b7A &bogus; &");
    EXPECT_EQ(ToUTF8(0x1F600), "\xF0\x9F\x98\x80");
    EXPECT_EQ(ToUTF8(0xD800), "");
}

TEST_F(Markup, BadMarkupGivesNoDocumentAndNamesWhere) {
    testsupport::LogCapture log;
    EXPECT_EQ(context->LoadDocumentFromMemory("<rml><body>\n  <div></span></body></rml>", "broken.rml"), nullptr);
    EXPECT_TRUE(log.contains("broken.rml:2:"));

    std::string deep = "<rml><body>";
    // Three hundred nested divs exceed the 256-level limit the log reports, and the load yields no
    // document at all.
    for (int i = 0; i < 300; ++i) {
        deep += "<div>";
    }
    for (int i = 0; i < 300; ++i) {
        deep += "</div>";
    }
    EXPECT_EQ(context->LoadDocumentFromMemory(deep + "</body></rml>", "deep.rml"), nullptr);
    EXPECT_TRUE(log.contains("deeper than 256"));
}

TEST_F(Markup, ContextNamesAreUniqueAndNonFontsAreRefused) {
    // LayerTest's context already uses the name "test", so a second context with that name is
    // refused. Both a file that is not a font and a path that does not exist make LoadFontFace
    // return false.
    EXPECT_EQ(uidoc::CreateContext("test", {10, 10}), nullptr);
    EXPECT_FALSE(uidoc::LoadFontFace(std::string(ORVANTA_SOURCE_DIR) + "/CMakeLists.txt"));
    EXPECT_FALSE(uidoc::LoadFontFace("/nonexistent/font.ttf"));
}

TEST_F(Markup, LinkedSheetsAndImagesResolveAgainstTheSource) {
    uidoc::ElementDocument* document =
        load("<rml><head><link type=\"text/rcss\" href=\"sub/look.rcss\"/></head><body/></rml>", "/draft/dir/form.rml");
    ASSERT_NE(document, nullptr);
    // A relative path is joined to the directory of the document's URL, and an absolute path is
    // returned unchanged.
    EXPECT_EQ(document->ResolvePath("shot.png"), "/draft/dir/shot.png");
    EXPECT_EQ(document->ResolvePath("/abs/x.png"), "/abs/x.png");
}

class Style : public LayerTest {};

TEST_F(Style, CascadeBySpecificityThenOrderThenInline) {
    uidoc::ElementDocument* document =
        loadBody("<div id=\"a\" class=\"c\"><span id=\"s\">t</span></div>",
                 "#a { color: #ff0000; } div.c { color: #00ff00; } div { color: #0000ff; font-size: 10px; }"
                 " div { font-size: 20px; } .c span { font-weight: bold; } body { font-family: Fira; }");
    Element* a = document->GetElementById("a");
    Element* span = document->GetElementById("s");
    // The id rule outranks div.c and div, so #a is red. The two div font-size rules tie on
    // specificity, so the later 20px wins. The span inherits red, .c span makes it bold (700), and
    // the family is inherited from body.
    EXPECT_EQ(a->GetComputedStyle().color, (uidoc::Colourb{255, 0, 0, 255}));
    EXPECT_EQ(a->GetComputedStyle().font_size, 20);
    EXPECT_EQ(span->GetComputedStyle().color, (uidoc::Colourb{255, 0, 0, 255}));  // inherited
    EXPECT_EQ(span->GetComputedStyle().font_weight, 700);
    EXPECT_EQ(span->GetComputedStyle().font_family, "Fira");

    // An inline property outranks the id rule, and eight hex digits carry alpha. Dropping class c
    // removes the .c span match, so the weight returns to 400. The Update call applies both
    // changes before they are read.
    a->SetProperty("color", "#11223344");
    a->SetClass("c", false);
    context->Update();
    EXPECT_EQ(a->GetComputedStyle().color, (uidoc::Colourb{0x11, 0x22, 0x33, 0x44}));
    EXPECT_EQ(span->GetComputedStyle().font_weight, 400);
}

TEST_F(Style, UnitsAndPseudoClasses) {
    context->SetDensityIndependentPixelRatio(2);
    uidoc::ElementDocument* document =
        loadBody("<div id=\"a\"><p id=\"b\">x</p></div>",
                 "div { display: block; font-size: 10dp; width: 50%; padding: 1em 2px; } p { display: block; "
                 "font-size: 1.5em; } p:selected { color: #000000; }");
    Element* a = document->GetElementById("a");
    Element* b = document->GetElementById("b");
    // At ratio 2, 10dp is 20px, and the p's 1.5em of its parent's 20 gives 30. The div is 50% of
    // 1280, plus 2px padding on each side, for 644. Its 1em top padding of 20 puts the p at 20.
    EXPECT_EQ(a->GetComputedStyle().font_size, 20);
    EXPECT_EQ(b->GetComputedStyle().font_size, 30);
    EXPECT_EQ(a->GetBorderBox().Width(), 640 + 2 * 2);
    EXPECT_EQ(a->GetBorderBox().Top(), 0);
    EXPECT_EQ(b->GetBorderBox().Top(), 20);
    // The pseudo-class is set from code, and p:selected starts to match after the next Update.
    b->SetPseudoClass("selected", true);
    context->Update();
    EXPECT_EQ(b->GetComputedStyle().color, (uidoc::Colourb{0, 0, 0, 255}));
}

TEST_F(Style, BadDeclarationsAreSkippedNamingSheetAndLine) {
    testsupport::LogCapture log;
    uidoc::ElementDocument* document = load(
        "<rml><head><style>div { display: block;\n  colour: red;\n  width: wide; height: 5px; }</style></head>"
        "<body><div id=\"a\"/></body></rml>",
        "sheet.rml");
    EXPECT_TRUE(log.contains("sheet.rml:2: declaration skipped: unknown property \"colour\""));
    EXPECT_TRUE(log.contains("sheet.rml:3: declaration skipped"));
    EXPECT_EQ(document->GetElementById("a")->GetBorderBox().Height(), 5);
}

TEST_F(Style, SetupMediaBlockFollowsSizeAndRatio) {
    struct Case {
        uidoc::Vector2i size;
        float ratio;
        float actions_margin;  // #actions margin-top: 4dp inside the block, 6dp outside
    };
    // The first two cases use ratio 2 and fall inside the block, so 4dp × 2 = 8. The third uses
    // ratio 1 and falls outside it, so 6dp × 1 = 6.
    const Case cases[] = {{{960, 540}, 2, 8}, {{1920, 1080}, 2, 8}, {{960, 720}, 1, 6}};
    for (const Case& c : cases) {
        // The size and ratio are set before each load so the media block is evaluated for that
        // case. Closing the document at the end of the loop leaves one case's document in the
        // context at a time.
        context->SetDimensions(c.size);
        context->SetDensityIndependentPixelRatio(c.ratio);
        uidoc::ElementDocument* document =
            loadBody("<div id=\"panel\"><div id=\"actions\"><button id=\"start\">Start</button></div></div>",
                     std::string(setup_ui::assets::kDocumentRcss));
        const uidoc::Element* actions = document->GetElementById("actions");
        EXPECT_EQ(actions->GetComputedStyle().margin[uidoc::kTop].value, c.actions_margin)
            << c.size.x << "x" << c.size.y;
        document->Close();
    }
}

}  // namespace
