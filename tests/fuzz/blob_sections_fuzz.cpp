// The sections of a save state that have their own decoders: the first
// byte picks the section, the rest is its body.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "cpu/ResumableGuestCall.h"
#include "fuzz/fuzz_machine.h"
#include "psx/platform/BlobReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    Game& game = fuzzing::machine();
    psx::platform::BlobReader reader(std::span(data + 1, size - 1));
    std::string error;
    switch (data[0] % 3) {
        case 0: {
            psx::cpu::ResumableGuestCall call;
            call.load(game.core, reader, error);
            break;
        }
        case 1:
            game.spuDevice.loadField(reader, error);
            break;
        default:
            reader.expectLayout("fuzz", 1, error);
            (void)reader.blob();
            (void)reader.u64();
            reader.decoded("fuzz", error);
            break;
    }
    return 0;
}
