#pragma once

#include <filesystem>

class Core;
class Memcard;
class Mods;
class Pad;
class RmlOverlay;
class SpuAudio;

namespace psx::cd {
class Disc;
}
namespace psx::game {
class SessionRun;
}
namespace psx::input {
class HostInput;
}
namespace psx::present {
class DisplayPresenter;
class OwnerJournal;
}  // namespace psx::present
namespace psx::render {
class RenderDevice;
class RenderState;
}  // namespace psx::render

namespace psx::debug {

// What the debug console of one machine may reach: the machine itself and
// the parts of its owner that the verbs drive, lent by that owner when it
// wires its members and alive as long as the console.
struct ConsoleReach {
    Core& core;
    // Pad, keyboard, mouse, gamepad and touch verbs; the window the events go to.
    Pad& pad;
    psx::input::HostInput& input;
    psx::render::RenderDevice& device;
    // Picture verbs.
    psx::present::DisplayPresenter& displayPresenter;
    psx::render::RenderState& renderState;
    // Audio verbs.
    SpuAudio& spuAudio;
    psx::cd::Disc& disc;
    // Knob verbs.
    psx::present::OwnerJournal& ownerJournal;
    Mods& mods;
    // Session verbs.
    psx::game::SessionRun& sessionRun;
    const RmlOverlay& overlay;
    // No path sent to the debug server may name the player's card or the
    // executable the machine booted (empty before boot).
    const Memcard& memcard;
    const std::filesystem::path& executable;
};

}  // namespace psx::debug
