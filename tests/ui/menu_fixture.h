#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fixture_title_identity.h"
#include "keplin/cvar.h"
#include "psx/game/Game.h"
#include "psx/game/TitleDebugMenu.h"
#include "psx/game/TitleIntSetting.h"
#include "support/log_capture.h"
#include "support/null_runtime.h"
#include "ui/AssetSet.h"
#include "ui/MenuDocument.h"
#include "ui/RmlUiLibrary.h"
#include "uidoc/Context.h"
#include "uidoc/Core.h"
#include "uidoc/ElementDocument.h"
#include "uidoc/StringUtilities.h"

// The in-game menu headless: the document layer with the overlay's fonts
// and no renderer, the authored menu.rml from the build's asset directory,
// and a title whose runtime declares something of every kind the menu
// binds. Header only, for the menu tests.
namespace menutest {

using psx::game::DebugNames;
using psx::game::DebugParam;
using psx::game::DebugVerb;
using psx::game::WarpPlace;

inline constexpr const char* kDirections[] = {"East", "North", ""};
inline constexpr const char* kStyles[] = {"calm", "wild"};

// Integer settings, one verb of each parameter kind, two warp levels,
// sections with a readout, and about lines; every line the menu sends is kept.
struct MenuRuntime : testsupport::NullRuntime {
    MenuRuntime() {
        menu.section("Tools");
        menu.readout("frame", [](Core&) { return std::string("7"); });
        menu.verb({.name = "spawn",
                   .help = "Spawn some",
                   .params = {DebugParam::integer("count", 1, 3).orAbsent()},
                   .run = record("spawned"),
                   .inMenu = true});
        menu.verb({.name = "poke",
                   .help = "Poke",
                   .params = {DebugParam::hex("addr", 0, 0xFFFF)},
                   .run = record("poked"),
                   .inMenu = true});
        menu.verb({.name = "face",
                   .help = "Face a way",
                   .params = {DebugParam::named("dir", DebugNames::of(kDirections)),
                              DebugParam::word("style", DebugNames::of(kStyles)), DebugParam::text("note")},
                   .run = record("faced"),
                   .refusal = [this](Core&) { return faceRefusal; },
                   .inMenu = true});
        menu.verb({.name = "hidden", .help = "Not listed", .run = record("hidden")});
        menu.aboutLine("A title for the menu tests.");
        menu.warp({.kinds = {"Area", "Stage"},
                   .places = [](Core&) { return places(); },
                   .refusal = [this](Core&) { return warpRefusal; }});
    }

    static std::vector<WarpPlace> places() {
        std::vector<WarpPlace> areas;
        for (const char* name : {"Shore", "Empty", "Caves", "Peak"}) {
            WarpPlace area{.name = name, .children = {}, .arrive = {}};
            if (std::string(name) != "Empty") {
                area.children = {{.name = std::string(name) + " 1", .children = {}, .arrive = arrival()},
                                 {.name = std::string(name) + " 2", .children = {}, .arrive = arrival()}};
            }
            areas.push_back(std::move(area));
        }
        return areas;
    }
    static std::function<std::string(Core&)> arrival() {
        return [](Core&) { return std::string("arrived"); };
    }

    std::function<void(const psx::game::DebugCall&)> record(std::string reply) {
        return [this, reply](const psx::game::DebugCall& call) {
            ran.push_back(call.args);
            call.reply = reply;
        };
    }

    std::span<const psx::game::TitleIntSetting> titleIntSettings() const override { return settings; }

    keplin::cvar::Var<long> zoom{"menu_test_zoom", 5};
    keplin::cvar::Var<long> pinned{"menu_test_pinned", 3};
    psx::game::TitleIntSetting settings[2] = {
        {.key = "zoom", .label = "Zoom & pan", .unit = "%", .var = &zoom, .min = 0, .max = 10, .step = 4},
        {.key = "pinned", .label = "Pinned", .var = &pinned, .min = 2, .max = 9, .step = 0},
    };
    std::vector<psx::game::DebugArgs> ran;
    std::string warpRefusal;
    std::string faceRefusal;
};

// The layer installed with the four overlay fonts, one context, and a game
// over the menu runtime (whose title is the fixture's).
class MenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(uidoc::Initialise());
        psx::ui::AssetSet assets;
        assets.open();
        for (const char* font : psx::ui::RmlUiLibrary::kFonts) {
            ASSERT_TRUE(uidoc::LoadFontFace(assets.resolve(font))) << font;
        }
        menuPath = assets.resolve("menu.rml");
        sheetPath = assets.resolve("menu.rcss");
        context = uidoc::CreateContext("menu", {960, 720});
        ASSERT_NE(context, nullptr);
        game = std::make_unique<Game>(runtime);
        game->title = &testsupport::kFixtureTitle;
        game->productName = "Fixtures";
    }
    void TearDown() override {
        menu.reset();
        uidoc::Shutdown();
    }

    // The authored menu, built over the game (or none); the lines it logged.
    std::vector<std::string> buildAuthored(Game* over) {
        uidoc::ElementDocument* document = context->LoadDocument(menuPath);
        EXPECT_NE(document, nullptr);
        return build(document, over);
    }
    // A menu of the given body under the authored style sheet.
    std::vector<std::string> buildBody(const std::string& body, Game* over) {
        const std::string rml =
            "<rml><head><link type=\"text/rcss\" href=\"" + sheetPath + "\"/></head><body>" + body + "</body></rml>";
        return build(context->LoadDocumentFromMemory(rml, "test-menu.rml"), over);
    }
    std::vector<std::string> build(uidoc::ElementDocument* document, Game* over) {
        return testsupport::captureLines(
            "rmlui", [&] { menu = std::make_unique<psx::ui::MenuDocument>(context, document, hostOf(over)); });
    }

    static psx::ui::MenuHost* hostOf(Game* over) { return over != nullptr ? &over->hooks : nullptr; }

    uidoc::Element* byId(const std::string& id) { return document()->GetElementById(id); }
    uidoc::ElementDocument* document() { return static_cast<uidoc::ElementDocument*>(menu->element()); }
    // The row of the pane whose attribute (action, toggle or adjust) has the value.
    psx::ui::MenuRow* row(const std::string& attribute, const std::string& value) {
        for (psx::ui::MenuPane* pane : menu->panes()) {
            for (psx::ui::MenuRow* candidate : pane->rows()) {
                const std::string* found = candidate->element()->GetAttribute(attribute);
                if (found != nullptr && *found == value) {
                    return candidate;
                }
            }
        }
        ADD_FAILURE() << "no row " << attribute << "=" << value;
        return nullptr;
    }
    // The value text a row shows.
    static std::string valueOf(psx::ui::MenuRow* row) {
        return uidoc::StringUtilities::DecodeRml(row->element()->QuerySelector("value")->GetInnerRML());
    }
    static std::string textOf(uidoc::Element* element) {
        return uidoc::StringUtilities::DecodeRml(element->GetInnerRML());
    }

    MenuRuntime runtime;
    std::unique_ptr<Game> game;
    uidoc::Context* context = nullptr;
    std::unique_ptr<psx::ui::MenuDocument> menu;
    std::string menuPath;
    std::string sheetPath;
};

}  // namespace menutest
