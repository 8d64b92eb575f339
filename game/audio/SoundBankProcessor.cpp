/*
 * Overrides the guest sound-bank processor's entry with a native function that calls the guest
 * routine itself and keeps resuming it until it returns to the caller's ra. The turn cap passed is
 * kNoTurnCap.
 */
#include "game/audio/SoundBankProcessor.h"

#include "cpu/ResumableGuestCall.h"
#include "cpu/native_dispatch.h"
#include "psx/core/Core.h"

namespace vlm::audio {
namespace {

constexpr std::uint32_t kSoundBankProcessor = 0x8007F108;
constexpr unsigned kNoTurnCap = 0;

// v0 and v1 stay as the game's routine left them.
void processToEnd(Core* machine) {
    Core& core = *machine;
    // Resuming until the caller's return address ends the run where the game's own call would have
    // returned.
    psx::cpu::callOriginalResumingToReturn(core, "guest sound-bank processor", kSoundBankProcessor,
                                           core.gpr(Core::kRegRa), kNoTurnCap);
}

}  // namespace

void SoundBankProcessor::install(Core& core) {
    psx::cpu::installNativeOverride(core, kSoundBankProcessor, "sound-bank-processor", processToEnd,
                                    psx::cpu::NativeReturn::Value);
}

}  // namespace vlm::audio
