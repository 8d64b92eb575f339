#include "psx/game/Game.h"

#include "keplin/fatal.h"
#include "psx/game/GameRuntime.h"
#include "psx/hle/bios_load_exec.h"

Game::Game(psx::game::GameRuntime& runtime)
    : ownedDevice(std::make_unique<psx::render::RenderDevice>()),
      device(*ownedDevice),
      core(runtime),
      runtime(runtime) {
    wireRuntimeMembers();
}

Game::~Game() {
    releaseHardwareBindings();
    disc.readReport("disc hunk cache at shutdown");
    memcard.calls.report("at shutdown");
}

void Game::releaseHardwareBindings() {
    spuDevice.release();
    mdecDevice.release();
    xaStream.releaseSamplePull();
}

psx::game::HostIdentity Game::hostIdentity() const {
    const psx::game::HostIdentity* identity = runtime.hostIdentity();
    return identity != nullptr ? *identity : psx::game::HostIdentity{};
}

psx::game::FrameDriver& Game::requireFrameDriver() {
    if (frameDriver == nullptr) {
        frameDriver = runtime.createFrameDriver(*this);
    }
    if (frameDriver == nullptr) {
        keplin::fatal("frame-loop", "the title runtime installed no FrameDriver");
    }
    return *frameDriver;
}

void Game::wireRuntimeMembers() {
    core.game = this;
    core.dispatchEpoch.advance();
    timing.game = this;
    pad.game = this;
    sio0.game = this;
    hle.game = this;
    spuAudio.game = this;
    platformHle.game = this;
    memcard.game = this;
    displayPresenter.setRenderState(renderState.get());
    mods.declareTitleSettings(runtime.titleIntSettings());
    mods.init(runtime.interpolates());
    cdController.reset();
    timing.bindCdcClock(&cdController);
    xaStream.reset();
    cdController.setDisc(&disc);
    cdController.setXaStream(&xaStream);
    xaStream.setDisc(&disc);
    xaStream.setController(&cdController);
    hle.loadExecReader = psx::hle::discFileReader(disc);
    ownerJournal.readFenceFrom(framePresenter.fence);
    movieScreen.readFenceFrom(framePresenter.fence);
    // The seed word of the native random-number service: every run starts with the same sequence.
    core.mem_w32(0x80009010, 1, psx::cpu::ExecutableWriteSource::mapped_store);
}
