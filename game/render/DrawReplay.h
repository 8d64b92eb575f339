#pragma once

#include "game/render/DrawMotion.h"
#include "game/render/DrawSection.h"
#include "psx/present/replay/ReplayFrame.h"

class Core;

namespace vlm {

// The title's side of the 60 fps in-betweens: the replay frame over its
// draw section and draw motion, run by the "draw-section" override just
// before the game draws each logic frame for real, once per logic frame.
class DrawReplay {
public:
    explicit DrawReplay(Core& core);
    DrawReplay(const DrawReplay&) = delete;
    DrawReplay& operator=(const DrawReplay&) = delete;

    static void install(Core& core);
    // At the start of every resident update; `alternate`: the guest word 0x800A10F4 is set.
    void beginUpdate(bool alternate);
    // Before the game's draw; only the first of a logic frame samples and replays.
    void beforeDraw(Core& core);
    // After every resident frame: a frame that drew nothing breaks the pairing.
    void endFrame();
    // After a save state has been restored.
    void forget() { replay.forget(); }
    psx::present::ReplayFrame* replayFrame() { return &replay; }
    // The draw section is being re-run for an in-between.
    bool replaying() const { return replay.replaying().has_value(); }

private:
    DrawSection section;
    DrawMotion motion;
    psx::present::ReplayFrame replay;
    bool updatePending = false;
    bool lastMode = false;
    bool drewThisFrame = false;
};

// Whether guest code runs inside a replay of the draw section, whose writes
// are rolled back: title code keeps no host-side bookkeeping of it then.
bool replaying(Core& core);

}  // namespace vlm
