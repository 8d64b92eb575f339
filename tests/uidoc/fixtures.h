/*
 * Supplies the shared test inputs: a style sheet string, a builder that wraps it into the complete
 * form markup, and the path of the single font file the fixtures load. formDocument places
 * kFormSheet in a style element, appends one more body rule after it, then builds a panel holding
 * two picture slots, text fields, an attachment note, an error span and an action row. The img
 * sources come from the caller's arguments. The layout, markup and render tests load this document
 * and reach its parts through the ids it sets.
 */
#pragma once

#include <string>

// The bug-report form as its owner builds it: markup and style sheet
// exactly as the form writes them. The setup screen's are the library's
// own (setup_ui/Assets.h).
namespace uidoc_fixtures {

// Sizes are in dp, so they scale with the context's density ratio. The panel's 3% insets, the
// pictures' 49% width under space-between, and the textarea's 7.5em height are what the layout
// expectations measure. At 16dp and one pixel per dp, 7.5em gives 7.5 × 16 = 120.
inline const std::string kFormSheet = R"(
body { width: 100%; height: 100%; background-color: #000000b8; color: #e9e9ee; font-size: 16dp; }
#panel { position: absolute; left: 3%; right: 3%; top: 3%; bottom: 3%; padding: 16dp 20dp;
         background-color: #1b1c21f4; border: 1dp #4b4e5c; border-radius: 8dp; overflow-y: auto; }
h1 { display: block; font-size: 22dp; font-weight: bold; margin-bottom: 12dp; }
#pictures { display: flex; flex-direction: row; flex-wrap: wrap; justify-content: space-between; }
.picture { display: block; width: 49%; margin-bottom: 10dp; }
.picture img { display: block; width: 100%; border: 1dp #4b4e5c; }
.caption { display: block; color: #a9abb8; font-size: 14dp; margin-top: 4dp; }
label { display: block; color: #a9abb8; font-size: 14dp; margin-top: 10dp; margin-bottom: 4dp; }
input.text, textarea { display: block; box-sizing: border-box; width: 100%; padding: 6dp 8dp;
                       background-color: #0e0f13; border: 1dp #565a69; border-radius: 4dp; color: #f2f2f6; }
input.text:focus, textarea:focus { border-color: #7fa8ff; }
textarea { height: 7.5em; }
#attached { display: block; color: #a9abb8; font-size: 14dp; margin-top: 10dp; }
#error { display: block; color: #ff8a80; margin-top: 8dp; }
#actions { display: flex; flex-direction: row; justify-content: flex-end; align-items: center; margin-top: 12dp; }
#hint { color: #8b8d99; font-size: 14dp; margin-right: 16dp; }
button { display: inline-block; padding: 7dp 18dp; margin-left: 8dp; border-radius: 4dp; background-color: #33353f;
         color: #f2f2f6; cursor: pointer; }
button:hover, button:focus { background-color: #454857; }
button#save { background-color: #2f66d6; }
button#save:hover, button#save:focus { background-color: #4078ea; }
)";

// The form of a draft with two pictures and one other attachment whose
// label holds markup.
inline std::string formDocument(const std::string& picture_a = "shot.png", const std::string& picture_b = "ref.png") {
    // The appended body rule comes after the sheet's own body rule, so it adds the font family
    // without touching the sheet. In #attached, &lt;b&gt; &amp; are entities, so they decode to
    // plain text rather than to an element. &#183; in #hint is a numeric reference, and the markup
    // tests check both decodings.
    return "<rml><head><title>Report a bug</title><style>" + kFormSheet +
           "body { font-family: \"Fira Sans\"; }</style></head><body><div id=\"panel\"><h1>Report a bug</h1>"
           "<div id=\"pictures\">"
           "<div class=\"picture\"><img src=\"" +
           picture_a +
           "\"/><span class=\"caption\">Screenshot</span></div>"
           "<div class=\"picture\"><img src=\"" +
           picture_b +
           "\"/><span class=\"caption\">Reference</span></div>"
           "</div><label for=\"summary\">Summary</label><input type=\"text\" class=\"text\" id=\"summary\" "
           "maxlength=\"200\"/><label for=\"description\">What happened, and what you expected</label>"
           "<textarea id=\"description\"></textarea>"
           "<span id=\"attached\">Also attached: &lt;b&gt; &amp;</span>"
           "<span id=\"error\"></span><div id=\"actions\"><span id=\"hint\">Esc cancel &#183; Ctrl+Enter save</span>"
           "<button id=\"cancel\">Cancel</button><button id=\"save\">Save</button></div></div></body></rml>";
}

// LayerTest::SetUp asserts that this file loads, so every layer test fails at setup if the file is
// absent.
inline constexpr const char* kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

}  // namespace uidoc_fixtures
