/*
 * Constructs, wires and tears down the composition root. The two constructors differ only in
 * whether the render device and host input are borrowed or owned. Both end in wireRuntimeMembers,
 * which points the Core at the members around it, attaches the devices to one another, and finally
 * asks the runtime for the title's session state and frame driver. consoleReach and bugReportReach
 * bundle member references that the debug tools receive during member initialization. The
 * destructor detaches the overlay and releases the hardware bindings before the members themselves
 * are destroyed.
 */
#include "psx/game/Game.h"

#include "keplin/fatal.h"
#include "keplin/log.h"
#include "psx/game/GameRuntime.h"
#include "psx/hle/bios_load_exec.h"

namespace {

// The seed word of the native random-number service.
constexpr std::uint32_t kRandomSeedWord = 0x80009010;

}  // namespace

// device and input bind to objects the caller keeps alive beyond this Game.
Game::Game(psx::game::GameRuntime& runtime, psx::render::RenderDevice& device, psx::input::HostInput& input,
           const psx::config::Config& config)
    : config(config), device(device), core(runtime), input(input), runtime(runtime) {
    wireRuntimeMembers();
}

Game::Game(psx::game::GameRuntime& runtime, const psx::config::Config& config)
    : config(config),
      ownedDevice(std::make_unique<psx::render::RenderDevice>()),
      device(*ownedDevice),
      ownedInput(std::make_unique<psx::input::HostInput>()),
      core(runtime),
      input(*ownedInput),
      runtime(runtime) {
    wireRuntimeMembers();
}

Game::~Game() {
    // The input object may outlive this Game and was given a pointer to overlay during wiring, so
    // that pointer is withdrawn first.
    input.detachOverlay(&overlay);
    releaseHardwareBindings();
    disc.readReport("disc hunk cache at shutdown");
    memcard.calls.report("at shutdown");
}

// Called from the destructor, and public so an owner can drop these bindings before then.
void Game::releaseHardwareBindings() {
    core.gte.release();
    spuDevice.release();
    mdecDevice.release();
    xaStream.releaseSamplePull();
}

psx::game::HostIdentity Game::hostIdentity() const {
    const psx::game::HostIdentity* identity = runtime.hostIdentity();
    // A runtime that declares no identity gets a default HostIdentity with both pointers null, so
    // userDataNameOf falls back to the framework's name.
    return identity != nullptr ? *identity : psx::game::HostIdentity{};
}

psx::game::FrameDriver& Game::requireFrameDriver() const {
    // The driver comes from runtime.createFrameDriver, whose default returns null; the lack is
    // reported as fatal here rather than surfacing as a null dereference in the frame loop.
    if (frameDriver == nullptr) {
        keplin::fatal("frame-loop", "the title runtime installed no FrameDriver");
    }
    return *frameDriver;
}

psx::debug::ConsoleReach Game::consoleReach() {
    // Runs inside debugCommands' default member initializer. renderState is dereferenced here,
    // which works because renderState is declared, and so built, earlier.
    return {.core = core,
            .pad = pad,
            .input = input,
            .device = device,
            .displayPresenter = displayPresenter,
            .renderState = *renderState,
            .spuAudio = spuAudio,
            .disc = disc,
            .ownerJournal = ownerJournal,
            .mods = mods,
            .sessionRun = sessionRun,
            .overlay = overlay,
            .memcard = memcard,
            .executable = executable};
}

psx::debug::BugReportSession::Reach Game::bugReportReach() {
    // Runs while bugReports is initialized; renderState, dbgServer, overlay and the presenters it
    // names are all declared before it.
    return {.renderState = *renderState,
            .displayPresenter = displayPresenter,
            .ownerJournal = ownerJournal,
            .padSession = pad.session,
            .overlay = overlay,
            .input = input,
            .dbgServer = dbgServer,
            .productName = productName};
}

// Runs in the constructor body, after every member has been constructed, so any order of
// attachment is safe with respect to lifetime.
void Game::wireRuntimeMembers() {
    core.game = this;
    core.devices = {.timing = &timing,
                    .hle = &hle,
                    .platformHle = &platformHle,
                    .cdController = &cdController,
                    .cd = &cd,
                    .xaStream = &xaStream,
                    .disc = &disc,
                    .sio0 = &sio0,
                    .spu = &spuDevice,
                    .mdec = &mdecDevice,
                    .displayPresenter = &displayPresenter,
                    .renderDevice = &device};
    core.presentation = {.mods = &mods,
                         .guestPresentation = &guestPresentation,
                         .gpuPerf = &gpuPerf,
                         .ownerJournal = &ownerJournal,
                         .framePresenter = &framePresenter,
                         .renderState = renderState.get()};
    core.stateParts = &stateParts;
    core.fieldHost = &hooks;
    core.dispatchEpoch.advance();
    // The timing and the field digest are attached before the pad, sio0 and the CD controller,
    // which are then bound to the timing.
    timing.attach(core, fieldDigest);
    pacer.attach(pad.session);
    framePresenter.attach(outlineText, input.glyphs(), bugReports);
    input.attachOverlay(&overlay);
    pad.attach(core, hle, device, memcard, overlay, hooks);
    pad.hostInput = &input;
    sio0.attach(timing, pad.port1, core);
    hle.devices = {.core = &core, .memcard = &memcard, .dmaCallbacks = &dmaCallbacks, .cd = &cd};
    memcard.attach(hle, hostIdentity());
    displayPresenter.setRenderState(renderState.get());
    mods.declareTitleSettings(runtime.titleIntSettings());
    mods.init(runtime.interpolates());
    // The log line reports whether the resulting path is record or device.
    core.renderSubstrate.renderPath = psx::config::render_path(psx::present::RenderPath::record);
    keplin::info("render", "render path: {}",
                 core.renderSubstrate.renderPath == psx::present::RenderPath::record ? "record" : "device");
    // The controller is reset before it becomes the timing's CDC clock and before a disc is
    // attached.
    cdController.reset();
    timing.bindCdcClock(&cdController);
    xaStream.reset();
    hle.loadExecReader = psx::hle::discFileReader(disc);
    // Every run starts the guest's random sequence from the same seed.
    core.mem_w32(kRandomSeedWord, 1, psx::cpu::ExecutableWriteSource::mapped_store);
    cdController.setDisc(&disc);
    cdController.setXaStream(&xaStream);
    xaStream.setDisc(&disc);
    xaStream.setController(&cdController);
    snapshotter.disc = &disc;
    snapshotter.cdController = &cdController;
    // The runtime is asked last, so it receives a fully wired Game; both factories may return null
    // by default, and only requireFrameDriver checks the driver.
    titleState = runtime.createSession(*this);
    frameDriver = runtime.createFrameDriver(*this);
}
