#pragma once

class Core;

namespace psx::present {
class ReplayFrame;
}

namespace vlm {

// The title's side of the 60 fps in-betweens: its draw section re-run for
// the replay frame just before the game draws each logic frame. Until its
// override is installed here, the title has no replay frame.
class DrawReplay {
public:
    explicit DrawReplay(Core&) {}

    static void install(Core&) {}
    // At the start of every resident update; `alternate`: the guest word 0x800A10F4 is set.
    void beginUpdate(bool) {}
    // After every resident frame.
    void endFrame() {}
    // After a save state has been restored.
    void forget() {}
    psx::present::ReplayFrame* replayFrame() { return nullptr; }
};

// Whether guest code runs inside a replay of the draw section, whose writes
// are rolled back: title code keeps no host-side bookkeeping of it then.
inline bool replaying(Core&) { return false; }

}  // namespace vlm
