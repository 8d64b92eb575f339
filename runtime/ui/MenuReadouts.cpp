/*
 * Finds the menu's live text elements by id in the owning document: the video readout, the debug
 * status line and one element per title debug readout, its id given by TitleDebugRows::readoutId.
 * Each update rewrites the video sizes and every bound title readout from the host's Core;
 * set_status writes the status line on demand. Without a host the video line shows kNoMachine and
 * no title readouts are bound.
 */
#include "ui/MenuReadouts.h"

#include <fmt/format.h>

#include "keplin/log.h"
#include "psx/core/Core.h"
#include "psx/game/GameRuntime.h"
#include "psx/game/TitleDebugMenu.h"
#include "psx/render/VideoStatus.h"
#include "ui/MenuHost.h"
#include "ui/TitleDebugRows.h"
#include "uidoc/ElementDocument.h"

namespace psx::ui {

namespace {

constinit keplin::Channel kChannel("rmlui");

// What the video readout shows without a machine.
constexpr psx::render::VideoStatus kNoMachine{.scale = 1, .internalWidth = 320, .internalHeight = 240};

}  // namespace

MenuReadouts::MenuReadouts(uidoc::Element* element, MenuHost* host) : Component(element), host_(host) {
    uidoc::ElementDocument* document = element != nullptr ? element->GetOwnerDocument() : nullptr;
    if (document == nullptr) {
        return;
    }
    video_ = document->GetElementById("video_readout");
    status_ = document->GetElementById("debug_status");
    // Only elements actually found count: video present, status missing and 2 of 3 title readouts
    // found gives 1 + 0 + 2 = 3.
    count_ = (video_ != nullptr ? 1 : 0) + (status_ != nullptr ? 1 : 0);
    if (host_ == nullptr) {
        return;
    }
    const psx::game::TitleDebugMenu& menu = host_->core().runtime.debugMenu();
    for (std::size_t i = 0; i < menu.readouts.size(); ++i) {
        if (uidoc::Element* readout = document->GetElementById(TitleDebugRows::readoutId(i))) {
            // Each pair keeps the readout's index into menu.readouts, which update uses to read
            // the current entry; ids with no element are skipped.
            title_readouts_.emplace_back(readout, i);
        }
    }
    count_ += static_cast<std::int32_t>(title_readouts_.size());
    keplin::debug(kChannel, "readouts: video={} status={} title {} of {}", video_ != nullptr ? "y" : "n",
                  status_ != nullptr ? "y" : "n", title_readouts_.size(), menu.readouts.size());
}

void MenuReadouts::update() {
    const psx::render::VideoStatus video = host_ != nullptr ? psx::render::videoStatus(host_->core()) : kNoMachine;
    set_text(video_, fmt::format("render {}x{} · window {}x{} · internal {}x", video.internalWidth,
                                 video.internalHeight, video.presentWidth, video.presentHeight, video.scale));
    if (host_ != nullptr) {
        const psx::game::TitleDebugMenu& menu = host_->core().runtime.debugMenu();
        for (const auto& [element, index] : title_readouts_) {
            const psx::game::DebugReadout& readout = menu.readouts[index];
            set_text(element, fmt::format("{}: {}", readout.name, readout.text(host_->core())));
        }
    }
    Component::update();
}

void MenuReadouts::set_status(const std::string& text) { set_text(status_, text); }

}  // namespace psx::ui
