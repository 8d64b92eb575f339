#pragma once

class Core;

namespace vlm {

// The level start's first presentation (guest 0x8007C278), replaced by a
// native override only while a level starts in a playback mode other than
// 0 and 123, where the game's own would force its loading card.
class LevelStartPresentation {
public:
    // At each level start, with the playback mode just stored: installs or
    // removes the override to match.
    static void arm(Core& core, int playbackMode);
    static bool firstPresentationInstalled(Core& core);
    static bool demoGuardForcesLoadingCard(int playbackMode);
    // The override's body.
    static void run(Core& core);
};

void levelStartFirstPresentationEntry(Core* core);

}  // namespace vlm
