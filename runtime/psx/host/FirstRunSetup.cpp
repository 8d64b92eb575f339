/*
 * Runs the first-run screen that asks the player for the title's disc image, and saves the
 * accepted image. run builds a setup_ui Session whose validator, validateChoice, refuses paths
 * SavedDisc cannot recover and otherwise asks judge. judge opens the image and selects the boot
 * executable from it. A View draws the session and turns browse requests into file dialogs. When
 * the session reaches accepted, the path the validator left in `picked` is saved. Without
 * interaction the screen is drawn once offscreen and the missing disc is logged.
 */
#include "psx/host/FirstRunSetup.h"

#include <SDL3/SDL_timer.h>

#include <fmt/format.h>

#include "keplin/log.h"
#include "keplin/text.h"
#include "psx/host/DiscPicker.h"
#include "psx/host/ExecutableSelection.h"
#include "psx/host/SavedDisc.h"
#include "psx/host/TitleDisc.h"
#include "setup_ui/Session.h"
#include "setup_ui/View.h"

namespace psx::host {

namespace {

constinit const keplin::Channel kSetup{"setup"};

// The screen's turns are paced near the display's rate: it only waits for the player.
constexpr Uint32 kTurnMilliseconds = 16;
// The screen's starting size; the view is resizable.
constexpr int kScreenWidth = 960;
constexpr int kScreenHeight = 540;
constexpr const char* kNoChooser = "No file chooser could open here: type the image's path above.";

setup_ui::Config screenWording(const TitleIdentity& identity) {
    setup_ui::Config config;
    config.title = fmt::format("{} setup", identity.displayName);
    config.message = fmt::format("{} needs your {} disc image.", identity.displayName, identity.serial);
    config.hint = "A .chd image of the original disc. It is checked before anything is saved.";
    config.footer = "The original game is not included.";
    config.files = {{"disc", "", "Game disc"}};
    config.accept_archive = false;
    config.adopt_in_place = true;
    config.browse_label = "Choose disc image";
    config.accepted_message = "Disc accepted.";
    config.path_label = "Or type or paste the image's path:";
    config.use_label = "Use this image";
    return config;
}

void logNoDisc(const TitleIdentity& identity) {
    // Names the title's own variable when it has one, else the generic one.
    const char* variable = identity.discEnvVar != nullptr ? identity.discEnvVar : "ORVANTA_DISC";
    keplin::error(kSetup, "{} has no disc: set {} or ORVANTA_DISC, or set ORVANTA_SHOW_WINDOW=1 to choose one",
                  identity.displayName, variable);
}

// The session's validator: `picked` is the path to save once the verdict is empty.
std::string validateChoice(const FirstRunSetup& setup, const std::vector<setup_ui::StagedFile>& files,
                           std::string& picked) {
    // Cleared first, so a rejected choice leaves nothing that run could save.
    picked.clear();
    // Exactly one staged file is accepted; none or several get the same prompt.
    if (files.size() != 1) {
        return "choose one disc image";
    }
    const std::filesystem::path& image = files.front().path;
    // A path that would not come back from "disc-path" is refused now, not
    // accepted and then lost at the next start.
    if (const std::optional<std::string> problem = SavedDisc::unrecoverable(image)) {
        return fmt::format("{} cannot be remembered where it lies: {}",
                           keplin::text::printable(image.filename().string()), *problem);
    }
    std::string verdict = setup.judge(image);
    if (verdict.empty()) {
        picked = image.string();
    }
    return verdict;
}

}  // namespace

std::string FirstRunSetup::judge(const std::filesystem::path& image) const {
    const std::string name = image.filename().string();
    TitleDisc title(image);
    // Only a disc that opens is searched for the boot executable; anything else is refused by its
    // file name.
    if (!title.disc.isOpen()) {
        return name + " is not a CHD disc image";
    }
    const SelectionResult selection = selectDiscExecutable(title.disc, identity);
    // An empty verdict means the image is accepted.
    if (selection) {
        return {};
    }
    return fmt::format("{} is not {} ({}): {}", name, identity.displayName, identity.serial, selection.message);
}

FirstRunSetup::Outcome FirstRunSetup::run(bool interactive, std::string_view cause) const {
    if (!cause.empty()) {
        keplin::warn(kSetup, "{}", cause);
    }
    // Written by the validator lambda below, and read after the session reports accepted.
    std::string picked;
    setup_ui::Session session(
        screenWording(identity), setup_ui::SessionOptions{},
        [&](const std::vector<setup_ui::StagedFile>& files) { return validateChoice(*this, files, picked); });
    // Non-interactive runs draw offscreen, so no window appears.
    setup_ui::View view(session, {.title = session.config().title,
                                  .width = kScreenWidth,
                                  .height = kScreenHeight,
                                  .resizable = true,
                                  .font_path = {},
                                  .display_scale = 0,
                                  .icon = nullptr,
                                  .offscreen = !interactive});
    if (!view.open()) {
        // Only a warning when nobody asked for the screen; the missing disc is then the error that
        // gets logged.
        if (!interactive) {
            // Nobody asked to see this screen: its trouble is secondary to the missing disc.
            keplin::warn(kSetup, "the {} setup screen could not open: {}", identity.displayName, view.last_error());
            logNoDisc(identity);
        } else {
            keplin::error(kSetup, "the {} setup screen could not open: {}", identity.displayName, view.last_error());
        }
        return Outcome::failed;
    }
    // Draws one offscreen frame, then fails, since nobody can answer the screen.
    if (!interactive) {
        view.frame();
        view.close();
        logNoDisc(identity);
        return Outcome::failed;
    }
    DiscPicker picker;
    for (;;) {
        if (!view.running()) {
            view.close();
            keplin::info(kSetup, "{} setup was closed without a disc", identity.displayName);
            return Outcome::closed;
        }
        for (const setup_ui::Request request : view.poll()) {
            if (request == setup_ui::Request::close) {
                view.finish();
            } else if (request == setup_ui::Request::browse) {
                // A set chooser replaces the desktop dialog; a cancelled dialog returns nothing
                // and changes nothing.
                if (const std::optional<std::filesystem::path> image = chooser ? chooser() : picker.choose()) {
                    view.choose(*image);
                } else if (!chooser && !picker.failure.empty()) {
                    view.ask_for_path(kNoChooser);
                }
            }
        }
        // Validation runs each turn before the status check, so a choice validated this turn is
        // seen at once.
        session.validate_if_ready();
        if (session.status() == setup_ui::Status::accepted) {
            view.frame();
            view.close();
            // picked holds the accepted path, because validateChoice sets it only when the verdict
            // is empty.
            return SavedDisc(identity).save(picked) ? Outcome::ready : Outcome::failed;
        }
        view.frame();
        SDL_Delay(kTurnMilliseconds);
    }
}

}  // namespace psx::host
