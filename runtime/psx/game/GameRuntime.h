#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "psx/core/GuestAddressRange.h"
#include "psx/cpu/psx_exe.h"
#include "psx/frame/FieldCadence.h"
#include "psx/game/FrameDriver.h"
#include "psx/game/HostIdentity.h"
#include "psx/game/TitleIntSetting.h"
#include "psx/game/TitleSessionState.h"
#include "psx/gpu/ordering/PacketPoolExtent.h"
#include "psx/host/LogoImage.h"
#include "psx/input/PadDelivery.h"

class Core;
class Game;

namespace psx::cd {
struct StockReadLanding;
}
namespace psx::present {
struct InBetweenSource;
struct GuestWidescreenProjection;
struct OutlineFont;
struct OutlineGlyphs;
struct LogoTexture;
}  // namespace psx::present
namespace psx::state {
class NativeStatePort;
}

namespace psx::game {

class TitleAudio;
class TitleDebugMenu;

// Tells whether a drawing primitive belongs to the title's UI layer, from its
// guest packet address and the numerator of the latched crop band.
class UiLayerClassifier {
public:
    virtual ~UiLayerClassifier() = default;
    virtual bool isUiLayer(std::uint32_t packetAddress, std::uint32_t cropNumerator) const = 0;
};

// Everything particular to a title reaches the framework through this one
// interface. Every operation but registerOverrides and debugMenu has a
// neutral default; all run on the main thread. A runtime outlives every Game
// made over it, and owns the menu it returns.
class GameRuntime {
public:
    virtual ~GameRuntime() = default;

    // Loads the bytes as the top-level program named "boot executable".
    virtual psx::cpu::PsxExeLoad admitExecutable(Core& core, std::span<const std::uint8_t> exe);
    // The last step of boot before the first field.
    virtual void startProgram(Core&) {}
    // Every title installs its native overrides here.
    virtual void registerOverrides(Game& game) = 0;
    virtual std::unique_ptr<TitleSessionState> createSession(Game&) { return nullptr; }
    virtual std::unique_ptr<FrameDriver> createFrameDriver(Game&) { return nullptr; }
    // Writes one pad frame's controller records where the title's guest reads them.
    virtual void deliverPad(Core&, const psx::input::PadDelivery&) {}
    // How many controller ports the title reads.
    virtual int padPorts() const { return 1; }
    // A native CdRead landed {lba, sectors, guest address, bytes} in guest RAM.
    virtual void stockCdReadLanded(Core&, const psx::cd::StockReadLanding&) {}
    // The physical RAM window into which the title loads code modules; empty: none.
    virtual psx::core::GuestAddressRange guestCodeModuleWindow() const { return {}; }
    virtual std::optional<psx::gpu::PacketPoolExtent> packetPool(Core&) const { return std::nullopt; }
    // Whether the title supports 60 fps in-between frames.
    virtual bool interpolates() const { return false; }
    virtual psx::present::InBetweenSource* replayFrame(Core&) { return nullptr; }
    // The frame just sealed is a cut: no in-between frame blends across it.
    virtual bool sealedFrameIsCut(Core&) const { return false; }
    // When a present of the cadence is due; the frame pacer's plan by default,
    // which also advances emulated time by the present's share of fields.
    virtual std::optional<double> presentDeadline(Core& core, psx::frame::FieldCadence cadence);
    // Above 0, replaces the height of the GPU's display area.
    virtual int displayHeight() const { return 0; }
    virtual const psx::present::GuestWidescreenProjection* guestWidescreenProjection() const { return nullptr; }
    virtual const UiLayerClassifier* cropUiLayers(Core&) const { return nullptr; }
    virtual std::span<const psx::present::OutlineFont> outlineFonts(Core&) const { return {}; }
    virtual const psx::present::OutlineGlyphs* outlineGlyphs(Core&) const { return nullptr; }
    // The current picture carries the title's own logo.
    virtual bool showsOwnLogo(Core&) const { return false; }
    virtual std::span<const psx::present::LogoTexture> logoTextures() const { return {}; }
    // The title's logo for its picker panel: cut out of the presented frame
    // from the logo textures while the title shows its own logo.
    virtual std::optional<psx::host::LogoImage> panelLogo(Core& core) const;
    // The guest's picture is at its native width, so presentation crops to the display rectangle's width.
    virtual bool guestPictureIsNativeWidth(const Game&) const { return false; }
    virtual const TitleDebugMenu& debugMenu() const = 0;
    // The title's audio object, or none (then the sound test refuses).
    virtual TitleAudio* audio(Core&) const { return nullptr; }
    // The title's input phase for phase-keyed pad recordings; -1 for none.
    virtual int inputPhase(Core&) const { return -1; }
    // None: save states carry no title section.
    virtual psx::state::NativeStatePort* nativeState(Core&) const { return nullptr; }
    // The last step of the run-end report.
    virtual void reportRun(Core&) const {}
    virtual const HostIdentity* hostIdentity() const { return nullptr; }
    virtual std::span<const TitleIntSetting> titleIntSettings() const { return {}; }
};

}  // namespace psx::game
