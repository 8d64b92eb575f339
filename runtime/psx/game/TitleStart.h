#pragma once

class Game;

namespace psx::game {

// The end of a title session's boot, once the executable is admitted and the
// devices are ready: the title installs its native overrides, the store
// observer is set up from its knob (which creates the recompiler state, so
// the first guest call finds it ready), and only then does the title's
// program start. No guest code runs before this.
void startTitle(Game& game);

}  // namespace psx::game
