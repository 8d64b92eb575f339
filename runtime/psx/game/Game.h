#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "psx/audio/SpuAudio.h"
#include "psx/audio/SpuDevice.h"
#include "psx/audio/XaStream.h"
#include "psx/cd/Cd.h"
#include "psx/cd/CdController.h"
#include "psx/cd/Disc.h"
#include "psx/config/config.h"
#include "psx/core/Core.h"
#include "psx/core/DmaCallbackRegistry.h"
#include "psx/core/Sio0.h"
#include "psx/debug/BugReportSession.h"
#include "psx/debug/DbgServer.h"
#include "psx/debug/DebugCommands.h"
#include "psx/debug/GpuPerf.h"
#include "psx/debug/PadFrameProbes.h"
#include "psx/debug/Repl.h"
#include "psx/debug/Snapshotter.h"
#include "psx/diag/FieldDigest.h"
#include "psx/frame/FramePacer.h"
#include "psx/frame/FramePresenter.h"
#include "psx/frame/Timing.h"
#include "psx/game/FrameDriver.h"
#include "psx/game/HostIdentity.h"
#include "psx/game/MachineHooks.h"
#include "psx/game/Mods.h"
#include "psx/game/SessionRun.h"
#include "psx/game/TitleSessionState.h"
#include "psx/hle/Hle.h"
#include "psx/hle/PlatformHle.h"
#include "psx/input/HostInput.h"
#include "psx/input/Pad.h"
#include "psx/movie/DisplayMovieScreen.h"
#include "psx/movie/Fmv.h"
#include "psx/movie/MdecDevice.h"
#include "psx/platform/Memcard.h"
#include "psx/present/display/DisplayPresenter.h"
#include "psx/present/outline/OutlineText.h"
#include "psx/present/owners/OwnerJournal.h"
#include "psx/present/projection/GuestProjection.h"
#include "psx/render/RenderDevice.h"
#include "psx/render/RenderState.h"
#include "psx/state/MachineParts.h"
#include "ui/RmlOverlay.h"

namespace psx::game {
class GameRuntime;
}
namespace psx::host {
struct TitleIdentity;
}

// One running title (or the picker's own machine): the composition root that
// owns the emulated machine with all its devices, presenters, audio, input,
// overlay and debug tools, each with a plain pointer back to it. Members are
// built in declaration order and destroyed in reverse: the title's frame
// driver and session state go first, the machine core last. It holds the
// guest RAM by value, so owners keep it on the heap.
class Game {
public:
    // The machine the system builds: the host lends the process's render
    // device and host input, which must outlive it.
    Game(psx::game::GameRuntime& runtime, psx::render::RenderDevice& device, psx::input::HostInput& input,
         const psx::config::Config& config);
    // A machine with its own render device and host input.
    explicit Game(psx::game::GameRuntime& runtime, const psx::config::Config& config = {});
    ~Game();
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    // Unbinds the kit states this machine holds and releases its XA stream
    // as the SPU's CD source.
    void releaseHardwareBindings();
    void disablePresentation() { device.disablePresentation(); }

    psx::config::Config config;
    std::unique_ptr<psx::render::RenderDevice> ownedDevice;
    psx::render::RenderDevice& device;
    std::unique_ptr<psx::input::HostInput> ownedInput;
    Core core;
    psx::frame::Timing timing;
    psx::frame::FramePacer pacer;
    psx::diag::FieldDigest fieldDigest{timing, core, pad};
    psx::cd::Cd cd;
    psx::cd::Disc disc;
    psx::cd::CdController cdController;
    psx::audio::XaStream xaStream;
    psx::debug::Snapshotter snapshotter;
    psx::debug::PadFrameProbes padFrameProbes{core, displayPresenter};
    Hle hle;
    psx::core::Sio0 sio0;
    psx::core::DmaCallbackRegistry dmaCallbacks;
    psx::input::HostInput& input;
    Pad pad;
    Repl repl{debugCommands};
    psx::movie::DisplayMovieScreen movieScreen{displayPresenter, gpuPerf, framePresenter, spuAudio};
    psx::movie::Fmv fmv{disc, mdecDevice, pad, timing, spuAudio, movieScreen};
    psx::game::MachineHooks hooks{*this};
    psx::present::DisplayPresenter displayPresenter{core, hooks};
    std::unique_ptr<psx::render::RenderState> renderState =
        std::make_unique<psx::render::RenderState>(core, device, hooks);
    psx::frame::FramePresenter framePresenter;
    psx::present::OwnerJournal ownerJournal{title};
    psx::present::GuestPresentationState guestPresentation;
    psx::present::OutlineText outlineText;
    SpuAudio spuAudio{core, timing, xaStream, device, pad.session};
    RmlOverlay overlay{&hooks};
    psx::hle::PlatformHle platformHle{core.dispatchEpoch};
    Memcard memcard;
    Mods mods;
    psx::game::SessionRun sessionRun;
    psx::debug::DebugCommands debugCommands{consoleReach()};
    DbgServer dbgServer{debugCommands, pad, displayPresenter};
    psx::debug::BugReportSession bugReports{bugReportReach()};
    GpuPerf gpuPerf;
    psx::audio::SpuDevice spuDevice;
    psx::movie::MdecDevice mdecDevice;
    psx::game::GameRuntime& runtime;
    // The product, the title this machine runs and the executable it booted
    // with its SHA-256 in lower-case hexadecimal; empty before boot.
    std::string_view productName;
    const psx::host::TitleIdentity* title = nullptr;
    std::filesystem::path executable;
    std::string executableSha256;
    // What a state image of this machine covers.
    psx::state::MachineParts stateParts{.core = core,
                                        .timing = timing,
                                        .cd = cd,
                                        .cdController = cdController,
                                        .hle = hle,
                                        .sio0 = sio0,
                                        .pad = pad,
                                        .memcard = memcard,
                                        .spuDevice = spuDevice,
                                        .framePresenter = framePresenter,
                                        .renderState = *renderState,
                                        .title = title,
                                        .executableSha256 = executableSha256};
    std::unique_ptr<psx::game::TitleSessionState> titleState;
    std::unique_ptr<psx::game::FrameDriver> frameDriver;
    // The frame-loop shell checked the title's frame contract before its first step.
    bool productPrepared = false;

    // The title's frame driver; stops the process when its runtime made none.
    psx::game::FrameDriver& requireFrameDriver() const;

    psx::render::RenderState& render() { return *renderState; }

    // The title's host facts; both members null when it declares none.
    psx::game::HostIdentity hostIdentity() const;

private:
    void wireRuntimeMembers();
    // What the debug tools are lent: members built before them, and the
    // product name that boot sets.
    psx::debug::ConsoleReach consoleReach();
    psx::debug::BugReportSession::Reach bugReportReach();
};
