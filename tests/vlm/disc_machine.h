#pragma once

// The stub machine reading the title's disc (disc.cmake): the stub as its
// boot file, its modules, the transfer tests' files and a short movie.

#include <cstdint>
#include <string_view>

#include "vlm/stub_machine.h"

namespace vlmtest {

// Where tests put the guest strings they pass: free RAM above the stub's words.
inline constexpr std::uint32_t kTestStrings = 0x80180000;

struct DiscMachine : StubMachine {
    DiscMachine() { openDisc(VLM_STUB_TITLE_DISC); }

    void openDisc(const char* image) {
        if (!game->disc.openImage(image)) {
            keplin::fatal("vlm-stub", "the stub title's disc {} did not open", image);
        }
    }

    // The NUL-terminated text at the address; the address.
    std::uint32_t putString(std::uint32_t address, std::string_view text) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            core().mem_w8(address + static_cast<std::uint32_t>(i), static_cast<std::uint8_t>(text[i]), kMapped);
        }
        core().mem_w8(address + static_cast<std::uint32_t>(text.size()), 0, kMapped);
        return address;
    }
};

}  // namespace vlmtest
