/*
 * Implements the title's runtime hooks on the host framework. Construction fills the SDK library
 * descriptions from the title data, and startProgram boots the executable natively before the
 * session's boot state. registerOverrides binds those libraries to the Game's HLE tables, then
 * installs each title override. Per-Game queries reach the Game's Session through session(core),
 * or its title FrameDriver through titleDriver, and yield null when the frame driver is not the
 * title's.
 */
#include "game/runtime/Runtime.h"

#include "game/cd/FileTransfer.h"
#include "game/frame/FrameDriver.h"
#include "game/render/DrawReplay.h"
#include "game/render/MeshSubmitters.h"
#include "game/render/OrderingTables.h"
#include "game/runtime/Session.h"
#include "game/runtime/TitleData.h"
#include "game/widescreen/ResidentWidescreenCull.h"
#include "game/widescreen/WidescreenPolicy.h"
#include "psx/game/Crt0Boot.h"
#include "psx/game/Game.h"
#include "psx/present/replay/ReplayFrame.h"

namespace vlm {
namespace {

// The title's CD library: its read completions come through the guest's own
// CD interrupt, with the ready callback's a0 = 1.
void describeLibcd(psx::cd::GuestInterruptLibcd& libcd) {
    libcd.read = 0x80093AF0;
    libcd.readSync = 0x80093BF4;
    libcd.command = 0x80091DE4;
    libcd.control = 0;
    libcd.controlB = 0;
    libcd.controlFire = 0;
    libcd.sync = 0x80091898;
    libcd.searchFile = 0x80092AE8;
    libcd.getSector = 0x80091108;
    libcd.workArea = kLibcdWorkArea;
    libcd.readyCallbackSlot = 0x800A0808;
    libcd.readyArgument = 1;
    libcd.raiseOnLanding = false;
    libcd.landingTiming = psx::cd::ReadTiming::afterDriveTime;
}

// dynamic_cast yields null when the frame driver is some other type, so callers get null then, as
// they do when the core has no Game.
FrameDriver* titleDriver(Core& core) {
    return core.game == nullptr ? nullptr : dynamic_cast<FrameDriver*>(core.game->frameDriver.get());
}

}  // namespace

// The other SDK descriptions are constants from TitleData; only libcd is filled field by field.
Runtime::Runtime() : libgte(kLibgte), sync(kVSync), libgpu(kLibgpu), dmaCallbacks(kDmaCallbacks), buffers(kPadBuffers) {
    describeLibcd(libcd);
}

void Runtime::startProgram(Core& core) {
    psx::game::Crt0Boot{kTitleIdentity.entry}.run(core);
    // session(core) stops the process when the Game has no title state, so createSession must have
    // run before this call.
    session(core).boot.initialize(core);
}

void Runtime::registerOverrides(Game& game) {
    libgte.bind(game.platformHle);
    sync.bind(game.platformHle);
    libgpu.bind(game.platformHle);
    dmaCallbacks.bind(game.hle);
    // libcd is the only binding that also takes the CD device and its controller besides the
    // platform HLE table.
    libcd.bind(game.cd, game.cdController, game.platformHle);

    Core& core = game.core;
    // This fetch carries the same requirement: the Game's Session must already exist.
    Session& title = session(core);
    title.graphicsSync.install(core);
    title.overlayImages.installLoadObserver(core);
    cd::FileTransfer::install(core);
    title.soundBank.install(core);
    title.padOwner.install(core);
    OrderingTables::name(core);
    MeshSubmitters::install(core);
    ActorIncarnations::install(core);
    title.frameCut.install(core);
    DrawReplay::install(core);
    ResidentWidescreenCull::install(core);
}

// Each Game gets a fresh Session, and session(core) later downcasts the Game's title state to this
// type.
std::unique_ptr<psx::game::TitleSessionState> Runtime::createSession(Game&) { return std::make_unique<Session>(); }

std::unique_ptr<psx::game::FrameDriver> Runtime::createFrameDriver(Game& game) { return vlm::createFrameDriver(game); }

void Runtime::deliverPad(Core& core, const psx::input::PadDelivery& delivery) { buffers.deliver(core, delivery); }

std::optional<psx::gpu::PacketPoolExtent> Runtime::packetPool(Core& core) const { return kPacketPool.extent(core); }

// The result is null whenever titleDriver finds no title FrameDriver.
psx::present::InBetweenSource* Runtime::replayFrame(Core& core) {
    FrameDriver* driver = titleDriver(core);
    return driver == nullptr ? nullptr : driver->drawReplay().replayFrame();
}

void Runtime::reportRun(Core& core) const {
    if (FrameDriver* driver = titleDriver(core)) {
        driver->drawReplay().replayFrame()->report();
    }
}

bool Runtime::sealedFrameIsCut(Core& core) const { return session(core).frameCut.isCut(); }

const psx::present::GuestWidescreenProjection* Runtime::guestWidescreenProjection() const {
    return guestWidescreenPolicy();
}

int Runtime::inputPhase(Core& core) const { return phase.of(core); }

// The pointer points into the Game's Session, so it is valid only while that Session lives.
psx::state::NativeStatePort* Runtime::nativeState(Core& core) const { return &session(core).titleState; }

const psx::game::HostIdentity* Runtime::hostIdentity() const { return &kHostIdentity; }

}  // namespace vlm
