#pragma once

#include "psx/frame/FieldHost.h"
#include "psx/input/PadHooks.h"
#include "psx/present/display/PictureHooks.h"
#include "psx/render/RenderHost.h"
#include "ui/MenuHost.h"

class Game;

namespace psx::game {

// The composition root's answers to what its presenters and its pad service
// ask of the machine around them: the overlay, the bug report, the host's
// input, the debug tools and the title's own word on its picture, what the
// in-game menu reads and changes, and what the field loop pumps and binds
// around the Core.
class MachineHooks final : public psx::present::PictureHooks,
                           public psx::render::RenderHost,
                           public psx::input::PadHooks,
                           public psx::ui::MenuHost,
                           public psx::frame::FieldHost {
public:
    explicit MachineHooks(Game& game) : game_(game) {}

    void pictureStarting() override;
    void pictureShown(const psx::present::PresentNote& note) override;

    void initOverlay(psx::ui::RmlUiLibrary& library, psx::present::PixelSize sink) override;
    void drawOverlay(SDL_GPUCommandBuffer* commands, SDL_GPURenderPass* pass, int width, int height) override;
    void takeHostEvents() override;
    bool guestPictureIsNativeWidth() const override;
    const psx::present::OutlineAtlas* outlineAtlas() const override;
    const psx::input::GlyphSet& buttonGlyphs() const override;

    void padFrameServiced(std::uint32_t padFrame) override;
    void togglePause() override;
    void stepOneFrame() override;
    void requestBugReport() override;

    Core& core() override;
    Mods& mods() override;
    bool returnAvailable() const override;
    void requestReturn() override;
    const psx::host::TitleIdentity* title() const override;
    std::string_view productName() const override;

    DbgServer& debugServer() override;
    psx::debug::BugReportSession& bugReports() override;
    psx::debug::Snapshotter& snapshotter() override;
    FrameDriver& requireFrameDriver() override;
    bool productPrepared() const override;
    void markProductPrepared() override;

private:
    Game& game_;
};

}  // namespace psx::game
