#pragma once

#include <string>

// The bug-report form and the setup screen as their owners build them:
// markup and style sheets exactly as those screens write them.
namespace uidoc_fixtures {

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

inline const std::string kSetupSheet = R"(
div, p, h1 { display: block; }
body { display: flex; flex-direction: column; justify-content: center; align-items: center; font-family: setup;
       font-size: 19dp; color: #e8ecf4; background-color: #0b0e14; width: 100%; height: 100%; }
#screen { display: block; width: 100%; max-width: 640dp; padding: 3% 4%; }
#title { font-size: 32dp; color: #ffffff; }
#message { color: #8b93a7; margin-top: 6dp; }
#panel { background-color: #141926; border: 1dp #232b3e; padding: 3% 4%; margin-top: 18dp; }
#rows { display: flex; flex-direction: column; }
.row { display: flex; flex-direction: row; align-items: center; width: 100%; min-height: 44dp; padding-top: 6dp;
       padding-bottom: 6dp; }
.row .mark { display: block; width: 30dp; height: 30dp; margin-right: 16dp; background-color: #1b2233;
             border: 2dp #3a4560; }
.row.provided .mark { background-color: #4fc98a; border: 2dp #4fc98a; }
.row .label { color: #8b93a7; font-size: 20dp; }
.row.provided .label { color: #e8ecf4; }
#chooser { margin-top: 20dp; }
#browse { background-color: #1d2740; border: 1dp #2f3d5c; color: #e8ecf4; font-size: 20dp; padding: 16dp;
          text-align: center; }
#browse:hover { background-color: #253252; }
#hint { color: #8b93a7; font-size: 16dp; margin-top: 10dp; }
#progress { height: 10dp; background-color: #232b3e; margin-top: 18dp; visibility: hidden; }
#progress-fill { width: 0%; height: 10dp; background-color: #5aa2ff; }
#status { margin-top: 16dp; color: #8b93a7; min-height: 26dp; font-size: 18dp; }
#status.rejected { color: #ff6b6b; }
#status.accepted { color: #4fc98a; }
#actions { margin-top: 6dp; }
#start { background-color: #5aa2ff; border: 1dp #5aa2ff; color: #0b0e14; font-size: 20dp; padding: 16dp;
         text-align: center; }
#start:hover { background-color: #6fb0ff; }
#start.disabled { background-color: #2a3348; border: 1dp #2a3348; color: #66708a; }
#again { margin-top: 12dp; background-color: #141926; border: 1dp #2f3d5c; color: #8b93a7; font-size: 18dp;
         padding: 13dp; text-align: center; }
#footer { margin-top: 18dp; color: #66708a; font-size: 16dp; }
@media (max-height: 560dp) {
  #screen { padding: 2% 3%; }
  #title { font-size: 24dp; }
  #message { font-size: 17dp; margin-top: 2dp; }
  #panel { margin-top: 10dp; padding: 2% 3%; }
  .row { min-height: 30dp; padding-top: 1dp; padding-bottom: 1dp; }
  .row .mark { width: 22dp; height: 22dp; margin-right: 12dp; }
  .row .label { font-size: 17dp; }
  #chooser { margin-top: 10dp; }
  #browse { font-size: 18dp; padding: 11dp; }
  #hint { font-size: 15dp; margin-top: 6dp; }
  #status { min-height: 20dp; font-size: 16dp; margin-top: 10dp; }
  #actions { margin-top: 4dp; }
  #start { font-size: 18dp; padding: 11dp; }
  #again { font-size: 16dp; padding: 9dp; margin-top: 8dp; }
  #footer { margin-top: 8dp; font-size: 14dp; }
}
@media (max-width: 640dp) {
  #screen { padding: 3% 3%; }
  #title { font-size: 22dp; }
  #message { font-size: 15dp; }
  .row { min-height: 34dp; padding-top: 3dp; padding-bottom: 3dp; }
  .row .mark { width: 22dp; height: 22dp; margin-right: 12dp; }
  .row .label { font-size: 15dp; }
  #browse, #start, #again { font-size: 16dp; padding: 12dp; }
  #hint, #footer { font-size: 13dp; }
}
@media (max-height: 440dp) {
  #screen { padding: 1% 3%; }
  #title { font-size: 21dp; }
  #message { font-size: 15dp; margin-top: 1dp; }
  #panel { margin-top: 6dp; padding: 1% 3%; }
  .row { min-height: 26dp; }
  #chooser { margin-top: 6dp; }
  #browse { font-size: 16dp; padding: 8dp; }
  #hint { font-size: 14dp; margin-top: 4dp; }
  #progress { height: 0dp; margin-top: 0dp; }
  #progress.running { height: 6dp; margin-top: 6dp; }
  #progress-fill { height: 100%; }
  #status { min-height: 18dp; font-size: 15dp; margin-top: 6dp; }
  #start { font-size: 16dp; padding: 8dp; }
  #again { font-size: 15dp; padding: 7dp; margin-top: 6dp; }
  #footer { margin-top: 6dp; font-size: 13dp; }
}
)";

inline const std::string kSetupDocument =
    "<rml><head><link type=\"text/rcss\" href=\"setup.rcss\"/></head><body>"
    "<div id=\"screen\"><h1 id=\"title\">Setup</h1><p id=\"message\">Choose your files to continue.</p>"
    "<div id=\"panel\"><div id=\"rows\"></div>"
    "<div id=\"chooser\"><button id=\"browse\">Choose files</button><p id=\"hint\">or one archive</p></div>"
    "<div id=\"progress\"><div id=\"progress-fill\"></div></div><p id=\"status\"></p>"
    "<div id=\"actions\"><button id=\"start\">Start</button><button id=\"again\">Choose different files</button></div>"
    "</div><p id=\"footer\"></p></div></body></rml>";

inline constexpr const char* kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

}  // namespace uidoc_fixtures
