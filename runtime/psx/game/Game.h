#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "psx/audio/SpuAudio.h"
#include "psx/audio/SpuDevice.h"
#include "psx/audio/XaStream.h"
#include "psx/cd/Cd.h"
#include "psx/cd/CdController.h"
#include "psx/cd/Disc.h"
#include "psx/core/Core.h"
#include "psx/core/DmaCallbackRegistry.h"
#include "psx/core/Sio0.h"
#include "psx/debug/BugReportSession.h"
#include "psx/debug/DbgServer.h"
#include "psx/debug/GpuPerf.h"
#include "psx/debug/PadFrameProbes.h"
#include "psx/diag/FieldDigest.h"
#include "psx/frame/FramePacer.h"
#include "psx/frame/FramePresenter.h"
#include "psx/frame/Timing.h"
#include "psx/game/FrameDriver.h"
#include "psx/game/HostIdentity.h"
#include "psx/game/Mods.h"
#include "psx/hle/Hle.h"
#include "psx/hle/PlatformHle.h"
#include "psx/input/Pad.h"
#include "psx/movie/DisplayMovieScreen.h"
#include "psx/movie/Fmv.h"
#include "psx/movie/MdecDevice.h"
#include "psx/platform/Memcard.h"
#include "psx/present/DisplayPresenter.h"
#include "psx/present/GuestProjection.h"
#include "psx/present/OutlineText.h"
#include "psx/present/OwnerJournal.h"
#include "psx/render/RenderDevice.h"
#include "psx/render/RenderState.h"
#include "ui/RmlOverlay.h"

namespace psx::game {
class GameRuntime;
}
namespace psx::host {
struct TitleIdentity;
}
namespace psx::hle {
struct StockDmaCallbacks;
struct StockLibgpu;
}  // namespace psx::hle

// One running title: the composition root that owns the emulated machine with
// its devices. This is the part the machine core needs; the title runtime's
// issue adds the presenters, audio, input, overlay and debug tools in their
// places in this order and the constructors that lend the render device and
// host input.
class Game {
public:
    explicit Game(psx::game::GameRuntime& runtime);
    ~Game();
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    // Unbinds the kit states this machine holds and releases its XA stream
    // as the SPU's CD source.
    void releaseHardwareBindings();

    // The render device this machine draws with: its own until the host
    // lends the process's device.
    std::unique_ptr<psx::render::RenderDevice> ownedDevice;
    psx::render::RenderDevice& device;
    Core core;
    psx::frame::Timing timing;
    psx::frame::FramePacer pacer;
    psx::diag::FieldDigest fieldDigest;
    Cd cd;
    psx::cd::Disc disc;
    psx::cd::CdController cdController;
    psx::audio::XaStream xaStream;
    psx::debug::PadFrameProbes padFrameProbes;
    Hle hle;
    std::uint32_t iStat = 0;  // interrupt status, bits 0-10
    std::uint32_t iMask = 0;  // interrupt mask, bits 0-10
    Sio0 sio0;
    DmaCallbackRegistry dmaCallbacks;
    Pad pad;
    psx::present::DisplayPresenter displayPresenter{core};
    std::unique_ptr<psx::render::RenderState> renderState = std::make_unique<psx::render::RenderState>(*this, device);
    psx::frame::FramePresenter framePresenter;
    psx::present::OwnerJournal ownerJournal;
    psx::present::GuestPresentationState guestPresentation;
    psx::present::OutlineText outlineText;
    SpuAudio spuAudio;
    RmlOverlay overlay;
    PlatformHle platformHle;
    Memcard memcard;
    Mods mods;
    DbgServer dbgServer;
    psx::debug::BugReportSession bugReports;
    GpuPerf gpuPerf;
    // The title's bound copies of SDK libraries, none until it binds them.
    const psx::hle::StockLibgpu* stockLibgpu = nullptr;
    const psx::hle::StockDmaCallbacks* stockDmaCallbacks = nullptr;
    SpuDevice spuDevice;
    MdecDevice mdecDevice;
    psx::movie::DisplayMovieScreen movieScreen{*this};
    Fmv fmv{*this, movieScreen};
    psx::game::GameRuntime& runtime;
    // The title this machine runs and the executable it booted; none and empty before boot.
    const psx::host::TitleIdentity* title = nullptr;
    std::filesystem::path executable;
    std::unique_ptr<psx::game::FrameDriver> frameDriver;
    // The frame-loop shell checked the title's frame contract before its first step.
    bool productPrepared = false;

    // The title's frame driver, made by its runtime on first need; stops the
    // process when the runtime makes none.
    psx::game::FrameDriver& requireFrameDriver();

    psx::render::RenderState& render() { return *renderState; }

    // The title's host facts; both members null when it declares none.
    psx::game::HostIdentity hostIdentity() const;

private:
    void wireRuntimeMembers();
};
