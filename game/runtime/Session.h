#pragma once

#include "game/audio/SoundBankProcessor.h"
#include "game/boot/GuestMainBoot.h"
#include "game/boot/LevelStartPresentation.h"
#include "game/fmv/GuestMoviePlayer.h"
#include "game/frame/FrameCut.h"
#include "game/frame/GraphicsSync.h"
#include "game/front_end/MemoryScreen.h"
#include "game/input/PadOwner.h"
#include "game/overlay/OverlayImages.h"
#include "game/render/ActorIncarnations.h"
#include "game/runtime/TitleState.h"
#include "psx/game/TitleSessionState.h"

class Core;

namespace vlm {

// The title's state in one Game. Title overrides find it through `session`.
class Session final : public psx::game::TitleSessionState {
public:
    GuestMainBoot boot;
    GraphicsSync graphicsSync;
    LevelStartPresentation levelStart;
    OverlayImages overlayImages;
    audio::SoundBankProcessor soundBank;
    PadOwner padOwner;
    fmv::GuestMoviePlayer moviePlayer;
    MemoryScreen memoryScreen;
    FrameCut frameCut;
    ActorIncarnations actorIncarnations;
    TitleState titleState;
    // The outer loop runs a guest call that may span display fields.
    bool fieldCallActive = false;
    // A native field barrier already ran the deferred field service of this
    // field; the next resident frame skips its own once.
    bool fieldServiced = false;
};

// The session of the Game that owns the core; a core without one is a broken contract.
Session& session(Core& core);

}  // namespace vlm
